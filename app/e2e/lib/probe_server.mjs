// A loopback HTTP server that logs every request it sees (web socket upgrades included), the only
// remote host of the policy and reader tests. Images are answered with a PNG, everything else with
// text. Requests whose path starts with one of `held` wait until `release()`: an image that
// arrives late.
import { once } from 'node:events';
import { createServer } from 'node:http';
import { solidPng } from './png.mjs';

const images = { small: solidPng(1, 1), late: solidPng(240, 400, [47, 127, 216]), picture: solidPng(120, 80) };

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
