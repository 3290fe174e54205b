// Rules of the remote hosts page: types and their defaults, expiry marks, filter, share text.
import { groupOf } from './groups';
import type { Connection, PingResult } from './records';
import { parsePort } from './validate';

export const REMOTE_TYPES = [
  { id: 'rdp', label: 'RDP（Windows 远程桌面）', tag: 'RDP', user: 'Administrator', port: 3389 },
  { id: 'ssh', label: 'SSH（安全远程）', tag: 'SSH', user: 'root', port: 22 },
  { id: 'telnet', label: 'TELNET（明文远程）', tag: 'TELNET', user: 'root', port: 23 },
  { id: 'rlogin', label: 'RLOGIN（远程登录）', tag: 'RLOGIN', user: 'root', port: 513 },
  { id: 'sftp', label: 'SFTP（文件传输）', tag: 'SFTP', user: 'root', port: 22 },
  { id: 'serial', label: 'SERIAL（串口）', tag: 'SERIAL', user: '', port: 0 },
  { id: 'local', label: 'LOCAL（本地终端）', tag: 'LOCAL', user: '', port: 0 },
] as const;

export type RemoteType = (typeof REMOTE_TYPES)[number]['id'];

export const USER_SUGGESTIONS = ['root', 'ubuntu', 'centos', 'admin', 'Administrator', 'ec2-user', 'debian', 'oracle'];

export const RESOLUTIONS = [
  [1600, 900],
  [1920, 1080],
  [1680, 1050],
  [1440, 900],
  [1366, 768],
  [1280, 1024],
  [1280, 720],
  [1024, 768],
] as const;

export function remoteType(id: unknown) {
  return REMOTE_TYPES.find((t) => t.id === id) ?? REMOTE_TYPES[1];
}

/** The serial line a new serial host starts with: the first USB adapter. */
export const SERIAL_DEFAULT = '/dev/ttyUSB0';

export function hasFixedPort(type: string): boolean {
  return type === 'serial' || type === 'local';
}

export function hostPlaceholder(type: string): string {
  if (type === 'serial') return SERIAL_DEFAULT;
  if (type === 'local') return '本地';
  return '主机 / IP';
}

export interface HostFields {
  type: string;
  host: string;
  port: string;
  username: string;
}

/** The fields after the type changed from `from` to `form.type`. */
export function applyTypeChange(form: HostFields, from: string): HostFields {
  const next = { ...form };
  const t = remoteType(next.type);
  const prev = remoteType(from);
  if (t.id === 'serial') {
    if (next.host.trim() === '' || next.host.includes('.')) next.host = SERIAL_DEFAULT;
    next.port = '0';
  } else if (t.id === 'local') {
    if (next.host.trim() === '') next.host = 'localhost';
    next.port = '0';
  } else {
    const port = Number(next.port.trim() || '0');
    const otherDefault = REMOTE_TYPES.some((o) => o.id !== t.id && o.port !== 0 && o.port === port);
    if (!port || otherDefault || prev.port === port) next.port = String(t.port);
  }
  const user = next.username.trim();
  const otherUser = REMOTE_TYPES.some((o) => o.id !== t.id && o.user !== '' && o.user === user);
  if (user === '' || USER_SUGGESTIONS.includes(user) || otherUser) next.username = t.user;
  return next;
}

export type ExpiryLevel = 'none' | 'unreadable' | 'expired' | 'critical' | 'soon' | 'fine';

export interface Expiry {
  text: string;
  level: ExpiryLevel;
}

/** The expiry cell: the date, and how close it is counted from today's midnight. */
export function expiryOf(expireAt: string | undefined, today: Date): Expiry {
  const text = (expireAt ?? '').trim().slice(0, 10);
  if (!text) return { text: '永久', level: 'none' };
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  if (!date || date.getMonth() !== Number(m![2]) - 1 || date.getDate() !== Number(m![3])) {
    return { text: '-', level: 'unreadable' };
  }
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  const days = Math.round((date.getTime() - midnight.getTime()) / 86400000);
  const level = days < 0 ? 'expired' : days <= 3 ? 'critical' : days <= 7 ? 'soon' : 'fine';
  return { text, level };
}

