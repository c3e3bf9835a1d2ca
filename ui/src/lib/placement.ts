// Where a menu opened at the pointer goes: at the pointer, pushed inwards so that it keeps a margin
// from the window's right and bottom edges and from the top.
export interface MenuPlace {
  left: number;
  top: number;
}

export function placeMenu(
  pointer: { x: number; y: number },
  menu: { width: number; height: number },
  view: { width: number; height: number },
  margin = 8,
): MenuPlace {
  return {
    left: Math.min(pointer.x, view.width - menu.width - margin),
    top: Math.max(margin, Math.min(pointer.y, view.height - menu.height - margin)),
  };
}

// The active entry after an arrow key: one step, stopping at the first and the last.
export function stepIndex(index: number, delta: number, length: number): number {
  return length === 0 ? 0 : Math.min(Math.max(index + delta, 0), length - 1);
}

// A menu dropped from a row: 4 px below it, its right edge 4 px inside the row's, moved right when
// it would leave the window on the left.
export function placeUnder(row: { right: number; bottom: number }, menuWidth: number, margin = 8): MenuPlace {
  return { left: Math.max(margin, row.right - 4 - menuWidth), top: row.bottom + 4 };
}
