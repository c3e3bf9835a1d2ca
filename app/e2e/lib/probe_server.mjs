// A loopback HTTP server that logs every request it sees (web socket upgrades included), the only
// remote host of the policy tests. Images are answered with a small PNG, everything else with text.
import { once } from 'node:events';
import { createServer } from 'node:http';

const png = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c63f8cfc0f01f0005000' +
    '1ff89993d1d0000000049454e44ae426082',
  'hex',
);

export async function startProbeServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url.endsWith('.png')) {
      response.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
      response.end(png);
    } else if (request.url.endsWith('.js')) {
      response.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' });
      response.end('window.remoteScriptRan = true;');
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html', 'Access-Control-Allow-Origin': '*' });
      response.end('<!doctype html><p>remote</p>');
    }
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
    async stop() {
      server.closeAllConnections?.();
      server.close();
    },
  };
}
