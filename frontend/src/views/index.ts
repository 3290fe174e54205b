// The page component of each view. The remote view is the one the window opens on, so it is in
// the first script; the others are fetched the first time they are shown, which keeps their code
// (and the editors and grids they pull in) out of the script that runs before the first draw.
import { defineAsyncComponent, type Component } from 'vue';
import type { ViewId } from '../main/views';
import RemoteView from './RemoteView.vue';

export const VIEW_PAGES: Record<ViewId, Component> = {
  remote: RemoteView,
  database: defineAsyncComponent(() => import('./DatabaseView.vue')),
  commands: defineAsyncComponent(() => import('./CommandsView.vue')),
  notes: defineAsyncComponent(() => import('./NotesView.vue')),
  gallery: defineAsyncComponent(() => import('./GalleryView.vue')),
  bookmarks: defineAsyncComponent(() => import('./BookmarksView.vue')),
  passwords: defineAsyncComponent(() => import('./PasswordsView.vue')),
  launcher: defineAsyncComponent(() => import('./LauncherView.vue')),
  tools: defineAsyncComponent(() => import('./ToolsView.vue')),
};
