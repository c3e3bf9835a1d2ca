// Colours: the avatar palette, and the check that keeps a record's colour text from becoming
// anything but a colour in a style (a provider's `url(…)` must never load).

export const avatarPalette = ['#8a5a3b', '#3f5f68', '#6d6a4a', '#7a4e6b', '#4f6b4a', '#5b5f86', '#946043', '#56707a'];

export function avatarColor(text: string): string {
  let h = 0;
  for (const character of text) h = (Math.imul(h, 31) + character.charCodeAt(0)) >>> 0;
  return avatarPalette[h % avatarPalette.length];
}

const hexColor = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

// The colour when it is "#" with 3, 4, 6 or 8 hexadecimal digits, else the fallback.
export function safeColor(value: string | null | undefined, fallback = 'var(--ink-3)'): string {
  return typeof value === 'string' && hexColor.test(value) ? value : fallback;
}
