// Running a system tool. Its captured output shows in a dialog of the whole page: the answer
// may come after the user has left the tools page and opened a dialog of their own.
import { reactive } from 'vue';
import { call } from '../bridge';
import { errorText, showError, showToast } from '../toast';
import { openWhenFree } from './dialog';
import type { SystemTool } from './records';

export const toolResult = reactive({ title: '', output: '' });

export async function runTool(t: SystemTool): Promise<void> {
  showToast('执行中…');
  try {
    const r = await call<{ mode?: string; title?: string; output?: string; message?: string }>('RunSystemTool', t.id);
    if (r?.mode === 'output') {
      toolResult.title = r.title || '结果';
      toolResult.output = r.output || '(无输出)';
      if (openWhenFree('tool-result', `「${toolResult.title}」已完成`)) showToast('完成');
    } else {
      showToast(r?.message || '已打开');
    }
  } catch (err) {
    showError(errorText(err));
  }
}
