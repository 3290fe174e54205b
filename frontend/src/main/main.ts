// Entry of the main window.
import { createApp } from 'vue';
import '../styles/themes.css';
import '../styles/base.css';
import '../styles/main.css';
import { call, on, ready } from '../bridge';
import { applyTheme, resetZoom } from '../theme';
import { showError } from '../toast';
import { formatVersion } from '../version';
import App from './App.vue';
import { loadAll, onDbReady } from './data';
import { loadSidebarHidden } from './sidebar';
import { startPage } from './startup';
import { selectView, state } from './state';

function storage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

on('app:db-ready', onDbReady);
state.sidebarHidden = loadSidebarHidden(storage());
selectView('remote');

createApp(App).mount('#app');

const root = document.documentElement;
void startPage({
  bridge: { call, ready },
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => Date.now(),
  showVersion: (answer) => {
    state.version = formatVersion(answer);
  },
  applyTheme: (theme) => applyTheme(root, theme),
  resetZoom: () => resetZoom(root),
  showLock: () => {
    state.locked = true;
  },
  hideLock: () => {
    state.locked = false;
  },
  loadAll,
  showError,
});
