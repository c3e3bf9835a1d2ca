// User-timing marks of the start-up (script start, the first round trips, the first frame after
// the sidebar answer), read by the start-up benchmark. Marking stops with that first frame, so the
// page's later life leaves no entries behind.
let active = typeof performance !== 'undefined' && typeof performance.mark === 'function';

export function startupMark(name: string): void {
  if (active) performance.mark(`ombrelin:${name}`);
}

export function timed<T>(name: string, promise: Promise<T>): Promise<T> {
  if (!active) return promise;
  startupMark(`${name}:start`);
  return promise.finally(() => startupMark(`${name}:end`));
}

// After the next frame has been painted: requestAnimationFrame runs just before the paint, the
// task queued from it just after.
export function markFirstPaint(): void {
  if (!active || typeof requestAnimationFrame !== 'function') return;
  requestAnimationFrame(() =>
    setTimeout(() => {
      startupMark('first-paint');
      active = false;
    }),
  );
}
