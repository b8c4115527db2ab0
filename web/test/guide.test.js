// @vitest-environment jsdom
import { describe, it, expect } from 'vitest';
import fc from 'fast-check';
import { renderGuideMarkdown } from '../src/lib/guideMarkdown.js';
import { enhanceGuideTables } from '../src/lib/guideTables.js';
import { sanitizeGuideHtml } from '../src/lib/guideHtml.js';

function dom(html) {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('renderGuideMarkdown', () => {
  it.each([
    ['two-cell table', '| A | B |\n|---|---|\n| 1 | 2 |', '<div class="bib-table-wrap"><table class="scroll-rank-table is-sortable"><thead><tr><th class="sort-num">A</th><th class="sort-text">B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table></div>'],
    ['table lines without separator', '| A | B |\n| 1 | 2 |', '<p>| A | B |<br>| 1 | 2 |</p>'],
    ['header and separator only', '| A | B |\n|---|---|', '<p>| A | B |<br>|---|---|</p>'],
    ['list', '- uno\n- dos', '<ul><li>uno</li><li>dos</li></ul>'],
    ['bullet list', '• uno\n  • dos', '<ul><li>uno</li><li>dos</li></ul>'],
    ['ordered list', '1. uno\n2. dos', '<ol><li>uno</li><li>dos</li></ol>'],
    ['list with a plain line', '- uno\ntexto\n- dos', '<p>- uno<br>texto<br>- dos</p>'],
    ['strong before emphasis', '**a*b** y *c*', '<p><strong>a*b</strong> y <em>c</em></p>'],
    ['tags never cross', '*a **b* c**', '<p>*a <strong>b<em> c</em></strong></p>'.replace('<em> c</em>', '* c')],
    ['angle brackets are text', '<script>alert(1)</script> & "q"', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; "q"</p>'],
    ['image with title', '![Rex](https://cdn.example/rex.png "Un rex")', '<figure class="bib-fig"><img src="https://cdn.example/rex.png" alt="Rex" loading="lazy"><figcaption>Un rex</figcaption></figure>'],
    ['image with a following line', '![Rex](https://cdn.example/rex.png "Un rex")\n**Pie**', '<figure class="bib-fig"><img src="https://cdn.example/rex.png" alt="Rex" loading="lazy"><figcaption><strong>Pie</strong></figcaption></figure>'],
    ['image of another scheme stays text', '![x](javascript:alert(1))', '<p>![x](javascript:alert(1))</p>'],
    ['headings', '# Uno\n\n## Dos\n\n### Tres', '<h1>Uno</h1><h2>Dos</h2><h3>Tres</h3>'],
    ['paragraphs and CRLF', 'a\r\nb\r\n\r\n\r\nc', '<p>a<br>b</p><p>c</p>'],
    ['empty', '', ''],
  ])('%s', (_, text, html) => {
    expect(renderGuideMarkdown(text)).toBe(html);
  });

  it('a tier ranking table marks its rows and shows tier badges', () => {
    const md = '| # | Tier | Mutación | Dieta | Nota |\n|---|---|---|---|---|\n| 1 | s | Hemo | x | y |\n| 2 | Z | Hemo | x | y |';
    const root = dom(renderGuideMarkdown(md));
    expect(root.querySelector('.scroll-rank-wrap table.is-rank')).not.toBeNull();
    const [first, second] = root.querySelectorAll('tbody tr');
    expect(first.className).toBe('is-tier-s');
    expect(first.querySelector('.scroll-tier').textContent).toBe('s');
    expect(second.className).toBe('');
    expect([...root.querySelectorAll('th')].map((th) => th.className)).toEqual(['sort-num', 'sort-tier', 'sort-text', 'sort-text', 'sort-text']);
  });
});

function tableOf(rows, header = '| N | Tier | Mut | D | E |') {
  return header + '\n|---|---|---|---|---|\n' + rows.map((r) => `| ${r.join(' | ')} |`).join('\n');
}

describe('enhanceGuideTables', () => {
  const column = (root, i) => [...root.querySelectorAll('tbody tr')].map((r) => r.cells[i].textContent);

  it('sorts tiers S, A, B, C then others, and numbers with a decimal comma', () => {
    const root = dom(renderGuideMarkdown(tableOf([['3', 'C', 'm', 'd', 'e'], ['1,5', 'x', 'm', 'd', 'e'], ['10', 'S', 'm', 'd', 'e'], ['2', 'a', 'm', 'd', 'e'], ['1', 'B', 'm', 'd', 'e']])));
    enhanceGuideTables(root, 'Filtrar', 'Clic');
    const [num, tier] = root.querySelectorAll('th');
    tier.click();
    expect(column(root, 1)).toEqual(['S', 'a', 'B', 'C', 'x']);
    expect(tier.classList.contains('is-asc')).toBe(true);
    tier.click();
    expect(column(root, 1)).toEqual(['x', 'C', 'B', 'a', 'S']);
    num.click();
    expect(column(root, 0)).toEqual(['1', '1,5', '2', '3', '10']);
    expect(tier.classList.contains('is-asc') || tier.classList.contains('is-desc')).toBe(false);
  });

  it('adds a filter bar from 6 rows, once, and repeated runs add no listeners', () => {
    const five = Array.from({ length: 5 }, (_, i) => [String(i), 'A', 'm', 'd', 'e']);
    const six = [...five, ['9', 'B', 'raptor', 'd', 'e']];
    const root = dom(renderGuideMarkdown(tableOf(five)) + renderGuideMarkdown(tableOf(six)));
    enhanceGuideTables(root, 'Filtrar', 'Clic');
    enhanceGuideTables(root, 'Filter', 'Click');
    const bars = root.querySelectorAll('.bib-table-tools');
    expect(bars).toHaveLength(1);
    const input = bars[0].querySelector('input');
    expect(input.placeholder).toBe('Filter');
    input.value = ' RAPTOR ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const rows = [...root.querySelectorAll('table')[1].tBodies[0].rows];
    expect(rows.filter((r) => !r.hidden).map((r) => r.cells[0].textContent)).toEqual(['9']);
    // One click sorts once (a second listener would sort back).
    const th = root.querySelectorAll('table')[1].querySelector('th');
    th.click();
    expect(th.classList.contains('is-asc')).toBe(true);
  });
});

describe('sanitizeGuideHtml', () => {
  it.each([
    ['script', '<p>ok</p><script>alert(1)</script>', 'script'],
    ['handler', '<img src="https://x.example/a.png" onerror="alert(1)">', '[onerror]'],
    ['script address', '<a href="javascript:alert(1)">x</a>', 'a[href]'],
    ['svg', '<svg><script>alert(1)</script><circle onload="x()"/></svg>', 'svg, circle, script'],
    ['style element', '<style>body{display:none}</style><p>ok</p>', 'style'],
    ['style attribute', '<div style="position:fixed;inset:0">overlay</div>', '[style]'],
    ['iframe', '<iframe src="https://evil.example"></iframe>', 'iframe'],
    ['form', '<form action="https://evil.example"><input name="p"><button>go</button></form>', 'form, input, button'],
    ['data address', '<img src="data:image/svg+xml;base64,PHN2Zz4=">', 'img[src]'],
    ['plain http', '<a href="http://evil.example">x</a>', 'a[href]'],
    ['object', '<object data="https://evil.example/x.swf"></object><embed src="https://e.example/x">', 'object, embed'],
    ['meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example">', 'meta'],
  ])('%s leaves nothing executable', (_, html, selector) => {
    const root = dom(sanitizeGuideHtml(html));
    expect(root.querySelector(selector)).toBeNull();
    for (const el of root.querySelectorAll('*')) {
      for (const attr of el.attributes) expect(attr.name.startsWith('on')).toBe(false);
    }
  });

  it.each([
    ['a site path becomes the platform address', '<a href="/guias/rex">r</a>', 'https://platform.example/guias/rex'],
    ['a picture on a site path too', '<img src="/img/rex.png">', 'https://platform.example/img/rex.png'],
    ['another host through "//" stays out', '<a href="//evil.example/x">r</a>', null],
    ['a bare relative path stays out', '<a href="guias/rex">r</a>', null],
  ])('%s', (_, html, address) => {
    const el = dom(sanitizeGuideHtml(html)).querySelector('a, img');
    expect(el.getAttribute(el.tagName === 'A' ? 'href' : 'src')).toBe(address);
  });

  it('keeps the guide markup', () => {
    const html = '<h2>T</h2><table class="x"><tbody><tr><td colspan="2"><span class="scroll-tier" data-tier="S">S</span></td></tr></tbody></table><a href="https://platform.example/g" title="g">g</a><img src="https://cdn.example/a.png" alt="a" loading="lazy">';
    expect(sanitizeGuideHtml(html)).toBe(html);
  });
});

describe('properties', () => {
  const pieces = fc.constantFrom('|', '-', '---', '*', '**', '#', '# ', '\n', '\n\n', ' ', '![a](https://x.example/p.png "t")', '<b>', '&', '"', '1.', '• ', 'S', 'Tier', 'Mut', ':', '\r', '\u00a0', 'texto');
  const markdown = fc.array(fc.oneof(pieces, fc.string()), { maxLength: 40 }).map((a) => a.join(''));

  it('renderGuideMarkdown never throws, is stable under DOMPurify and keeps the words', () => {
    fc.assert(
      fc.property(markdown, (text) => {
        const html = renderGuideMarkdown(text);
        expect(sanitizeGuideHtml(html)).toBe(html);
        const shown = dom(html).textContent;
        // Words survive (list numbers and picture addresses are markup, not text).
        for (const word of text.replace(/!\[[^\]]*\]\([^)]*\)/g, ' ').match(/[A-Za-z]{2,}/g) ?? []) {
          expect(shown).toContain(word);
        }
      }),
      { numRuns: Number(process.env.GUIDE_FUZZ_RUNS ?? 200) },
    );
  }, 60_000);
});
