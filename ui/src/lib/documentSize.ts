// A message's document is parsed, styled and laid out on the page's one thread, and a layout is
// one step that nothing interrupts: what an opening costs the window grows with the document's
// markup. Beyond this much markup the reader draws the document only when asked. Embedded images
// (data addresses, up to some megabytes each) cost little per byte and do not count.
export const largeMarkup = 1_000_000;

export function markupLength(html: string): number {
  let embedded = 0;
  for (const match of html.matchAll(/data:[^"'\s)]+/g)) embedded += match[0].length;
  return html.length - embedded;
}
