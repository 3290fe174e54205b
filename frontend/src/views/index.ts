// The page component of each view.
import type { Component } from 'vue';
import type { ViewId } from '../main/views';
import RemoteView from './RemoteView.vue';
import DatabaseView from './DatabaseView.vue';
import CommandsView from './CommandsView.vue';
import NotesView from './NotesView.vue';
import GalleryView from './GalleryView.vue';
import BookmarksView from './BookmarksView.vue';
import PasswordsView from './PasswordsView.vue';
import LauncherView from './LauncherView.vue';
import ToolsView from './ToolsView.vue';

export const VIEW_PAGES: Record<ViewId, Component> = {
  remote: RemoteView,
  database: DatabaseView,
  commands: CommandsView,
  notes: NotesView,
  gallery: GalleryView,
  bookmarks: BookmarksView,
  passwords: PasswordsView,
  launcher: LauncherView,
  tools: ToolsView,
};
