// The page's calls to the back end over the bridge: answers, failures as their exact texts, and
// many calls at once.
import assert from 'node:assert/strict';
import { useFixture } from './lib/fixture.mjs';
import { describe, test } from './lib/steps.mjs';

describe('the bridge', () => {
  const fixture = useFixture({ driven: true });

  test('tags answers its list, also to the call the page made once loaded', async () => {
    const { app } = fixture;
    const tags = [
      { id: 1, name: 'Rechnung', color: '#c4511f', keyword: '$label1', total: 3, unread: 1 },
      { id: 2, name: 'Familie „Müller“', color: '#2f7d4f', keyword: '$label2', total: 0, unread: 0 },
    ];
    assert.deepEqual(await app.session.call('tags'), { value: tags });
    assert.deepEqual(await app.session.execute('return window.check.tags'), tags);
  });

  test('texts travel there and back exactly', async () => {
    const { app } = fixture;
    const texts = [
      'Grüße aus Köln – 😀 „Zitat“ ǅ',
      `"quotes" and 'apostrophes' \\ back\\slash </script> <b>%s</b>`,
      'tab\tline\nbreak\r\u0000nul \u2028\u2029',
      '',
    ];
    for (const filename of texts) {
      assert.deepEqual(await app.session.call('save_attachment', { id: 1, index: 0, filename }), { value: filename });
    }
    // A 1 MB value, compared in the page.
    const same = await app.session.executeAsync(`
      const done = arguments[0];
      const big = 'Ä€😀x'.repeat(1 << 18);
      window.check.call('save_attachment', { id: 7, index: 2, filename: big })
        .then((answer) => done(answer === big && big.length === 5 << 18), (failure) => done(String(failure)));`);
    assert.equal(same, true);
  });

  test('failures arrive as their exact texts', async () => {
    const { app } = fixture;
    const cases = [
      ['sidebar', {}, 'Command sidebar has no handler'],
      ['save_attachment', { id: 1, index: -1, filename: 'a.pdf' },
        'invalid args `index` for command `save_attachment`: invalid value: integer `-1`, expected u64'],
      ['Tags', {}, 'Command Tags not found'],
      ['shell:window.set_title', { title: 'x' }, 'shell:window.set_title is not allowed in window main'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await app.session.call(cmd, args), { rejected: text }, cmd);
    }
  });

  test('bad input is refused with short, exact texts, and every call is answered', async () => {
    const { app } = fixture;
    const invalid = (key, cmd, detail) => `invalid args \`${key}\` for command \`${cmd}\`: ${detail}`;
    const eventsBefore = await app.session.execute('return window.check.events.length');
    const cases = [
      // Names are whole: a NUL ends none, and the answer shows it.
      ['tags\u0000', {}, 'Command tags\\u0000 not found'],
      ['x'.repeat(1 << 20), {}, `Command ${'x'.repeat(200)}\u2026 not found`],
      // Arguments that are not an object are no empty object: sync_pim must not run (its test
      // handler would send fifty events).
      ['sync_pim', 'abc', invalid('account', 'sync_pim', 'invalid type: string "abc", expected a map')],
      ['sync_pim', [null], invalid('account', 'sync_pim', 'invalid type: sequence, expected a map')],
      ['sync_pim', 5, invalid('account', 'sync_pim', 'invalid type: integer `5`, expected a map')],
      ['save_attachment', { id: 1, index: 0, filename: 7 }, invalid('filename', 'save_attachment', 'invalid type: integer `7`, expected a string')],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await app.session.call(cmd, args), { rejected: text }, cmd.slice(0, 20));
    }
    // Values built in the page: nested 100, 500 and 100,000 deep (the web process itself drops a
    // call nested that deep, or ends), and one that refers to itself.
    const answers = await app.session.executeAsync(`
      const done = arguments[0];
      const nested = (depth) => { let value = 'x'; for (let i = 0; i < depth; i++) value = [value]; return value; };
      const cyclic = { a: 1 };
      cyclic.self = cyclic;
      const calls = [nested(100), nested(500), nested(100000), cyclic].map((filename) =>
        window.check.call('save_attachment', { id: 1, index: 0, filename }).then((value) => ({ value }), (rejected) => ({ rejected })));
      Promise.all(calls).then(done);`);
    assert.deepEqual(answers, [
      { rejected: invalid('filename', 'save_attachment', 'invalid type: sequence, expected a string') },
      { rejected: invalid('filename', 'save_attachment', 'recursion limit exceeded') },
      { rejected: 'the arguments cannot be written as JSON: they nest deeper than 1000 levels' },
      { rejected: 'the arguments cannot be written as JSON: JSON.stringify cannot serialize cyclic structures.' },
    ]);
    // The page goes on: the next call is answered as ever.
    assert.deepEqual(await app.session.call('save_attachment', { id: 1, index: 0, filename: 'danach.txt' }), { value: 'danach.txt' });
    assert.equal(await app.session.execute('return window.check.events.length'), eventsBefore);
  });

  test('a hundred calls at once all answer', async () => {
    const { app } = fixture;
    const answers = await app.session.executeAsync(`
      const done = arguments[0];
      const calls = Array.from({ length: 100 }, (_, i) =>
        i % 2 ? window.check.call('tags') : window.check.call('save_attachment', { id: i, index: i, filename: 'f' + i }));
      Promise.all(calls).then((all) => done(all.map((answer) => (Array.isArray(answer) ? answer.length : answer))),
                              (failure) => done(String(failure)));`);
    assert.deepEqual(answers, Array.from({ length: 100 }, (_, i) => (i % 2 ? 2 : `f${i}`)));
  });
});