export interface RemoteFilter {
  type: string;
  group: string;
  search: string;
}

// The lower-case texts a search looks in, made once per record: a list change brings new
// records, so every key stroke after it only compares.
const searchKeys = new WeakMap<Connection, string[]>();

function searchKeysOf(c: Connection): string[] {
  let keys = searchKeys.get(c);
  if (!keys) {
    const fields = [c.name, c.host, groupOf(c), c.username, c.remark, c.port, (c.expireAt ?? '').slice(0, 10)];
    keys = fields.map((f) => (f === undefined || f === null ? '' : String(f).toLowerCase()));
    searchKeys.set(c, keys);
  }
  return keys;
}

/** The test of the type, group and search filters, made once for a pass over the hosts. */
export function remoteFilter(f: RemoteFilter): (c: Connection) => boolean {
  const needle = f.search.trim().toLowerCase();
  return (c) =>
    (!f.type || remoteType(c.type).id === f.type) &&
    (!f.group || groupOf(c) === f.group) &&
    (!needle || searchKeysOf(c).some((k) => k.includes(needle)));
}

export function address(c: Pick<Connection, 'host' | 'port'>): string {
  return c.port ? `${c.host}:${c.port}` : c.host;
}

/** Serial lines and local shells have no address a TCP check could reach. */
export function isProbed(type: string): boolean {
  return !hasFixedPort(remoteType(type).id);
}

export function statusText(reach: PingResult | 'checking' | undefined, type = 'ssh'): string {
  if (reach === 'checking') return '检测中';
  if (!reach) return '未检测';
  if (!isProbed(type)) return '—';
  return reach.online ? `在线 ${reach.latencyMs}ms` : '离线';
}

export function shareText(c: Connection): string {
  const lines = [`【远程】${c.name || '未命名'}`, `类型：${remoteType(c.type).tag}`, `地址：${address(c)}`];
  if (c.username) lines.push(`用户：${c.username}`);
  if (c.remark) lines.push(`备注：${c.remark}`);
  const expiry = (c.expireAt ?? '').slice(0, 10);
  if (expiry) lines.push(`到期：${expiry}`);
  lines.push('来自：Pellmor');
  return lines.join('\n');
}

/** A new host: remote desktop on 3389 as Administrator, window 1600 × 900, clipboard only. */
export function newConnection(group: string): Connection {
  return {
    id: 0,
    name: '',
    type: 'rdp',
    host: '',
    port: 3389,
    username: 'Administrator',
    password: '',
    groupName: group,
    remark: '',
    commands: '',
    expireAt: '',
    rdpMode: 'window',
    rdpWidth: 1600,
    rdpHeight: 900,
    rdpColor: 32,
    rdpClipboard: true,
    rdpDrives: false,
    rdpPrinters: false,
    rdpSmartCards: false,
    rdpAudio: 0,
    rdpMic: false,
    sort: 0,
    updatedAt: '',
  };
}

/**
 * Whether a host that opens by its ssh alias still does once saved: the back end drops the alias
 * when host, port or user change, since the record then no longer says what the alias names.
 */
export function keepsSshAlias(
  base: Pick<Connection, 'type' | 'host' | 'port' | 'username' | 'sshAlias'>,
  edited: Pick<Connection, 'type' | 'host' | 'port' | 'username'>,
): boolean {
  if (!base.sshAlias || (edited.type !== 'ssh' && edited.type !== 'sftp')) return false;
  const port = edited.port || remoteType(edited.type).port;
  return edited.host === base.host && port === base.port && edited.username === base.username;
}

/** Port as saved: 0 for serial and local and for an empty field (the type's default), else the field. */
export function savedPort(type: string, field: string): number {
  if (hasFixedPort(type)) return 0;
  return parsePort(field) ?? 0;
}

export function clamp(n: number, lo: number, hi: number, fallback: number): number {
  if (!Number.isFinite(n) || n === 0) return fallback;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}
