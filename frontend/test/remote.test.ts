// Rules of the remote hosts page.
import { describe, expect, it } from 'vitest';
import {
  applyTypeChange,
  expiryOf,
  keepsSshAlias,
  newConnection,
  remoteFilter,
  savedPort,
  shareText,
  statusText,
} from '../src/main/remote';

describe('changing the type', () => {
  it.each([
    // from, to, host, port, user -> host, port, user
    ['rdp', 'ssh', '10.0.0.1', '3389', 'Administrator', '10.0.0.1', '22', 'root'],
    ['ssh', 'rdp', 'h', '2222', 'deploy', 'h', '2222', 'deploy'],
    ['ssh', 'telnet', 'h', '22', 'ubuntu', 'h', '23', 'root'],
    ['ssh', 'rlogin', 'h', '', '', 'h', '513', 'root'],
    ['ssh', 'serial', '10.0.0.1', '22', 'root', '/dev/ttyUSB0', '0', ''],
    ['ssh', 'serial', 'COM3', '22', 'root', 'COM3', '0', ''],
    ['ssh', 'local', '', '22', 'root', 'localhost', '0', ''],
    ['local', 'ssh', 'localhost', '0', '', 'localhost', '22', 'root'],
  ])('%s -> %s', (from, to, host, port, username, wantHost, wantPort, wantUser) => {
    expect(applyTypeChange({ type: to, host, port, username }, from)).toEqual({
      type: to,
      host: wantHost,
      port: wantPort,
      username: wantUser,
    });
  });

  it('saves port 0 for serial and local whatever the field holds, and for an empty field', () => {
    expect(savedPort('serial', '22')).toBe(0);
    expect(savedPort('local', '8080')).toBe(0);
    expect(savedPort('ssh', '')).toBe(0);
    expect(savedPort('telnet', ' 2323 ')).toBe(2323);
  });
});

describe('expiry', () => {
  const today = new Date(2026, 11, 15, 18, 30);
  it.each([
    ['', '永久', 'none'],
    ['2026-12-14', '2026-12-14', 'expired'],
    ['2026-12-15', '2026-12-15', 'critical'],
    ['2026-12-18 00:00:00', '2026-12-18', 'critical'],
    ['2026-12-19', '2026-12-19', 'soon'],
    ['2026-12-22', '2026-12-22', 'soon'],
    ['2026-12-23', '2026-12-23', 'fine'],
    ['2026-02-30', '-', 'unreadable'],
    ['soon', '-', 'unreadable'],
  ])('%j', (value, text, level) => {
    expect(expiryOf(value, today)).toEqual({ text, level });
  });
});

describe('list', () => {
  const c = {
    ...newConnection('生产'),
    id: 7,
    name: 'Web-01',
    type: 'ssh',
    host: '10.1.2.3',
    port: 22,
    username: 'root',
    remark: '主库',
    expireAt: '2027-01-31',
  };

  it('filters by type, group and a search over the listed fields', () => {
    const f = { type: '', group: '', search: '' };
    const passes = (changes: Partial<typeof f>, r = c) => remoteFilter({ ...f, ...changes })(r);
    expect(passes({ type: 'rdp' })).toBe(false);
    expect(passes({ type: 'ssh', group: '生产' })).toBe(true);
    expect(passes({ group: '默认' })).toBe(false);
    for (const s of ['web', '10.1', '主库', '2027-01', '生产', 'ROOT', ' 22 ']) expect(passes({ search: s })).toBe(true);
    for (const s of ['web-02', '10.1.2.3:22', 'root主库']) expect(passes({ search: s })).toBe(false);
    expect(passes({ search: 'secret' }, { ...c, password: 'secret' })).toBe(false);
  });

  it('writes the share text with the optional lines only when set', () => {
    expect(shareText(c)).toBe(
      '【远程】Web-01\n类型：SSH\n地址：10.1.2.3:22\n用户：root\n备注：主库\n到期：2027-01-31\n来自：Pellmor',
    );
    expect(shareText({ ...c, name: '', username: '', remark: '', expireAt: '' })).toBe(
      '【远程】未命名\n类型：SSH\n地址：10.1.2.3:22\n来自：Pellmor',
    );
  });

  it('shows the status of a check', () => {
    expect(statusText(undefined)).toBe('未检测');
    expect(statusText('checking')).toBe('检测中');
    expect(statusText({ id: 1, online: true, latencyMs: 12, message: '' })).toBe('在线 12ms');
    expect(statusText({ id: 1, online: false, latencyMs: 0, message: '' })).toBe('离线');
    // A serial line or a local shell has nothing to probe: not a red "离线".
    for (const type of ['serial', 'local']) {
      expect(statusText({ id: 1, online: false, latencyMs: 0, message: '' }, type)).toBe('—');
      expect(statusText('checking', type)).toBe('检测中');
    }
    expect(statusText({ id: 1, online: false, latencyMs: 0, message: '' }, 'telnet')).toBe('离线');
  });
});

describe('the ssh alias of an imported host', () => {
  const base = { type: 'ssh', host: 'app-1.prod.example.com', port: 22, username: 'deploy', sshAlias: 'app-1' };
  it.each([
    // type, host, port (0 = the type's default), user -> still opens by the alias
    ['ssh', 'app-1.prod.example.com', 22, 'deploy', true],
    ['ssh', 'app-1.prod.example.com', 0, 'deploy', true],
    ['sftp', 'app-1.prod.example.com', 22, 'deploy', true],
    ['ssh', '10.0.0.5', 22, 'deploy', false],
    ['ssh', 'app-1.prod.example.com', 2222, 'deploy', false],
    ['ssh', 'app-1.prod.example.com', 22, 'root', false],
    ['telnet', 'app-1.prod.example.com', 22, 'deploy', false],
  ] as const)('%s %s:%i as %s -> %s', (type, host, port, username, kept) => {
    expect(keepsSshAlias(base, { type, host, port, username })).toBe(kept);
  });
  it('a host entered by hand has none', () => {
    expect(keepsSshAlias({ ...base, sshAlias: undefined }, base)).toBe(false);
  });
});
