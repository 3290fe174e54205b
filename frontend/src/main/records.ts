// Records as the back end hands them over (JSON keys of the store's record types).

export interface Connection {
  id: number;
  name: string;
  type: string;
  host: string;
  port: number;
  username: string;
  /** Only in a record read whole (GetConnection); the list leaves it out. */
  password?: string;
  /** In list entries: whether a password is saved. */
  hasPassword?: boolean;
  groupName: string;
  remark: string;
  commands: string;
  expireAt: string;
  rdpMode: string;
  rdpWidth: number;
  rdpHeight: number;
  rdpColor: number;
  rdpClipboard: boolean;
  rdpDrives: boolean;
  rdpPrinters: boolean;
  rdpSmartCards: boolean;
  rdpAudio: number;
  rdpMic: boolean;
  sort: number;
  updatedAt: string;
  /** The `Host` alias of a host imported from the user's ssh configuration; absent otherwise. */
  sshAlias?: string;
}

export interface Favorite {
  id: number;
  name: string;
  content: string;
  groupName: string;
  remark: string;
  updatedAt: string;
}

export interface Note {
  id: number;
  name: string;
  content: string;
  groupName: string;
  color: string;
  remark: string;
  updatedAt: string;
}

export interface GalleryImage {
  id: number;
  name: string;
  groupName: string;
  remark: string;
  mime: string;
  thumb: string;
  data?: string;
  updatedAt: string;
}

export interface Bookmark {
  id: number;
  title: string;
  url: string;
  groupName: string;
  remark: string;
  updatedAt: string;
}

export interface WebPassword {
  id: number;
  title: string;
  url: string;
  username: string;
  password: string;
  groupName: string;
  remark: string;
  updatedAt: string;
}

export interface DatabaseProfile {
  id: number;
  name: string;
  engine: string;
  host: string;
  port: number;
  username: string;
  password: string;
  dbName: string;
  serverVersion: string;
  groupName: string;
  remark: string;
  updatedAt: string;
  /** Changes refused; left out when false. */
  readOnly?: boolean;
  /** SQLite: a missing file is created instead of being an error; left out when false. */
  createIfMissing?: boolean;
  /** The saved SSH host every call goes through (host and port as that host sees them); left out when none. */
  tunnelHostId?: number;
}

export interface PingResult {
  id: number;
  online: boolean;
  latencyMs: number;
  message: string;
}

export interface SystemTool {
  id: string;
  title: string;
  group: string;
  [key: string]: unknown;
}

export interface Settings {
  xshellPath: string;
  masterPassword: string;
  theme: string;
  hasAppPassword: boolean;
  appPassword: string;
  clearAppPassword: boolean;
  lockMinimizeTray: boolean;
  lockIdleMinutes: number;
  rdpLaunchMode: string;
  /** The terminal emulator for "在终端中打开"; absent means detect. */
  terminalProgram?: string;
}
