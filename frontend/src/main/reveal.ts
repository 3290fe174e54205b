// Turns every revealed password field back to hidden (lock screen, settings reload).
import { ref } from 'vue';

export const hideEpoch = ref(0);

export function hideAllPasswords(): void {
  hideEpoch.value++;
}
