// The views of the main window, in sidebar order.

export const VIEWS = [
  { id: 'remote', title: '远程' },
  { id: 'database', title: '数据库' },
  { id: 'commands', title: '命令' },
  { id: 'notes', title: '记事本' },
  { id: 'gallery', title: '图库' },
  { id: 'bookmarks', title: '书签' },
  { id: 'passwords', title: '密码' },
  { id: 'launcher', title: '启动器' },
  { id: 'tools', title: '工具' },
] as const;

export type ViewId = (typeof VIEWS)[number]['id'];

/** Any id that is not a view means the remote view. */
export function normalizeView(id: unknown): ViewId {
  return VIEWS.some((v) => v.id === id) ? (id as ViewId) : 'remote';
}

export function viewTitle(id: ViewId): string {
  return VIEWS.find((v) => v.id === id)?.title ?? '';
}
