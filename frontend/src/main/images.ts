// Pictures made in the page: checks, scaling and encoding for notes and the gallery.

export const MB = 1024 * 1024;
export const MAX_DATA_URL = 2.5 * MB;
export const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

export class PictureError extends Error {}

export function isPicture(file: Pick<File, 'type'>): boolean {
  return PICTURE_TYPES.includes(file.type);
}

/** The refusal of a picture for a note before it is read, or "" when it may go in. */
export function noteImageRefusal(file: Pick<File, 'type' | 'size'>): string {
  if (!isPicture(file)) return '请选择 PNG / JPG / GIF / WebP 图片';
  if (file.size > 8 * MB) return '图片过大（上限 8MB）';
  return '';
}

export function galleryRefusal(file: Pick<File, 'type' | 'size'>): string {
  if (!isPicture(file)) return '仅支持 PNG / JPG / GIF / WebP';
  if (file.size > 12 * MB) return '单张不超过 12MB';
  return '';
}

/** Width and height with the longer side at most `max`. */
export function fitWithin(w: number, h: number, max: number): [number, number] {
  const longer = Math.max(w, h);
  if (longer <= max) return [w, h];
  const k = max / longer;
  return [Math.max(1, Math.round(w * k)), Math.max(1, Math.round(h * k))];
}

async function decode(file: Blob): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file);
  } catch {
    throw new PictureError('无法读取图片');
  }
}

function encode(bitmap: ImageBitmap, max: number, type: 'image/png' | 'image/jpeg', quality?: number): string {
  const [w, h] = fitWithin(bitmap.width, bitmap.height, max);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new PictureError('无法读取图片');
  if (type === 'image/jpeg') {
    // JPEG has no transparency: put transparent areas on white instead of black.
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, w, h);
  }
  ctx.drawImage(bitmap, 0, 0, w, h);
  return canvas.toDataURL(type, quality);
}

/** A picture for a note: scaled to 1600 px, PNG or JPEG 0.85, redone as JPEG 0.72 when too long. */
export async function noteImageDataURL(file: File): Promise<string> {
  const refusal = noteImageRefusal(file);
  if (refusal) throw new PictureError(refusal);
  const bitmap = await decode(file);
  try {
    let url = file.type === 'image/jpeg' ? encode(bitmap, 1600, 'image/jpeg', 0.85) : encode(bitmap, 1600, 'image/png');
    if (url.length > MAX_DATA_URL) url = encode(bitmap, 1600, 'image/jpeg', 0.72);
    if (url.length > MAX_DATA_URL) throw new PictureError('图片压缩后仍过大，请换更小的图');
    return url;
  } finally {
    bitmap.close();
  }
}

export interface GalleryPicture {
  data: string;
  thumb: string;
  mime: string;
}

/** A picture for the gallery with its 280 px thumbnail. */
export async function galleryPicture(file: File): Promise<GalleryPicture> {
  const refusal = galleryRefusal(file);
  if (refusal) throw new PictureError(refusal);
  const bitmap = await decode(file);
  try {
    const keepPng = file.type === 'image/png' || file.type === 'image/gif';
    let data = keepPng ? encode(bitmap, 1600, 'image/png') : encode(bitmap, 1600, 'image/jpeg', 0.85);
    if (data.length > MAX_DATA_URL) data = encode(bitmap, 1400, 'image/jpeg', 0.72);
    if (data.length > MAX_DATA_URL) throw new PictureError('图片压缩后仍过大');
    const thumb = encode(bitmap, 280, 'image/jpeg', 0.78);
    return { data, thumb, mime: data.startsWith('data:image/png') ? 'image/png' : 'image/jpeg' };
  } finally {
    bitmap.close();
  }
}

export function baseName(fileName: string): string {
  return fileName.replace(/\.[^.]*$/, '').trim() || '图片';
}

/** A file of an upload that was not saved, and why. */
export interface UploadFailure {
  name: string;
  reason: string;
}

/** The message after an upload: what was saved, and each file left out by name with its reason. */
export function uploadSummary(saved: number, failed: UploadFailure[]): string {
  const done = saved > 0 ? `已上传 ${saved} 张` : '未上传任何图片';
  if (failed.length === 0) return done;
  return `${done}；${failed.length} 个文件未上传：${failed.map((f) => `${f.name}（${f.reason}）`).join('、')}`;
}
