// The context menu: at the mouse, kept inside the window, gone at the next press outside.
import { reactive } from 'vue';

export interface MenuItem {
  label?: string;
  title?: string;
  separator?: boolean;
  action?: () => void;
}

export const menu = reactive({ visible: false, x: 0, y: 0, items: [] as MenuItem[] });

export function openMenu(e: MouseEvent, items: MenuItem[]): void {
  e.preventDefault();
  e.stopPropagation();
  menu.items = items;
  menu.x = e.clientX;
  menu.y = e.clientY;
  menu.visible = true;
}

export function closeMenu(): void {
  menu.visible = false;
}

/** Moves a box of the given size at (x, y) so it stays inside the window. */
export function clampIntoView(x: number, y: number, w: number, h: number, vw: number, vh: number) {
  return { x: Math.max(4, Math.min(x, vw - w - 4)), y: Math.max(4, Math.min(y, vh - h - 4)) };
}
