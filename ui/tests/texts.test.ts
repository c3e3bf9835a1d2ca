import { describe, expect, test } from 'vitest';
import { chooseLanguage, textsDe, textsEn, type Texts } from '../src/lib/texts';

describe('the language choice', () => {
  test.each([
    ['DE-de', 'de', 'de-DE'],
    ['de', 'de', 'de-DE'],
    ['de-AT', 'de', 'de-DE'],
    ['de-CH', 'de', 'de-DE'],
    ['en-US', 'en', 'en-GB'],
    ['fr-FR', 'en', 'en-GB'],
    ['', 'en', 'en-GB'],
    [undefined, 'en', 'en-GB'],
  ])('%s gives %s with %s', (tag, language, locale) => {
    const choice = chooseLanguage(tag);
    expect([choice.uiLanguage, choice.uiLocale]).toEqual([language, locale]);
    expect(choice.texts).toBe(language === 'de' ? textsDe : textsEn);
  });
});

describe('the two tables', () => {
  test('have the same keys in the same order, 222 of them', () => {
    expect(Object.keys(textsEn)).toEqual(Object.keys(textsDe));
    expect(Object.keys(textsDe)).toHaveLength(222);
  });

  test('have the same kind of entry under each key, the same group keys and list lengths', () => {
    const shape = (table: Texts) =>
      Object.entries(table).map(([key, value]) => [
        key,
        typeof value === 'function'
          ? `function/${value.length}`
          : Array.isArray(value)
            ? `list/${value.length}`
            : typeof value === 'object'
              ? `group/${Object.keys(value).join(',')}`
              : typeof value,
      ]);
    expect(shape(textsEn)).toEqual(shape(textsDe));
  });

  test('leave no text empty but the response "none"', () => {
    for (const table of [textsDe, textsEn]) {
      for (const [key, value] of Object.entries(table)) {
        if (typeof value === 'string') expect(value, key).not.toBe('');
      }
      expect(table.responses.none).toBe('');
    }
  });
});

describe('the text functions', () => {
  test.each([
    [textsDe.messages(1), '1 Nachricht'],
    [textsDe.messages(0), '0 Nachrichten'],
    [textsEn.messages(1), '1 message'],
    [textsEn.messages(2), '2 messages'],
    [textsDe.blocked(1), '1 externe Inhalt blockiert'],
    [textsDe.blocked(2), '2 externe Inhalte blockiert'],
    [textsEn.blocked(1), '1 external item blocked'],
    [textsEn.blocked(3), '3 external items blocked'],
    [textsDe.minutesBefore(15), '15 Minuten vorher'],
    [textsDe.minutesBefore(60), '1 Std. vorher'],
    [textsDe.minutesBefore(90), '1.5 Std. vorher'],
    [textsDe.minutesBefore(1440), '1 Tag vorher'],
    [textsDe.minutesBefore(2880), '2 Tage vorher'],
    [textsEn.minutesBefore(90), '1.5 h before'],
    [textsEn.minutesBefore(1440), '1 day before'],
    [textsEn.minutesBefore(4320), '3 days before'],
    [textsDe.searchResults('Rechnung'), 'Suche: „Rechnung“'],
    [textsEn.searchResults('invoice'), 'Search: “invoice”'],
    [textsDe.linkWarn('a.de', 'b.de'), 'Der Link zeigt „a.de“, führt aber zu „b.de“. Trotzdem öffnen?'],
    [textsEn.quoteHeader('Mon 03/03', 'Anna'), 'On Mon 03/03, Anna wrote:'],
    // Arguments go in as they are: the results are only ever shown as text.
    [textsDe.tagCreate('<b>&amp;'), '„<b>&amp;“ anlegen'],
  ])('%s', (actual, expected) => {
    expect(actual).toBe(expected);
  });

  test('the registration steps name the sign-in redirect address, the welcome the system keyring', () => {
    expect(textsDe.msSteps[2]).toBe(
      'Umleitungs-URI: Plattform „Öffentlicher Client/nativ (mobil und Desktop)“, Wert http://localhost',
    );
    expect(textsEn.msSteps[2]).toMatch(/ http:\/\/localhost$/);
    expect(textsDe.welcomeText).toBe(
      'Füge dein erstes E-Mail-Konto hinzu. Passwörter landen ausschließlich im Schlüsselbund des Systems.',
    );
  });
});
