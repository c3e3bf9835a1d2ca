// Keys of one-shot requests (composer, event editor) and notices: the time of the request in
// milliseconds, raised above the previous key so two requests in one millisecond still differ.
let last = 0;

export function nextKey(now: number = Date.now()): number {
  last = Math.max(now, last + 1);
  return last;
}
