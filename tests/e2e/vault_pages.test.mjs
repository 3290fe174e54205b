// The vault pages as a user works with them: notes with unsafe markup, pasted and uploaded pictures,
// and the record list every family shares.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { waitForValue } from './lib/browser.mjs';
import { dialog, expectToast, openMainPage } from './lib/page.mjs';

const UNSAFE =
  '<p onclick="window.__pwned=1">点我</p><script>window.__pwned=2</script>' +
  '<img src="x" onerror="window.__pwned=3"><pre><code>echo ok</code></pre>';

/** Pastes a picture file made in the page (noise, so it does not compress away) into the editor. */
async function pastePicture(page, { type, width, height, bytes }) {
  return page.evaluate(
    async ({ type, width, height, bytes }) => {
      let blob;
      if (bytes) {
        blob = new Blob([new Uint8Array(bytes)], { type });
        blob = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47]), blob], { type });
      } else {
        const canvas = new OffscreenCanvas(width, height);
        const ctx = canvas.getContext('2d');
        const img = ctx.createImageData(width, height);
        for (let i = 0; i < img.data.length; i++) img.data[i] = (i * 2654435761) % 251;
        ctx.putImageData(img, 0, 0);
        blob = await canvas.convertToBlob({ type, quality: 0.97 });
      }
      const dt = new DataTransfer();
      dt.items.add(new File([blob], 'photo', { type }));
      const target = document.querySelector('[data-testid="note-editor"] .tiptap');
      target.focus();
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      return blob.size;
    },
    { type, width, height, bytes },
  );
}

test('a note keeps no script or handler, and pictures follow the size rules', async (t) => {
  const { program, page } = await openMainPage(t);
  const saved = await program.call('SaveNote', { name: '旧记事', content: UNSAFE, groupName: '默认', color: 'blue' });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await page.reload();
  await page.locator('[data-view="notes"]').click();
  const row = page.locator('[data-testid="notes-row"]', { hasText: '旧记事' });
  await row.click();

  const body = page.getByTestId('note-body');
  await body.getByText('点我').click();
  const shown = await body.innerHTML();
  assert.doesNotMatch(shown, /onclick|onerror|<script/i);
  assert.match(shown, /<pre><code>echo ok<\/code><button[^>]*>复制<\/button><\/pre>/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // Saving through the page stores the cleaned content.
  await row.getByRole('button', { name: '编辑' }).click();
  const d = dialog(page, 'note-edit');
  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  const stored = (await program.call('ListNotes')).result.find((n) => n.name === '旧记事').content;
  assert.doesNotMatch(stored, /onclick|onerror|<script|__pwned=2/);
  assert.match(stored, /点我/);

  // A new note: a 9 MB picture is refused, a 5 MB photograph goes in scaled.
  await page.getByTestId('new').click();
  await d.getByTestId('f-title').fill('截图');
  await pastePicture(page, { type: 'image/png', bytes: 9 * 1024 * 1024 });
  assert.equal(await expectToast(page, '图片过大（上限 8MB）'), 'error');

  const size = await pastePicture(page, { type: 'image/jpeg', width: 2600, height: 1950 });
  assert.ok(size > 4 * 1024 * 1024 && size < 8 * 1024 * 1024, `photo of ${size} bytes`);
  await expectToast(page, '图片已粘贴');
  const img = d.locator('[data-testid="note-editor"] img');
  await img.waitFor();
  const { width, src } = await img.evaluate((el) => ({ width: el.naturalWidth, src: el.getAttribute('src') }));
  assert.equal(width, 1600);
  assert.match(src, /^data:image\/jpeg;base64,/);
  assert.ok(src.length <= 2.5 * 1024 * 1024);

  await d.getByTestId('f-save').click();
  await expectToast(page, '已保存');
  const note = (await program.call('ListNotes')).result.find((n) => n.name === '截图');
  assert.match(note.content, /<img src="data:image\/jpeg;base64,/);
  assert.equal(note.color, 'blue', 'a new note takes the colour most used in its group');
});

test('three uploads with one BMP save two; the viewer steps and remembers its zoom', async (t) => {
  const { page } = await openMainPage(t);
  await page.locator('[data-view="gallery"]').click();
  await page.getByText('暂无图片').waitFor();

  const png = Buffer.from(
    await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(320, 200);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#3d6ef5';
      ctx.fillRect(0, 0, 320, 200);
      const blob = await canvas.convertToBlob({ type: 'image/png' });
      return [...new Uint8Array(await blob.arrayBuffer())];
    }),
  );
  await page.getByTestId('upload-input').setInputFiles([
    { name: '蓝色.png', mimeType: 'image/png', buffer: png },
    { name: 'old.bmp', mimeType: 'image/bmp', buffer: Buffer.from('BM0000') },
    { name: '第二张.png', mimeType: 'image/png', buffer: png },
  ]);
  // The bad file is named; the others are kept.
  assert.equal(await expectToast(page, '已上传 2 张；1 个文件未上传：old.bmp（仅支持 PNG / JPG / GIF / WebP）'), 'error');
  await waitForValue(() => page.getByTestId('picture-card').count(), 2);
  assert.deepEqual(await page.locator('[data-testid="picture-card"] figcaption').allTextContents(), ['第二张', '蓝色']);

  await page.getByTestId('picture-card').first().click();
  const caption = page.getByTestId('viewer-caption');
  await waitForValue(async () => (await caption.textContent()).replace(/\s+/g, ' ').trim(), '第二张 · 1/2 · 适应窗口');
  await page.keyboard.press('ArrowLeft');
  await waitForValue(async () => (await caption.textContent()).replace(/\s+/g, ' ').trim(), '蓝色 · 2/2 · 适应窗口');
  await page.keyboard.press('1');
  await waitForValue(() => page.evaluate(() => localStorage.getItem('pm.lightboxZoom')), '1x');
  await waitForValue(
    () => page.getByTestId('viewer-img').evaluate((el) => el.getAttribute('src').slice(0, 22)),
    'data:image/png;base64,',
  );
  await page.keyboard.press('Escape');
  await waitForValue(() => page.getByTestId('viewer').count(), 0);
});

