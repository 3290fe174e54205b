// Page state of the main window, kept in memory.
import { reactive } from 'vue';
import { VERSION_PLACEHOLDER, type VersionLabel } from '../version';
import type { ModuleKind } from './modules';
import type {
  Bookmark,
  Connection,
  DatabaseProfile,
  Favorite,
  GalleryImage,
  Note,
  PingResult,
  SystemTool,
  WebPassword,
} from './records';
import { normalizeView, type ViewId } from './views';

/** One host's reachability: a result, or "checking" while a check runs. */
export type Reach = PingResult | 'checking';

export const state = reactive({
  view: 'remote' as ViewId,
  sidebarHidden: false,
  locked: false,
  version: { text: VERSION_PLACEHOLDER, title: '' } as VersionLabel,

  connections: [] as Connection[],
  databases: [] as DatabaseProfile[],
  favorites: [] as Favorite[],
  notes: [] as Note[],
  gallery: [] as GalleryImage[],
  bookmarks: [] as Bookmark[],
  passwords: [] as WebPassword[],
  /** The modules whose list has arrived: before that an empty list is not yet "no records". */
  loaded: {} as Partial<Record<ModuleKind, boolean>>,
  /** Record counts of the start-up answer, which the sidebar shows until each list arrives. */
  startCounts: {} as Partial<Record<ModuleKind, number>>,
  /** Set once the command list was loaded; start-up loads again when it stays unset. */
  commandsLoaded: false,
  sysTools: null as SystemTool[] | null,

  selected: {} as Partial<Record<ModuleKind, number>>,
  search: {} as Partial<Record<ModuleKind, string>>,
  typeFilter: '',
  colorFilter: '',
  groupFilter: '',
  featureGroups: ['默认'] as string[],
  galleryMode: 'grid' as 'grid' | 'list',
  online: {} as Record<number, Reach>,
  dbOnline: {} as Record<number, PingResult>,
  /** The database workspace covers the profile list; its title replaces the view's. */
  dbWorkspaceOpen: false,
  dbWorkspaceTitle: '',
  /** Rows passing the current filters, for the top bar; null hides the count. */
  rowCount: null as number | null,

  hasAppPassword: false,
  lockMinimizeTray: false,
  /** Whether a tray host holds the program's item: without one there is no "hide to tray". */
  trayItem: false,
  lockIdleMinutes: 0,

  collapsed: {} as Record<string, Record<string, boolean>>,
  dbPath: '',
  dbSizeLabel: '',
  reachHint: '',
});

export function selectView(id: unknown): void {
  const next = normalizeView(id);
  if (next !== state.view) {
    state.groupFilter = '';
    state.dbWorkspaceOpen = false;
    state.rowCount = null;
  }
  state.view = next;
}
