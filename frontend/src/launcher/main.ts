// Entry of the launcher window.
import { createApp } from 'vue';
import '../styles/themes.css';
import '../styles/base.css';
import '../styles/launcher.css';
import { call, on, ready } from '../bridge';
import { watchShellReload } from '../shell';
import { applyTheme, resetZoom } from '../theme';
import LauncherApp from './LauncherApp.vue';
import { checkRevision, reload, saveBounds } from './page';

const REVISION_CHECK_MS = 5000;
const BOUNDS_SAVE_MS = 30000;

async function start(): Promise<void> {
  const root = document.documentElement;
  call<unknown>('GetTheme')
    .then((theme) => applyTheme(root, theme))
    .catch(() => undefined);
  resetZoom(root);
  createApp(LauncherApp).mount('#app');
  on('launcher:changed', () => void reload(true));
  watchShellReload();
  window.addEventListener('focus', () => void reload(false));
  window.addEventListener('beforeunload', () => void saveBounds());
  setInterval(() => void checkRevision(), REVISION_CHECK_MS);
  setInterval(() => void saveBounds(), BOUNDS_SAVE_MS);
  await ready(10000, 40).catch(() => undefined);
  await reload(true);
}

void start();
