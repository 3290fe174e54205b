// Keyboard focus inside a box: what Tab visits, and where the focus goes when a dialog opens.

const FOCUSABLE =
  'a[href],button:not([disabled]),input:not([disabled]):not([type=hidden]),select:not([disabled]),textarea:not([disabled]),[contenteditable="true"],[tabindex]:not([tabindex="-1"])';

const TEXT_FIELD =
  'input:not([type]):not([disabled]),input[type=text]:not([disabled]),input[type=password]:not([disabled]),input[type=search]:not([disabled]),textarea:not([disabled])';

function shown(el: HTMLElement): boolean {
  return el.getClientRects().length > 0 && !el.matches(':disabled') && el.closest('[inert]') === null;
}

/** The controls Tab visits inside the box, in document order. */
export function focusables(root: HTMLElement | null): HTMLElement[] {
  if (!root) return [];
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(shown);
}

function firstShown(root: HTMLElement, selector: string): HTMLElement | null {
  return [...root.querySelectorAll<HTMLElement>(selector)].find(shown) ?? null;
}

/**
 * Where the focus goes when a dialog opens: the control marked data-autofocus, else the first
 * text field, else the primary button (so Enter confirms), else the first control past the
 * title bar, else the dialog itself.
 */
export function firstFocus(root: HTMLElement | null): HTMLElement | null {
  if (!root) return null;
  const body = [...root.children].filter((el): el is HTMLElement => el instanceof HTMLElement && el.tagName !== 'HEADER');
  const inBody = (selector: string) => body.map((el) => (el.matches(selector) && shown(el) ? el : firstShown(el, selector))).find(Boolean) ?? null;
  return inBody('[data-autofocus]') ?? inBody(TEXT_FIELD) ?? inBody('.btn-primary:not([disabled])') ?? inBody(FOCUSABLE) ?? root;
}

/** Whether keys typed here are text (inputs, text areas, rich editors): page shortcuts stay off. */
export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.matches('input, textarea, select') || target.closest('.cm-editor') !== null;
}

/**
 * Keys of a focused list row: Enter opens it, the menu key or Shift+F10 opens its menu, and the
 * arrows move to the row above or below.
 */
export function onRowKey(e: KeyboardEvent, open: () => void, menu: ((e: KeyboardEvent) => void) | null): void {
  const row = e.currentTarget as HTMLElement;
  if (e.target !== row) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    open();
  } else if (menu && (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10'))) {
    menu(e);
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const rows = [...(row.closest('table')?.querySelectorAll<HTMLElement>('tr.row') ?? [])];
    const next = rows[rows.indexOf(row) + (e.key === 'ArrowDown' ? 1 : -1)];
    next?.focus();
    next?.scrollIntoView({ block: 'nearest' });
  }
}
