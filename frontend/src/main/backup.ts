// Sealed module backups: pass phrase dialogs around ExportModuleBackup / ImportModuleBackup.
import { call } from '../bridge';
import { errorText, showError, showToast } from '../toast';
import { askConfirm, askPassphrase } from './dialog';
import { MODULE_LABELS, type ModuleKind } from './modules';

export const EXPORT_HINT = '备份含账号密码等敏感信息，将加密压缩为 .pbak。请牢记口令，丢失无法恢复。';
export const IMPORT_HINT = '请输入导出时设置的口令。导入将替换本模块全部现有数据。';

/** The message that refuses a pass phrase, or "" when it is fine. */
export function passphraseError(phrase: string, confirmation: string | null): string {
  if ([...phrase.trim()].length < 4) return '口令至少 4 位';
  if (confirmation !== null && confirmation.trim() !== phrase.trim()) return '两次口令不一致';
  return '';
}

export async function exportBackup(kind: ModuleKind | 'launcher'): Promise<void> {
  const phrase = await askPassphrase(`导出${MODULE_LABELS[kind]} · 设置口令`, EXPORT_HINT, true);
  if (phrase === null) return;
  try {
    const path = String((await call<unknown>('ExportModuleBackup', kind, phrase)) ?? '');
    if (path) showToast('已导出加密备份：' + path);
  } catch (err) {
    showError(errorText(err));
  }
}

export async function importBackup(kind: ModuleKind | 'launcher', reload: () => Promise<void>): Promise<void> {
  if (!(await askConfirm('导入将替换本模块全部现有数据（含分组），是否继续？\n建议先导出一份加密备份。'))) return;
  const phrase = await askPassphrase(`导入${MODULE_LABELS[kind]} · 输入口令`, IMPORT_HINT, false);
  if (phrase === null) return;
  try {
    const answer = String((await call<unknown>('ImportModuleBackup', kind, phrase)) ?? '');
    if (answer) showToast(answer);
    await reload();
  } catch (err) {
    showError(errorText(err));
  }
}
