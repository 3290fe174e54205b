// Saving and deleting a record from an edit dialog, with the page's messages.
import { call } from '../bridge';
import { errorText, showError, showToast } from '../toast';
import { reloadModule } from './data';
import { askDelete, closeDialog } from './dialog';
import { RECORD_NOUNS, type ModuleKind } from './modules';
import { state } from './state';

/** Saves through `method`; selects the saved record and reloads its module. Null on failure. */
export async function saveRecord<T extends { id: number }>(kind: ModuleKind, method: string, record: T): Promise<T | null> {
  try {
    const id = Number(await call<number>(method, record)) || record.id;
    state.selected[kind] = id;
    await reloadModule(kind);
    showToast('已保存');
    return { ...record, id };
  } catch (err) {
    showError(errorText(err));
    return null;
  }
}

/**
 * Deletes a record after asking by its name; `from` is the edit dialog it was asked from, closed
 * once the record is gone (a cancelled question returns to it with its edits).
 */
export async function deleteRecord(kind: ModuleKind, method: string, id: number, name: string, from?: string): Promise<void> {
  if (!(await askDelete(RECORD_NOUNS[kind], name))) return;
  try {
    await call(method, id);
    if (from) closeDialog(from);
    await reloadModule(kind);
    showToast('已删除');
  } catch (err) {
    showError(errorText(err));
  }
}

/** Calls a method for its side effect, showing its error. */
export async function run(method: string, ...args: unknown[]): Promise<unknown> {
  try {
    return await call(method, ...args);
  } catch (err) {
    showError(errorText(err));
    return undefined;
  }
}

/** Runs an import that answers with its summary: shows the summary and reloads the module. */
export async function runImport(kind: ModuleKind, method: string): Promise<void> {
  const answer = await run(method);
  if (typeof answer === 'string' && answer) {
    showToast(answer);
    await reloadModule(kind).catch(() => {});
  }
}
