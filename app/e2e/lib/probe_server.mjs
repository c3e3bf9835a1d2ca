// A loopback HTTP server that logs every request it sees (web socket upgrades included), the only
// remote host of the policy and reader tests. Images are answered with a PNG, everything else with
// text. Requests whose path starts with one of `held` wait until `release()`: an image that
// arrives late.
import { once } from 'node:events';
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => (bytes.reduce((c, byte) => crcTable[(c ^ byte) & 0xff] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A solid-coloured RGB PNG of the given size.
export function png(width, height, [r, g, b] = [196, 81, 31]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const line = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => line));
  return Buffer.concat([
    Buffer.from('89504e470d0a1a0a', 'hex'),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const images = { small: png(1, 1), late: png(240, 400, [47, 127, 216]), picture: png(120, 80) };

export async function startProbeServer({ held = [] } = {}) {
  const requests = [];
  let waiting = [];
  let released = false;
  const server = createServer((request, response) => {
    requests.push(request.url);
    const answer = () => {
      if (request.url.endsWith('.png')) {
        const image = request.url.startsWith('/late/') ? images.late : request.url.startsWith('/img/') ? images.picture : images.small;
        response.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
        response.end(image);
      } else if (request.url.endsWith('.js')) {
        response.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' });
        response.end('window.remoteScriptRan = true;');
      } else {
        response.writeHead(200, { 'Content-Type': 'text/html', 'Access-Control-Allow-Origin': '*' });
        response.end('<!doctype html><p>remote</p>');
      }
    };
    if (!released && held.some((prefix) => request.url.startsWith(prefix))) waiting.push(answer);
    else answer();
  });
  server.on('upgrade', (request, socket) => {
    requests.push(`upgrade ${request.url}`);
    socket.destroy();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    // Answers the held requests, and every later one at once.
    release() {
      released = true;
      for (const answer of waiting) answer();
      waiting = [];
    },
    async stop() {
      server.closeAllConnections?.();
      server.close();
    },
  };
}
