// How the build version is shown in the version chip.

export const VERSION_PLACEHOLDER = '--.--.--';

export interface VersionLabel {
  text: string;
  title: string;
}

export function formatVersion(answer: string | null | undefined): VersionLabel {
  const raw = answer ?? '';
  if (raw.trim() === '' || raw.trim() === 'dev') return { text: 'dev', title: '开发版' };
  let text = raw.startsWith('V') && raw.length > 1 ? raw.slice(1) : raw;
  if (/^\d{6}$/.test(text)) text = `${text.slice(0, 2)}.${text.slice(2, 4)}.${text.slice(4)}`;
  return { text, title: '构建 ' + raw };
}
