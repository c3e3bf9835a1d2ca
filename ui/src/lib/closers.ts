// Closing an open menu from outside: Escape anywhere, or a mouse press outside the menu, caught on
// the window in the capture phase, before any other handler of the page sees it. Escape is
// always swallowed; a press only where the menu asks for it (the sidebar's menus), together with
// the click that follows it, so the press that closes the menu does nothing else.
export interface OutsideCloser {
  inside: (target: EventTarget | null) => boolean;
  close: () => void;
  swallowPress?: boolean;
  // Also close when the window loses focus or changes size.
  closeOnBlurAndResize?: boolean;
}

function stop(event: Event): void {
  event.stopPropagation();
  event.preventDefault();
}

// The click, auxiliary click or context-menu request that ends a swallowed press.
function swallowPressEnd(): void {
  const ends = ['click', 'auxclick', 'contextmenu'] as const;
  const swallow = (event: Event) => {
    stop(event);
    done();
  };
  const done = () => {
    for (const name of ends) window.removeEventListener(name, swallow, true);
    window.removeEventListener('mousedown', done, true);
  };
  for (const name of ends) window.addEventListener(name, swallow, true);
  // A listener added while this press is being dispatched first hears the next press.
  window.addEventListener('mousedown', done, true);
}

// Attaches the listeners; the returned function detaches them (an $effect's clean-up).
export function closeFromOutside({ inside, close, swallowPress = false, closeOnBlurAndResize = false }: OutsideCloser): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    stop(event);
    close();
  };
  const onPress = (event: MouseEvent) => {
    if (inside(event.target)) return;
    if (swallowPress) {
      stop(event);
      swallowPressEnd();
    }
    close();
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('mousedown', onPress, true);
  if (closeOnBlurAndResize) {
    window.addEventListener('blur', close);
    window.addEventListener('resize', close);
  }
  return () => {
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('mousedown', onPress, true);
    window.removeEventListener('blur', close);
    window.removeEventListener('resize', close);
  };
}

// True when the target lies inside an element matching the selector.
export function within(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.closest(selector) !== null;
}
