// Keeps a fixed-position menu under the row it belongs to (the closest `.anchor` ancestor), also
// while the sidebar scrolls; fixed, so that a menu wider than the sidebar is not clipped by it.
import { placeUnder } from './placement';

export function dropdown(menu: HTMLElement): { destroy(): void } {
  const place = () => {
    const row = menu.parentElement?.closest('.anchor');
    if (!row) return;
    const { left, top } = placeUnder(row.getBoundingClientRect(), menu.offsetWidth);
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  };
  place();
  window.addEventListener('scroll', place, true);
  window.addEventListener('resize', place);
  return {
    destroy() {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    },
  };
}
