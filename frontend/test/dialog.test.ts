// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { nextTick, reactive } from 'vue';
import {
  answerAsk,
  ask,
  askConfirm,
  askDelete,
  askPrompt,
  closeAllDialogs,
  closeDialog,
  dialog,
  formChanges,
  openDialog,
  openWhenFree,
  requestClose,
  watchChanges,
} from '../src/main/dialog';
import { isTyping } from '../src/main/focus';
import { newGroupError } from '../src/main/groups';
import { RECORD_NOUNS } from '../src/main/modules';
import { runToastAction, toast } from '../src/toast';

afterEach(() => {
  dialog.waiting = [];
  closeAllDialogs();
});

describe('dialog stack', () => {
  it('a question on top of a form returns to the form when cancelled, and after a yes', async () => {
    openDialog('remote-edit');
    const first = askConfirm('确认？');
    expect(dialog.stack).toEqual(['remote-edit', 'ask']);
    expect(dialog.name).toBe('ask');
    answerAsk(null);
    expect(await first).toBe(false);
    expect(dialog.stack).toEqual(['remote-edit']);

    const second = askConfirm('确认？');
    answerAsk('');
    expect(await second).toBe(true);
    expect(dialog.name).toBe('remote-edit');
  });

  it('closing the question any other way (Escape, ×) answers no', async () => {
    openDialog('note-edit');
    const answer = askConfirm('确认？');
    await requestClose();
    expect(await answer).toBe(false);
    expect(dialog.stack).toEqual(['note-edit']);
  });

  it('a late dialog waits for the user dialogs to close, and opens at once when none is open', () => {
    openDialog('note-edit');
    openDialog('file-picker');
    expect(openWhenFree('tool-result', '「路由追踪」已完成')).toBe(false);
    expect(dialog.stack).toEqual(['note-edit', 'file-picker']);
    expect(toast.text).toContain('「路由追踪」已完成');
    closeDialog('file-picker');
    expect(dialog.stack).toEqual(['note-edit']);
    closeDialog('note-edit');
    expect(dialog.stack).toEqual(['tool-result']);
    expect(dialog.waiting).toEqual([]);
    closeDialog();
    expect(openWhenFree('tool-result', 'x')).toBe(true);
    expect(dialog.name).toBe('tool-result');
  });

  it("the late dialog's message opens it on top of the user's dialog, which stays", () => {
    openDialog('note-edit');
    openWhenFree('tool-result', '「路由追踪」已完成');
    expect(toast.action?.label).toBe('查看');
    runToastAction();
    expect(dialog.stack).toEqual(['note-edit', 'tool-result']);
    expect(dialog.waiting).toEqual([]);
    closeDialog();
    expect(dialog.stack).toEqual(['note-edit']);
  });

  it('the lock closes the user dialogs and keeps a late result, which opens then', async () => {
    openDialog('note-edit');
    const answer = askConfirm('确认？');
    openWhenFree('tool-result', '「路由追踪」已完成');
    closeAllDialogs();
    expect(await answer).toBe(false);
    expect(dialog.stack).toEqual(['tool-result']);
    expect(dialog.waiting).toEqual([]);
  });

  it('opening counts only real openings, not a return from a dialog on top', () => {
    openDialog('remote-edit');
    const seq = dialog.seq;
    void askConfirm('确认？');
    answerAsk(null);
    expect(dialog.seq).toBe(seq + 1);
    expect(dialog.opened).toBe('ask');
  });
});

describe('unsaved changes', () => {
  it('are asked about before closing; 继续编辑 keeps the dialog, 放弃修改 closes it', async () => {
    const form = reactive({ name: 'web-09' });
    const changes = formChanges(() => form);
    changes.mark();
    const stop = watchChanges('remote-edit', changes.changed);
    openDialog('remote-edit');
    form.name = 'web-10';

    const kept = requestClose();
    await nextTick();
    expect(dialog.name).toBe('ask');
    expect(ask.text).toBe('有未保存的修改，确定放弃吗？');
    expect([ask.okLabel, ask.cancelLabel]).toEqual(['放弃修改', '继续编辑']);
    answerAsk(null);
    await kept;
    expect(dialog.stack).toEqual(['remote-edit']);
    expect(form.name).toBe('web-10');

    const dropped = requestClose();
    await nextTick();
    answerAsk('');
    await dropped;
    expect(dialog.stack).toEqual([]);
    stop();
  });

  it('a form back at its opening values closes without a question', async () => {
    const form = reactive({ name: 'a', port: '22' });
    const changes = formChanges(() => form);
    expect(changes.changed()).toBe(false);
    changes.mark();
    form.port = '2222';
    expect(changes.changed()).toBe(true);
    form.port = '22';
    expect(changes.changed()).toBe(false);
    const stop = watchChanges('command-edit', changes.changed);
    openDialog('command-edit');
    await requestClose();
    expect(dialog.stack).toEqual([]);
    stop();
  });
});

describe('questions', () => {
  it('a delete names the record with its family noun', async () => {
    const answer = askDelete(RECORD_NOUNS.remote, 'web-09');
    expect(ask.text).toBe('确认删除远程「web-09」？');
    expect(ask.okLabel).toBe('删除');
    expect(ask.danger).toBe(true);
    answerAsk(null);
    expect(await answer).toBe(false);
    void askDelete(RECORD_NOUNS.notes, '  ');
    expect(ask.text).toBe('确认删除记事本「无标题」？');
  });

  it('new group names: empty and taken names are refused, others pass', () => {
    const existing = ['默认', '生产环境'];
    expect(newGroupError('', existing)).toBe('请填写分组名称');
    expect(newGroupError('   ', existing)).toBe('请填写分组名称');
    expect(newGroupError(' 生产环境 ', existing)).toBe('分组「生产环境」已存在');
    expect(newGroupError('测试环境', existing)).toBe('');
  });

  it('a prompt carries its check and preset to the dialog', () => {
    const check = (v: string) => newGroupError(v, ['新分组']);
    void askPrompt('新分组名称', '新分组', 64, check);
    expect(ask.value).toBe('新分组');
    expect(ask.check?.(ask.value)).toBe('分组「新分组」已存在');
  });
});

describe('page shortcuts', () => {
  it('stay off in fields and rich editors, on elsewhere', () => {
    const make = (html: string) => {
      const box = document.createElement('div');
      box.innerHTML = html;
      document.body.append(box);
      return box.firstElementChild as HTMLElement;
    };
    expect(isTyping(make('<input>'))).toBe(true);
    expect(isTyping(make('<textarea></textarea>'))).toBe(true);
    expect(isTyping(make('<div class="cm-editor"><div class="cm-content"></div></div>').firstElementChild)).toBe(true);
    expect(isTyping(make('<button>x</button>'))).toBe(false);
    expect(isTyping(null)).toBe(false);
  });
});
