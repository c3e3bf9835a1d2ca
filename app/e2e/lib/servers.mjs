// The mail servers of a test file (testing/tools/e2e_servers.cpp): a private Dovecot with seeded
// mail, its certificate authority and, when asked, a session bus with an unlocked gnome-keyring.
// They stop when `stop` closes the runner's standard input, or when this process ends.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binaries } from './app.mjs';
import { Child, run, tempFolder } from './processes.mjs';

export async function startServers(setup) {
  const folder = tempFolder('ombrelin-e2e-servers');
  const setupFile = join(folder.path, 'setup.json');
  writeFileSync(setupFile, JSON.stringify(setup));
  const runner = new Child(binaries.servers, [setupFile], { stdio: ['pipe', 'pipe', 'pipe'] });
  let line;
  try {
    line = await new Promise((resolve, reject) => {
      let seen = '';
      runner.process.stdout.on('data', (chunk) => {
        seen += chunk;
        if (seen.includes('\n')) resolve(seen.slice(0, seen.indexOf('\n')));
      });
      runner.exited.then((code) => reject(new Error(`e2e_servers ended (${code}): ${runner.output}`)));
    });
  } catch (error) {
    folder.remove();
    throw error;
  }
  const ready = JSON.parse(line);
  return {
    ...ready,
    // Runs doveadm against the test's Dovecot; fails on a non-zero status.
    async doveadm(...args) {
      const result = await run('doveadm', ['-c', ready.dovecot_config, ...args]);
      if (result.code !== 0) throw new Error(`doveadm ${args.join(' ')}: ${result.output}`);
      return result.output;
    },
    async stop() {
      runner.process.stdin.end();
      await runner.exitedWithin(20000).catch(() => runner.stop());
      folder.remove();
    },
  };
}
