// The servers of a test file (testing/tools/e2e_servers.cpp): a private Dovecot with seeded mail,
// its certificate authority and, when asked, a session bus with an unlocked gnome-keyring,
// aiosmtpd and a stand-in for the OAuth token endpoints. They stop when `stop` closes the
// runner's standard input, or when this process ends.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binaries } from './app.mjs';
import { Child, run, tempFolder } from './processes.mjs';

export async function startServers(setup) {
  const folder = tempFolder('ombrelin-e2e-servers');
  const setupFile = join(folder.path, 'setup.json');
  writeFileSync(setupFile, JSON.stringify(setup));
  const runner = new Child(binaries.servers, [setupFile], { stdio: ['pipe', 'pipe', 'pipe'] });
  // The runner answers in lines: first the ready line, then one per command, in order.
  const lines = [];
  const waiting = [];
  let seen = '';
  runner.process.stdout.on('data', (chunk) => {
    seen += chunk;
    for (let end = seen.indexOf('\n'); end >= 0; end = seen.indexOf('\n')) {
      const line = seen.slice(0, end);
      seen = seen.slice(end + 1);
      if (waiting.length > 0) waiting.shift().resolve(line);
      else lines.push(line);
    }
  });
  runner.exited.then((code) => {
    for (const reader of waiting.splice(0)) reader.reject(new Error(`e2e_servers ended (${code}): ${runner.output}`));
  });
  const nextLine = () =>
    lines.length > 0
      ? Promise.resolve(lines.shift())
      : runner.running
        ? new Promise((resolve, reject) => waiting.push({ resolve, reject }))
        : Promise.reject(new Error(`e2e_servers ended: ${runner.output}`));

  let ready;
  try {
    ready = JSON.parse(await nextLine());
  } catch (error) {
    folder.remove();
    throw error;
  }

  async function command(value) {
    runner.process.stdin.write(`${JSON.stringify(value)}\n`);
    const answer = JSON.parse(await nextLine());
    if (answer.error) throw new Error(`e2e_servers: ${answer.error}`);
    return answer;
  }

  return {
    ...ready,
    // Sends one command line of the runner and returns its answer.
    command,
    // Runs doveadm against the test's Dovecot; fails on a non-zero status.
    async doveadm(...args) {
      const result = await run('doveadm', ['-c', ready.dovecot_config, ...args]);
      if (result.code !== 0) throw new Error(`doveadm ${args.join(' ')}: ${result.output}`);
      return result.output;
    },
    // What the token endpoint answers from now on: a status line and a JSON body.
    setTokenAnswer(status, body) {
      return command({ token_answer: { status, body } });
    },
    async tokenRequests() {
      return (await command({ token_requests: true })).requests;
    },
    // The messages aiosmtpd accepted: sender, recipients and the message's bytes.
    async smtpReceived() {
      return (await command({ smtp_received: true })).received.map((mail) => ({
        mailFrom: mail.mail_from,
        rcptTos: mail.rcpt_tos,
        data: Buffer.from(mail.data_hex, 'hex'),
      }));
    },
    async stop() {
      runner.process.stdin.end();
      await runner.exitedWithin(20000).catch(() => runner.stop());
      folder.remove();
    },
  };
}
