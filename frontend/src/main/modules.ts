// The seven data modules: their group kind, list in the page state, list method and label.

export const MODULE_KINDS = ['remote', 'database', 'commands', 'notes', 'gallery', 'bookmarks', 'passwords'] as const;
export type ModuleKind = (typeof MODULE_KINDS)[number];

export const LIST_KEYS = {
  remote: 'connections',
  database: 'databases',
  commands: 'favorites',
  notes: 'notes',
  gallery: 'gallery',
  bookmarks: 'bookmarks',
  passwords: 'passwords',
} as const satisfies Record<ModuleKind, string>;

export const LIST_METHODS: Record<ModuleKind, string> = {
  remote: 'ListConnections',
  database: 'ListDatabases',
  commands: 'ListFavorites',
  notes: 'ListNotes',
  gallery: 'ListGalleryImages',
  bookmarks: 'ListBookmarks',
  passwords: 'ListWebPasswords',
};

/** Labels of the backup dialogs; the launcher has a backup of its own. */
export const MODULE_LABELS: Record<ModuleKind | 'launcher', string> = {
  remote: '远程',
  database: '数据库',
  commands: '命令',
  notes: '记事本',
  gallery: '图库',
  bookmarks: '书签',
  passwords: '密码',
  launcher: '启动器',
};

/** What one record of a module is called in questions such as "确认删除远程「web-09」？". */
export const RECORD_NOUNS: Record<ModuleKind, string> = {
  remote: '远程',
  database: '数据库',
  commands: '命令',
  notes: '记事本',
  gallery: '图片',
  bookmarks: '书签',
  passwords: '密码',
};

export function isModuleKind(id: string): id is ModuleKind {
  return (MODULE_KINDS as readonly string[]).includes(id);
}

/** The group kind of a view: its own id for the data modules, "remote" for every other. */
export function groupKindOf(view: string): ModuleKind {
  return isModuleKind(view) ? view : 'remote';
}
