// User-timing marks of the start-up (script start, the first round trips, the first frame after
// the sidebar answer), read by the start-up benchmark. Each mark is set once, by the first
// occasion, so the page's later life adds no entries.
const marked = new Set<string>();
const available = typeof performance !== 'undefined' && typeof performance.mark === 'function';

export function startupMark(name: string): void {
  if (!available || marked.has(name)) return;
  marked.add(name);
  performance.mark(`ombrelin:${name}`);
}

export function timed<T>(name: string, promise: Promise<T>): Promise<T> {
  if (!available || marked.has(`${name}:start`)) return promise;
  startupMark(`${name}:start`);
  return promise.finally(() => startupMark(`${name}:end`));
}

let shown = false;
let paintAsked = false;

// After the next frame has been painted once the frame is shown: requestAnimationFrame runs just
// before the paint, the task queued from it just after.
export function markFirstPaint(): void {
  if (!available || marked.has('first-paint') || typeof requestAnimationFrame !== 'function') return;
  if (!shown) {
    paintAsked = true;
    return;
  }
  requestAnimationFrame(() => setTimeout(() => startupMark('first-paint')));
}

// The page's frame is on screen from now on; a first paint asked for before is marked after the
// next frame.
export function frameShown(): void {
  shown = true;
  startupMark('frame-shown');
  if (paintAsked) markFirstPaint();
}
