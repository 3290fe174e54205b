// Opening hosts: one in its program or in the user's own terminal, every host of a group at once.
import { call, on } from '../bridge';
import { TOAST_MS, errorText, showError, showToast } from '../toast';
import { askConfirm } from './dialog';
import { groupOf } from './groups';
import type { Connection } from './records';
import { expiryOf } from './remote';
import { state } from './state';

/** Above this many hosts, opening a whole group asks first. */
export const GROUP_CONFIRM_ABOVE = 10;

/** The error of Connect when no terminal program of the session files is there. */
export const NO_XSHELL = '未配置 Xshell 路径（Xshell 经 Wine 运行，可在「设置」中填写）';

/** Types that open in a terminal; remote desktop does not. */
export function opensInTerminal(c: Pick<Connection, 'type'>): boolean {
  return (c.type || 'ssh').trim().toLowerCase() !== 'rdp';
}

/** What to ask before opening a group of n hosts, or "" to go ahead at once. */
export function groupConfirmText(group: string, n: number): string {
  return n > GROUP_CONFIRM_ABOVE ? `确定要打开分组「${group}」中的全部 ${n} 个远程吗？` : '';
}

export async function openInTerminal(c: Connection): Promise<void> {
  try {
    showToast((await call<string>('ConnectInTerminal', c.id)) || '已启动');
  } catch (err) {
    showError(errorText(err));
  }
}

const connecting = new Set<number>();

/** The host's main action: its session in the program of its type, once at a time per host. */
export async function connectHost(c: Connection): Promise<void> {
  if (connecting.has(c.id)) return;
  connecting.add(c.id);
  try {
    const exp = expiryOf(c.expireAt, new Date());
    if (exp.level === 'expired' && !(await askConfirm(`远程「${c.name}」已到期（${exp.text}），仍要连接吗？`))) return;
    const answer = await call<string>('Connect', c.id);
    showToast(answer || '已启动');
  } catch (err) {
    const text = errorText(err);
    const offer = text.includes(NO_XSHELL) && opensInTerminal(c);
    showError(text, TOAST_MS, offer ? { label: '在终端中打开', run: () => void openInTerminal(c) } : null);
  } finally {
    connecting.delete(c.id);
  }
}

interface ConnectOne {
  id: number;
  name: string;
  ok: boolean;
  message: string;
}

/** Opens every host of the group; the first failure is named in the closing message. */
export async function openGroup(group: string, inTerminal: boolean): Promise<void> {
  const n = state.connections.filter((c) => groupOf(c) === group).length;
  if (n === 0) {
    showToast(`分组「${group}」中没有远程`);
    return;
  }
  const ask = groupConfirmText(group, n);
  if (ask && !(await askConfirm(ask))) return;
  let firstFailure: ConnectOne | null = null;
  const off = on('remote:connect-one', (one: ConnectOne) => {
    if (one && one.ok === false && !firstFailure) firstFailure = one;
  });
  try {
    const answer = await call<string>('ConnectGroup', group, inTerminal);
    const failed = firstFailure as ConnectOne | null;
    if (failed) showError(`${answer}（${failed.name}：${failed.message}）`);
    else showToast(answer);
  } catch (err) {
    showError(errorText(err));
  } finally {
    off();
  }
}
