// Rules of the notes and pictures pages that need no page.
import { describe, expect, it } from 'vitest';
import { fitWithin, galleryRefusal, noteImageRefusal, uploadSummary } from '../src/main/images';
import { mostUsedColor, newNoteColor, noteColor } from '../src/main/notes';
import type { Note } from '../src/main/records';

const MB = 1024 * 1024;

describe('pictures', () => {
  it.each([
    [{ type: 'image/bmp', size: 10 }, '请选择 PNG / JPG / GIF / WebP 图片', '仅支持 PNG / JPG / GIF / WebP'],
    [{ type: 'image/svg+xml', size: 10 }, '请选择 PNG / JPG / GIF / WebP 图片', '仅支持 PNG / JPG / GIF / WebP'],
    [{ type: 'image/png', size: 9 * MB }, '图片过大（上限 8MB）', ''],
    [{ type: 'image/webp', size: 8 * MB }, '', ''],
    [{ type: 'image/jpeg', size: 13 * MB }, '图片过大（上限 8MB）', '单张不超过 12MB'],
  ])('%j', (file, note, gallery) => {
    expect(noteImageRefusal(file)).toBe(note);
    expect(galleryRefusal(file)).toBe(gallery);
  });

  it('scales the longer side down and never up', () => {
    expect(fitWithin(4000, 3000, 1600)).toEqual([1600, 1200]);
    expect(fitWithin(900, 3600, 1600)).toEqual([400, 1600]);
    expect(fitWithin(800, 600, 1600)).toEqual([800, 600]);
    expect(fitWithin(10000, 1, 280)).toEqual([280, 1]);
  });
});

describe('upload message', () => {
  it('names every file left out with its reason, and what was saved', () => {
    expect(uploadSummary(6, [])).toBe('已上传 6 张');
    expect(uploadSummary(5, [{ name: 'bad.png', reason: '无法读取图片' }])).toBe('已上传 5 张；1 个文件未上传：bad.png（无法读取图片）');
    expect(
      uploadSummary(0, [
        { name: 'a.bmp', reason: '仅支持 PNG / JPG / GIF / WebP' },
        { name: 'b.png', reason: '单张不超过 12MB' },
      ]),
    ).toBe('未上传任何图片；2 个文件未上传：a.bmp（仅支持 PNG / JPG / GIF / WebP）、b.png（单张不超过 12MB）');
  });
});

describe('note colours', () => {
  const note = (groupName: string, color: string) => ({ groupName, color }) as Note;
  it('takes the colour filter, else the colour most used in the group, else gray', () => {
    const notes = [note('a', 'red'), note('a', 'blue'), note('a', 'blue'), note('b', 'teal')];
    expect(newNoteColor('green', 'a', notes)).toBe('green');
    expect(newNoteColor('', 'a', notes)).toBe('blue');
    expect(newNoteColor('', 'empty', notes)).toBe('gray');
    expect(mostUsedColor([note('a', 'pink'), note('a', 'gray'), note('a', 'red')])).toBe('gray');
  });

  it('counts an unknown colour as gray', () => {
    expect(noteColor('pink')).toBe('gray');
    expect(noteColor('teal')).toBe('teal');
  });
});
