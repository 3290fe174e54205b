// Entry of the launcher window.
import { createApp, h, ref } from 'vue';
import '../styles/themes.css';
import '../styles/base.css';
import '../styles/launcher.css';
import { call, ready } from '../bridge';
import { errorText, showError } from '../toast';
import LauncherApp from './LauncherApp.vue';

const mode = ref('');

createApp({ render: () => h(LauncherApp, { mode: mode.value }) }).mount('#app');

async function start(): Promise<void> {
  try {
    await ready();
    mode.value = String((await call<unknown>('AppMode')) ?? '');
  } catch (err) {
    showError(errorText(err));
  }
}

void start();
