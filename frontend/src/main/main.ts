// Entry of the main window.
import { createApp, watch } from 'vue';
import '../styles/themes.css';
import '../styles/base.css';
import '../styles/main.css';
import '../styles/pages.css';
import '../styles/database.css';
import '../styles/launcher-page.css';
import '../styles/palette.css';
import { call, firstAnswer, on } from '../bridge';
import { watchShellReload } from '../shell';
import { applyTheme, resetZoom } from '../theme';
import { showError } from '../toast';
import { formatVersion } from '../version';
import App from './App.vue';
import { loadAll, loadStart, onDbReady, readStart, refreshGroups } from './data';
import { openDialog } from './dialog';
import { onWake, watchVisibility } from './health';
import { loadCollapsed, localStore } from './local';
import { lockHooks, showLockScreen, watchActivity } from './lock';
import { applySettings, loadSettings } from './settings';
import { loadSidebarHidden } from './sidebar';
import { startPage } from './startup';
import { selectView, state } from './state';

on('app:db-ready', onDbReady);
on('app:locked', showLockScreen);
on('app:close-request', (info?: { tray?: boolean }) => {
  state.trayItem = info?.tray === true;
  if (!state.locked) openDialog('close');
});
// The back end shows and hides the window itself; the page only takes the focus back.
on('app:show-window', () => window.focus());
on('app:hide-window', () => {});
on('app:wake', () => void onWake());
watchActivity(document);
watchShellReload();
watchVisibility();

lockHooks.reload = async () => {
  await loadSettings();
  await loadAll();
};

state.sidebarHidden = loadSidebarHidden(localStore());
state.collapsed = loadCollapsed();
selectView('remote');
watch(
  () => state.view,
  () => refreshGroups().catch(() => {}),
);

createApp(App).mount('#app');

const root = document.documentElement;
void startPage({
  bridge: { call, firstAnswer },
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
  showVersion: (answer) => {
    state.version = formatVersion(answer);
  },
  applyTheme: (theme) => applyTheme(root, theme),
  resetZoom: () => resetZoom(root),
  showLock: showLockScreen,
  hideLock: () => {
    state.locked = false;
  },
  applySettings,
  loadSettings,
  showStore: (path, sizeLabel) => {
    state.dbPath = path;
    state.dbSizeLabel = sizeLabel;
  },
  showCounts: (counts) => {
    state.startCounts = counts;
  },
  readStart,
  loadStart,
  loadAll,
  commandsLoaded: () => state.commandsLoaded,
  showError,
});
