// The page's calls to the back end over the bridge: answers, failures as their exact texts, and
// many calls at once.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useFixture } from './lib/fixture.mjs';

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
