// A message's document is parsed, styled and laid out on the page's one thread, and a layout is
// one step that nothing interrupts: what an opening costs the window grows with the document's
// markup. Beyond this much markup the reader draws the document only when asked. Embedded images
// (images' data addresses, up to some megabytes each) cost little per byte and do not count.
export const largeMarkup = 1_000_000;

export function markupLength(html: string): number {
  let embedded = 0;
  // Only an image's source is left out: text of the message cannot form an element, so no text
  // can pass for an embedded image and hide markup from the count.
  for (const match of html.matchAll(/<img\b[^>]*?\ssrc="(data:[^"]*)"/g)) embedded += match[1].length;
  return html.length - embedded;
}
