#!/usr/bin/env node
// Draws the brand mark: writes brand-mark.svg and the window icons (32x32.png, 128x128.png,
// 128x128@2x.png) beside this script from the one description below. Run it again after changing
// the mark: `node app/icons/draw_icons.mjs`. Node's built-in zlib only.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// The mark in its 896-unit square (view box from 64,64).
const view = { x: 64, y: 64, size: 896 };
const tile = { x: 64, y: 64, w: 896, h: 896, r: 208, fill: '#c4511f' };
const envelope = { x: 232, y: 312, w: 560, h: 400, r: 56, stroke: '#fff6ee', width: 56 };
const flap = { points: [[256, 344], [512, 540], [768, 344]], stroke: '#fff6ee', width: 56 };
const dot = { cx: 790, cy: 304, r: 96, fill: '#ffc98a', stroke: '#c4511f', width: 44 };

function svg() {
  const points = flap.points.map(([x, y]) => `${x},${y}`).join(' ');
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${view.x} ${view.y} ${view.size} ${view.size}">
  <rect x="${tile.x}" y="${tile.y}" width="${tile.w}" height="${tile.h}" rx="${tile.r}" fill="${tile.fill}"/>
  <rect x="${envelope.x}" y="${envelope.y}" width="${envelope.w}" height="${envelope.h}" rx="${envelope.r}" fill="none" stroke="${envelope.stroke}" stroke-width="${envelope.width}"/>
  <polyline points="${points}" fill="none" stroke="${flap.stroke}" stroke-width="${flap.width}" stroke-linecap="round" stroke-linejoin="round"/>
  <circle cx="${dot.cx}" cy="${dot.cy}" r="${dot.r}" fill="${dot.fill}" stroke="${dot.stroke}" stroke-width="${dot.width}"/>
</svg>
`;
}

// Signed distance from (px, py) to a rounded rectangle: negative inside.
function roundedRectDistance(rect, px, py) {
  const hx = rect.w / 2, hy = rect.h / 2;
  const qx = Math.abs(px - (rect.x + hx)) - (hx - rect.r);
  const qy = Math.abs(py - (rect.y + hy)) - (hy - rect.r);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - rect.r;
}

function segmentDistance([ax, ay], [bx, by], px, py) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function rgb(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

// The colour at one point of the mark, painted in document order; null where nothing is painted.
function paint(px, py) {
  let colour = null;
  if (roundedRectDistance(tile, px, py) <= 0) colour = tile.fill;
  if (Math.abs(roundedRectDistance(envelope, px, py)) <= envelope.width / 2) colour = envelope.stroke;
  const onFlap = flap.points.slice(1).some((b, i) => segmentDistance(flap.points[i], b, px, py) <= flap.width / 2);
  if (onFlap) colour = flap.stroke;
  const fromCentre = Math.hypot(px - dot.cx, py - dot.cy);
  if (fromCentre <= dot.r) colour = dot.fill;
  if (Math.abs(fromCentre - dot.r) <= dot.width / 2) colour = dot.stroke;
  return colour;
}

// RGBA pixels, each the average of 16 × 16 samples.
function raster(size) {
  const samples = 16;
  const pixels = Buffer.alloc(size * size * 4);
  const unit = view.size / size;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const colour = paint(view.x + (x + (sx + 0.5) / samples) * unit, view.y + (y + (sy + 0.5) / samples) * unit);
          if (colour === null) continue;
          const [r, g, b] = rgb(colour);
          sum[0] += r; sum[1] += g; sum[2] += b; sum[3] += 1;
        }
      }
      const at = (y * size + x) * 4;
      const covered = sum[3];
      if (covered > 0) for (let c = 0; c < 3; c++) pixels[at + c] = Math.round(sum[c] / covered);
      pixels[at + 3] = Math.round((255 * covered) / (samples * samples));
    }
  }
  return pixels;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function png(size) {
  const pixels = raster(size);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);  // 8 bits per channel, RGBA, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

writeFileSync(join(here, 'brand-mark.svg'), svg());
for (const [name, size] of [['32x32.png', 32], ['128x128.png', 128], ['128x128@2x.png', 256]]) {
  writeFileSync(join(here, name), png(size));
}
