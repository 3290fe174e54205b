// Showing a record in its own page from elsewhere (the search palette): the page is switched to,
// the filters that would hide the record are cleared and its group unfolded; the page then
// brings the record into view, selects it and, when asked, opens it as Enter on its row does.
import { nextTick, reactive, watch, type Ref } from 'vue';
import { closeWorkspace } from './workspace';
import { isFolded, setFolded } from './groupActions';
import { groupOf } from './groups';
import { LIST_KEYS, isModuleKind, type ModuleKind } from './modules';
import { selectView, state } from './state';
import { rowTop } from './windowed';

export type JumpKind = ModuleKind | 'launcher';

/** The last jump not yet taken up by its page. */
export const jump = reactive({ kind: '' as JumpKind | '', id: 0, open: false, seq: 0 });

export function showRecord(kind: JumpKind, id: number, open = false): void {
  selectView(kind);
  if (isModuleKind(kind)) {
    state.groupFilter = '';
    state.search[kind] = '';
    if (kind === 'remote') state.typeFilter = '';
    if (kind === 'notes') state.colorFilter = '';
    if (kind === 'database') closeWorkspace();
    state.selected[kind] = id;
    const record = (state[LIST_KEYS[kind]] as { id: number; groupName: string }[]).find((r) => r.id === id);
    if (record && isFolded(kind, groupOf(record))) setFolded(kind, groupOf(record), false);
  }
  Object.assign(jump, { kind, id, open, seq: jump.seq + 1 });
}

/** Runs `reveal` for each jump to a record of the kind, including one made before the page was drawn. */
export function onJump(kind: JumpKind, reveal: (id: number, open: boolean) => unknown): void {
  watch(
    () => jump.seq,
    () => {
      if (jump.kind !== kind) return;
      jump.kind = '';
      const { id, open } = jump;
      void nextTick(() => reveal(id, open));
    },
    { immediate: true },
  );
}

interface RowList<T> {
  card: Ref<HTMLElement | null>;
  sections: () => readonly { name: string; rows: readonly T[] }[];
  view: Ref<{ top: number; height: number }>;
  size: Ref<{ row: number; header: number }>;
  scrollTo: (top: number) => void;
}

/** A drawn-by-window list's part of a jump: scrolls the record's row into view, focuses it, opens it when asked. */
export function useRowJump<T extends { id: number }>(kind: ModuleKind, list: RowList<T>, open: (r: T) => void): void {
  onJump(kind, async (id, andOpen) => {
    const sections = list.sections();
    const top = rowTop(sections, (name) => isFolded(kind, name), list.size.value, id);
    if (top === null) return;
    list.scrollTo(Math.max(0, top - list.view.value.height / 3));
    await nextTick();
    const row = list.card.value?.querySelector<HTMLElement>(`tr.row[data-id="${id}"]`);
    row?.focus();
    row?.scrollIntoView({ block: 'nearest' });
    const record = sections.flatMap((s) => s.rows).find((r) => r.id === id);
    if (andOpen && record) open(record);
  });
}
