// Page state of the main window, kept in memory.
import { reactive } from 'vue';
import { VERSION_PLACEHOLDER, type VersionLabel } from '../version';
import { normalizeView, type ViewId } from './views';

export const state = reactive({
  view: 'remote' as ViewId,
  sidebarHidden: false,
  locked: false,
  version: { text: VERSION_PLACEHOLDER, title: '' } as VersionLabel,
});

export function selectView(id: unknown): void {
  state.view = normalizeView(id);
}