// The four record families share their list page: a form that says what is missing, saving,
// search, and deleting by name from the row menu.
const FAMILIES = [
  { view: 'commands', dialog: 'command-edit', noun: '命令', nameField: 'f-name', missing: '请填写名称和命令内容', list: 'ListFavorites', key: 'name', fill: (d) => d.getByTestId('f-content').fill('uptime') },
  { view: 'bookmarks', dialog: 'bookmark-edit', noun: '书签', nameField: 'f-title', missing: '请填写标题和网址', list: 'ListBookmarks', key: 'title', fill: (d) => d.getByTestId('f-url').fill('https://example.com') },
  { view: 'passwords', dialog: 'password-edit', noun: '密码', nameField: 'f-title', missing: '请填写名称', list: 'ListWebPasswords', key: 'title', fill: (d) => d.getByTestId('f-password').fill('s3cret') },
  { view: 'notes', dialog: 'note-edit', noun: '记事本', nameField: 'f-title', missing: '请填写标题', list: 'ListNotes', key: 'name', fill: (d) => d.getByTestId('note-editor').locator('.tiptap').fill('正文') },
];

test('each record family saves, searches and deletes through its list page', async (t) => {
  const { program, page, problems } = await openMainPage(t);
  for (const f of FAMILIES) {
    await page.locator(`[data-view="${f.view}"]`).click();
    await page.getByTestId('new').click();
    const d = dialog(page, f.dialog);
    await d.getByTestId('f-save').click();
    await expectToast(page, f.missing);
    await d.getByTestId(f.nameField).fill(`甲${f.noun}`);
    await f.fill(d);
    await d.getByTestId('f-save').click();
    await expectToast(page, '已保存');
    await d.waitFor({ state: 'detached' });
    const stored = (await program.call(f.list)).result.find((r) => r[f.key] === `甲${f.noun}`);
    assert.equal(stored?.groupName, '默认', f.view);

    const row = page.locator(`[data-testid="${f.view}-row"]`, { hasText: `甲${f.noun}` });
    await page.getByTestId('search').fill('无此记录');
    await row.waitFor({ state: 'detached' });
    await page.getByTestId('search').fill(`甲${f.noun}`);
    await row.waitFor();
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除' }).click();
    assert.equal((await dialog(page, 'ask').getByTestId('ask-text').textContent()).trim(), `确认删除${f.noun}「甲${f.noun}」？`);
    await page.getByTestId('ask-ok').click();
    await expectToast(page, '已删除');
    await row.waitFor({ state: 'detached' });
    await page.getByTestId('search').fill('');
  }
  assert.deepEqual(problems, []);
});
