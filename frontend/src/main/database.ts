// Rules of the database profiles page: engines and their form defaults, version choices,
// engine change, saving checks, list cells and search.
import { groupOf, matches } from './groups';
import type { Connection, DatabaseProfile, PingResult } from './records';
import { nameError, parsePort, portError } from './validate';

export const ENGINES = [
  { id: 'mysql', label: 'MySQL', port: 3306, user: 'root', dbName: 'mysql' },
  { id: 'mariadb', label: 'MariaDB', port: 3306, user: 'root', dbName: 'mysql' },
  { id: 'postgres', label: 'PostgreSQL', port: 5432, user: 'postgres', dbName: 'postgres' },
  { id: 'redis', label: 'Redis', port: 6379, user: '', dbName: '0' },
  { id: 'sqlserver', label: 'SQL Server', port: 1433, user: 'sa', dbName: 'master' },
  { id: 'mongodb', label: 'MongoDB', port: 27017, user: '', dbName: 'admin' },
  { id: 'sqlite', label: 'SQLite', port: 0, user: '', dbName: '' },
] as const;

export type Engine = (typeof ENGINES)[number];

export const DB_USER_SUGGESTIONS = ['root', 'postgres', 'sa', 'admin'];

export const VERSION_TOOLTIP = '老库请选对应版本以便走兼容连接';

export interface Choice {
  value: string;
  label: string;
}

const MYSQL_VERSIONS: Choice[] = [
  { value: '', label: '自动' },
  { value: '4.0', label: '4.0（老环境 / ODBC）' },
  { value: '5.0+', label: '5.0+' },
];

const SQLSERVER_VERSIONS: Choice[] = [
  { value: '', label: '自动' },
  { value: '2000', label: '2000（ODBC）' },
  { value: '2005', label: '2005（ODBC）' },
  { value: '2008+', label: '2008+' },
];

/** The engine of a profile; an unknown id reads as MySQL, as the store does. */
export function engineOf(id: unknown): Engine {
  const key = String(id ?? '')
    .trim()
    .toLowerCase();
  return ENGINES.find((e) => e.id === key) ?? ENGINES[0];
}

/** Server version choices of an engine; engines without any have none. */
export function versionChoices(engine: string): Choice[] {
  const id = engineOf(engine).id;
  if (id === 'mysql' || id === 'mariadb') return MYSQL_VERSIONS;
  if (id === 'sqlserver') return SQLSERVER_VERSIONS;
  return [];
}

export function isSqlite(engine: string): boolean {
  return engineOf(engine).id === 'sqlite';
}

export interface ProfileFields {
  engine: string;
  port: string;
  username: string;
  dbName: string;
  serverVersion: string;
}

/**
 * The fields after the engine changed to `fields.engine`: port, user and database name that are
 * empty or some engine's default take the new engine's defaults; the version stays when offered.
 */
export function applyEngineChange(fields: ProfileFields): ProfileFields {
  const e = engineOf(fields.engine);
  const next = { ...fields, engine: e.id };
  const port = fields.port.trim();
  if (port === '' || ENGINES.some((o) => String(o.port) === port)) next.port = String(e.port);
  const user = fields.username.trim();
  if (user === '' || ENGINES.some((o) => o.user === user)) next.username = e.user;
  const db = fields.dbName.trim();
  if (db === '' || ENGINES.some((o) => o.dbName === db)) next.dbName = e.dbName;
  if (!versionChoices(e.id).some((c) => c.value === fields.serverVersion)) next.serverVersion = '';
  return next;
}

/** A new profile: MySQL on 3306 as root, database "mysql", automatic version. */
export function newProfile(group: string): DatabaseProfile {
  return {
    id: 0,
    name: '',
    engine: 'mysql',
    host: '',
    port: 3306,
    username: 'root',
    password: '',
    dbName: 'mysql',
    serverVersion: '',
    groupName: group,
    remark: '',
    updatedAt: '',
  };
}

/** Port as saved: the field when it is a port, else the engine's default. */
export function savedDbPort(engine: string, field: string): number {
  return parsePort(field) || engineOf(engine).port;
}

export interface ProfileForm extends ProfileFields {
  id: number;
  name: string;
  host: string;
  password: string;
  groupName: string;
  remark: string;
  readOnly: boolean;
  createIfMissing: boolean;
  /** 0: straight to the database. */
  tunnelHostId: number;
}

/** The record to save, or the message that refuses it. */
export function profileToSave(f: ProfileForm): DatabaseProfile | string {
  const e = engineOf(f.engine);
  const name = f.name.trim();
  if (!name) return '请填写名称';
  if (nameError(name)) return nameError(name);
  const sqlite = e.id === 'sqlite';
  if (!sqlite && portError(f.port)) return portError(f.port);
  if (sqlite && !f.dbName.trim()) return '请填写数据库文件路径';
  if (!sqlite && !f.host.trim()) return '请填写主机';
  return {
    id: f.id,
    name,
    engine: e.id,
    host: sqlite ? '' : f.host.trim(),
    port: sqlite ? 0 : savedDbPort(e.id, f.port),
    username: sqlite ? '' : f.username.trim(),
    password: sqlite ? '' : f.password,
    dbName: f.dbName.trim(),
    serverVersion: versionChoices(e.id).length ? f.serverVersion : '',
    groupName: f.groupName.trim() || '默认',
    remark: f.remark.trim(),
    updatedAt: '',
    ...(f.readOnly ? { readOnly: true } : {}),
    ...(sqlite && f.createIfMissing ? { createIfMissing: true } : {}),
    ...(!sqlite && f.tunnelHostId !== 0 ? { tunnelHostId: f.tunnelHostId } : {}),
  };
}

/** The saved hosts a profile can tunnel through: SSH hosts (SFTP ones are SSH servers too), by name. */
export function tunnelHosts(hosts: Connection[]): Connection[] {
  return hosts.filter((h) => h.type === 'ssh' || h.type === 'sftp').sort((a, b) => a.name.localeCompare(b.name, 'zh'));
}

/** The host column: host:port, or for SQLite the database file or "-". */
export function dbAddress(d: DatabaseProfile): string {
  if (isSqlite(d.engine)) return d.dbName || '-';
  return d.port ? `${d.host}:${d.port}` : d.host;
}

/** A checked profile: a server's reachability, or whether a SQLite file is there (no latency to show). */
export function dbStatusText(reach: PingResult | undefined, engine: string): string {
  if (!reach) return '未检测';
  if (isSqlite(engine)) return reach.online ? '文件可用' : '无文件';
  return reach.online ? `在线 ${reach.latencyMs}ms` : '离线';
}

/** What a check of one profile says in the message line. */
export function dbCheckText(reach: PingResult, engine: string): string {
  if (isSqlite(engine)) return reach.message || dbStatusText(reach, engine);
  return reach.online ? `在线 ${reach.latencyMs}ms` : '离线 / 端口不可达';
}

export function dbMatches(d: DatabaseProfile, group: string, search: string): boolean {
  if (group && groupOf(d) !== group) return false;
  return matches(search, [d.name, d.host, d.engine, engineOf(d.engine).label, d.dbName, d.username, groupOf(d), d.remark]);
}
