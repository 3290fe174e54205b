// The context menu: at the mouse (or under the focused row for the menu key), kept inside the
// window, gone at the next press outside or at Escape.
import { reactive } from 'vue';

export interface MenuItem {
  label?: string;
  title?: string;
  separator?: boolean;
  action?: () => void;
}

export const menu = reactive({ visible: false, x: 0, y: 0, items: [] as MenuItem[] });

export function openMenu(e: MouseEvent | KeyboardEvent, items: MenuItem[]): void {
  e.preventDefault();
  e.stopPropagation();
  const at = 'clientX' in e ? { x: e.clientX, y: e.clientY } : anchorBelow(e.target);
  menu.items = items;
  menu.x = at.x;
  menu.y = at.y;
  menu.visible = true;
}

function anchorBelow(target: EventTarget | null): { x: number; y: number } {
  const r = target instanceof Element ? target.getBoundingClientRect() : null;
  return r ? { x: r.left + 16, y: r.bottom } : { x: 0, y: 0 };
}

export function closeMenu(): void {
  menu.visible = false;
}

/** Moves a box of the given size at (x, y) so it stays inside the window. */
export function clampIntoView(x: number, y: number, w: number, h: number, vw: number, vh: number) {
  return { x: Math.max(4, Math.min(x, vw - w - 4)), y: Math.max(4, Math.min(y, vh - h - 4)) };
}
