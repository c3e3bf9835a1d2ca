// The end-to-end tests' pictures: solid test images, and windows cut out of an X screen dump.
import { encodePng } from '../../icons/png.mjs';

// A solid-coloured PNG of the given size.
export function solidPng(width, height, [r, g, b] = [196, 81, 31]) {
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) pixels.set([r, g, b], i * 3);
  return encodePng(width, height, pixels);
}

// The RGB pixels of a rectangle of an X window dump (xwd's format: a big-endian header, the
// colour map, then pixels of 24 or 32 bits with the colour masks given in the header).
export function cropXwd(dump, { x, y, width, height }) {
  const field = (i) => dump.readUInt32BE(i * 4);
  const [headerSize, , , , dumpWidth, dumpHeight, , byteOrder] = [0, 1, 2, 3, 4, 5, 6, 7].map(field);
  const bytesPerPixel = field(11) / 8;
  const bytesPerLine = field(12);
  const [redMask, greenMask, blueMask] = [field(14), field(15), field(16)];
  const colours = field(19);
  if (bytesPerPixel !== 3 && bytesPerPixel !== 4) throw new Error(`xwd: ${field(11)} bits per pixel`);
  const data = headerSize + colours * 12;
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const [rs, gs, bs] = [redMask, greenMask, blueMask].map(shift);
  const left = Math.max(0, x);
  const top = Math.max(0, y);
  const w = Math.min(width, dumpWidth - left);
  const h = Math.min(height, dumpHeight - top);
  const pixels = Buffer.alloc(w * h * 3);
  for (let row = 0; row < h; row++) {
    for (let column = 0; column < w; column++) {
      const at = data + (top + row) * bytesPerLine + (left + column) * bytesPerPixel;
      const value = byteOrder === 0 ? dump.readUIntLE(at, bytesPerPixel) : dump.readUIntBE(at, bytesPerPixel);
      pixels.set([(value & redMask) >>> rs, (value & greenMask) >>> gs, (value & blueMask) >>> bs], (row * w + column) * 3);
    }
  }
  return { width: w, height: h, pixels };
}
