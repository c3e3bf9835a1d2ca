// What a click on a link inside a message does: open it, ask first because its text names another
// host than it leads to, or nothing (a scheme the system does not hand out).

export type LinkDecision =
  | { kind: 'open'; url: string }
  | { kind: 'ask'; url: string; shown: string; target: string }
  | { kind: 'none' };

const openedSchemes = /^(?:https?|mailto|tel):/i;
// A visible text names a host when it starts like one: an optional http(s)://, then at least two
// dot-separated runs of ASCII letters, digits, "_" or "-".
const hostLike = /^(?:https?:\/\/)?[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+/i;

// The host of a text or an address, without a leading "www."; "https://" is put in front of a text
// without "://", so the domain of a mailto: address is its host. Null when it does not parse.
export function hostOf(text: string): string | null {
  try {
    const host = new URL(text.includes('://') ? text : `https://${text}`).hostname;
    return host === '' ? null : host.replace(/^www\./, '');
  } catch {
    return null;
  }
}

// The host named by a link's visible text, or null when the text is not host-like.
export function shownHost(text: string): string | null {
  const trimmed = text.trim();
  return hostLike.test(trimmed) ? hostOf(trimmed) : null;
}

// The link's address resolved against the document's base (so a relative address keeps the page's
// own scheme, which is never opened); null when it does not parse.
export function resolveHref(href: string, base: string): string | null {
  try {
    return new URL(href.trim(), base).href;
  } catch {
    return null;
  }
}

export function decideLink(text: string, url: string): LinkDecision {
  if (!openedSchemes.test(url)) return { kind: 'none' };
  const shown = shownHost(text);
  const target = hostOf(url);
  if (shown === null || target === null || shown === target || target.endsWith(`.${shown}`)) return { kind: 'open', url };
  return { kind: 'ask', url, shown, target };
}
