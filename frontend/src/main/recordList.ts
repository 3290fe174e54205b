// One list of vault records (commands, bookmarks, passwords, notes): its search and filters,
// its edit form with the save guard and the unsaved-changes check, saving and deleting. Each
// family says what differs: the fields searched, the form's fields, the checks of a save.
import { computed, reactive, ref } from 'vue';
import { closeDialog, formChanges, openDialog } from './dialog';
import { chooserGroups, groupOf, matches } from './groups';
import { defaultGroupFor, inGroupFilter, useRowCount, useSaving } from './listing';
import type { ModuleKind } from './modules';
import { deleteRecord, saveRecord } from './records_edit';
import { state } from './state';
import { nameError } from './validate';
import { showError } from '../toast';

export interface VaultRecord {
  id: number;
  groupName: string;
}

/** A button in a row of the list. */
export interface RowButton {
  label: string;
  action: () => void;
  primary?: boolean;
  disabled?: boolean;
}

/** The form of every family: the record's id and group, then its own fields. */
export type RecordForm<F> = F & { id: number; groupName: string };

export interface RecordListSpec<T extends VaultRecord, F extends object> {
  kind: ModuleKind;
  /** The edit dialog's name. */
  dialog: string;
  records: () => T[];
  /** The texts a search looks in (the group's name is always one). */
  searched: (r: T) => unknown[];
  /** A further filter of the family (the notes' colour). */
  filter?: (r: T) => boolean;
  /** The name a record is known by: the edit dialog's title and the delete question say it. */
  nameOf: (r: T) => string;
  newTitle: string;
  /** The title of a record's edit dialog; "编辑 · <name>" unless given. */
  editTitle?: (r: T) => string;
  /** The form's own fields for a record, or for a new one. */
  fields: (r: T | null, groupName: string) => F;
  /** The form field holding the name, checked for its length before saving. */
  nameField: keyof F;
  /** The record's own fields to save, or the message that refuses the form. */
  toRecord: (form: RecordForm<F>) => Record<string, unknown> | string;
  saveMethod: string;
  deleteMethod: string;
  /** What the unsaved-changes check compares (the whole form unless given). */
  tracked?: (form: RecordForm<F>) => unknown;
  /** Changes the form does not hold (the note editor's text). */
  edited?: () => boolean;
  /** Runs after the form was filled for a record (the note editor starts anew). */
  filled?: () => void;
  /** Runs after a save closed the dialog. */
  saved?: (form: RecordForm<F>) => Promise<void>;
}

export function useRecordList<T extends VaultRecord, F extends object>(spec: RecordListSpec<T, F>) {
  const rows = computed(() =>
    spec
      .records()
      .filter((r) => inGroupFilter(r) && (spec.filter?.(r) ?? true) && matches(state.search[spec.kind] ?? '', [...spec.searched(r), groupOf(r)])),
  );
  useRowCount(() => rows.value.length);

  const form = reactive({ id: 0, groupName: '默认', ...spec.fields(null, '默认') }) as RecordForm<F>;
  const title = ref('');
  const tracked = formChanges(() => (spec.tracked ? spec.tracked(form) : form));
  const changed = () => tracked.changed() || spec.edited?.() === true;
  // The stored name, which the delete question names even while the form changes it.
  let storedName = '';
  const { saving, guard } = useSaving();
  const groupChoices = computed(() => chooserGroups(state.featureGroups, form.groupName));

  function edit(r: T | null): void {
    const groupName = defaultGroupFor(r ?? undefined);
    Object.assign(form, { id: r?.id ?? 0, groupName, ...spec.fields(r, groupName) });
    title.value = !r ? spec.newTitle : spec.editTitle ? spec.editTitle(r) : '编辑 · ' + spec.nameOf(r);
    storedName = r ? spec.nameOf(r) : '';
    tracked.mark();
    spec.filled?.();
    openDialog(spec.dialog);
  }

  const save = () =>
    guard(async () => {
      if (nameError(String(form[spec.nameField] ?? '').trim())) return;
      const own = spec.toRecord(form);
      if (typeof own === 'string') {
        showError(own);
        return;
      }
      const record = { id: form.id, ...own, groupName: form.groupName.trim() || '默认', updatedAt: '' };
      if (!(await saveRecord(spec.kind, spec.saveMethod, record))) return;
      closeDialog(spec.dialog);
      await spec.saved?.(form);
    });

  /** Deletes a record after asking. */
  const remove = (r: T) => deleteRecord(spec.kind, spec.deleteMethod, r.id, spec.nameOf(r));
  /** Deletes the record of the edit dialog after asking; the dialog closes with it. */
  const removeEdited = () => deleteRecord(spec.kind, spec.deleteMethod, form.id, storedName, spec.dialog);

  const list = reactive({ kind: spec.kind, dialog: spec.dialog, rows, form, title, changed, saving, groupChoices, edit, save, remove, removeEdited });
  return list as unknown as RecordList<T, F>;
}

/** A record list as its page uses it (refs read as their values). */
export interface RecordList<T extends VaultRecord, F extends object> {
  readonly kind: ModuleKind;
  readonly dialog: string;
  readonly rows: T[];
  readonly form: RecordForm<F>;
  readonly title: string;
  readonly changed: () => boolean;
  readonly saving: boolean;
  readonly groupChoices: string[];
  edit(r: T | null): void;
  save(): Promise<void>;
  remove(r: T): Promise<void>;
  removeEdited(): Promise<void>;
}
