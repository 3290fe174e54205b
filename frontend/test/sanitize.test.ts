// @vitest-environment jsdom
// Note HTML cleaning: what survives showing and saving.
import { describe, expect, it } from 'vitest';
import { MAX_IMAGE_SRC, cleanNoteHtml, cleanStyle, plainText } from '../src/main/sanitize';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('cleanNoteHtml', () => {
  it.each([
    ['<p>hi<script>alert(1)</script></p>', '<p>hi</p>'],
    ['<p onclick="x()" onmouseover="y()">hi</p>', '<p>hi</p>'],
    ['<iframe srcdoc="<b>x</b>"></iframe><p>a</p>', '<p>a</p>'],
    ['<svg><circle/></svg><math></math><form><input></form><style>p{}</style>ok', 'ok'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="https://a.example/">x</a>', '<a href="https://a.example/" target="_blank" rel="noopener noreferrer">x</a>'],
    [
      '<p style="color: red; position: fixed; background-color: url(x); text-align: center">t</p>',
      '<p style="color: red; text-align: center">t</p>',
    ],
    ['<p style="position:absolute">t</p>', '<p>t</p>'],
    [`<img src="${PNG}" alt="a" title="t" style="x" class="c" width="10">`, `<img src="${PNG}" alt="a" class="c" width="10">`],
    ['<img src="data:image/svg+xml;base64,PHN2Zz4=">', ''],
    ['<img src="file:///etc/passwd">', ''],
    ['<img src="https://img.example/a.png">', '<img src="https://img.example/a.png">'],
    ['<pre class="x"><code><b>ls</b> &lt;a&gt;</code></pre>', '<pre><code>ls &lt;a&gt;</code></pre>'],
  ])('%s', (input, want) => {
    expect(cleanNoteHtml(input)).toBe(want);
  });

  it('drops a picture longer than the limit', () => {
    const big = 'data:image/png;base64,' + 'A'.repeat(MAX_IMAGE_SRC);
    expect(cleanNoteHtml(`<p>x</p><img src="${big}">`)).toBe('<p>x</p>');
  });

  it('shows a text without tags with line breaks, escaped', () => {
    expect(cleanNoteHtml('a < b\nline 2')).toBe('a &lt; b<br>line 2');
  });
});

describe('helpers', () => {
  it('keeps only safe style properties', () => {
    expect(cleanStyle('font-weight:bold;color:expression(alert(1));text-decoration: underline')).toBe(
      'font-weight: bold; text-decoration: underline',
    );
  });

  it('summarises without markup', () => {
    expect(plainText('<h3>标题</h3><p>第一行<br>第二行</p><script>x</script>')).toBe('标题 第一行 第二行');
    expect(plainText('  plain\n\ttext ')).toBe('plain text');
  });
});
