// Cleaning of note HTML before it is shown or saved, with DOMPurify and the notes' allow-list.
import DOMPurify, { type Config } from 'dompurify';

export const MAX_IMAGE_SRC = 2.5 * 1024 * 1024;

const FORBID_TAGS = ['script', 'iframe', 'object', 'embed', 'form', 'input', 'textarea', 'style', 'link', 'meta', 'base', 'svg', 'math', 'template'];
const STYLE_KEEP = new Set(['text-align', 'font-weight', 'font-style', 'text-decoration', 'color', 'background-color']);
const IMG_KEEP = new Set(['src', 'alt', 'width', 'height', 'class']);
const IMAGE_SRC = /^(data:image\/(png|jpeg|gif|webp);base64,|https?:\/\/)/i;

const CONFIG: Config = {
  FORBID_TAGS,
  FORBID_ATTR: ['srcdoc'],
  ADD_ATTR: ['target'],
  ALLOW_DATA_ATTR: false,
};

/** Keeps the allowed style properties whose values load nothing. */
export function cleanStyle(style: string): string {
  const out: string[] = [];
  for (const decl of style.split(';')) {
    const i = decl.indexOf(':');
    if (i < 0) continue;
    const prop = decl.slice(0, i).trim().toLowerCase();
    const value = decl.slice(i + 1).trim();
    if (!STYLE_KEEP.has(prop) || !value) continue;
    if (/url\s*\(|expression\s*\(|@import|\\/i.test(value)) continue;
    out.push(`${prop}: ${value}`);
  }
  return out.join('; ');
}

let hooked = false;

function hook(purify: typeof DOMPurify): void {
  if (hooked) return;
  hooked = true;
  purify.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName;
    if (name.startsWith('on') || name === 'srcdoc') {
      data.keepAttr = false;
      return;
    }
    if ((name === 'href' || name === 'src') && /^\s*javascript:/i.test(data.attrValue)) {
      data.keepAttr = false;
      return;
    }
    if (name === 'style') {
      const cleaned = cleanStyle(data.attrValue);
      if (cleaned) data.attrValue = cleaned;
      else data.keepAttr = false;
    }
    if (node.nodeName === 'IMG' && !IMG_KEEP.has(name)) data.keepAttr = false;
  });
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    }
    if (node.nodeName === 'IMG') {
      const src = node.getAttribute('src') ?? '';
      if (!IMAGE_SRC.test(src) || src.length > MAX_IMAGE_SRC) node.remove();
    }
    if (node.nodeName === 'PRE') {
      // A code block keeps only its text.
      const text = node.textContent ?? '';
      const code = node.ownerDocument.createElement('code');
      code.textContent = text;
      node.replaceChildren(code);
      for (const attr of [...node.attributes]) node.removeAttribute(attr.name);
    }
  });
}

export function hasTags(content: string): boolean {
  return /<[a-z!/][^>]*>/i.test(content);
}

/** The note content as safe HTML; a content without tags is text with line breaks. */
export function cleanNoteHtml(content: string): string {
  if (!content) return '';
  if (!hasTags(content)) {
    const div = document.createElement('div');
    div.textContent = content;
    return div.innerHTML.replace(/\r?\n/g, '<br>');
  }
  hook(DOMPurify);
  return DOMPurify.sanitize(content, CONFIG) as string;
}

/** The text of a note without markup, white space collapsed. */
export function plainText(content: string): string {
  if (!content) return '';
  if (!hasTags(content)) return content.replace(/\s+/g, ' ').trim();
  const doc = new DOMParser().parseFromString(content, 'text/html');
  for (const el of doc.querySelectorAll('script,style,template')) el.remove();
  for (const el of doc.querySelectorAll('br,p,div,li,h1,h2,h3,h4,pre,blockquote')) el.append(' ');
  return (doc.body.textContent ?? '').replace(/\s+/g, ' ').trim();
}
