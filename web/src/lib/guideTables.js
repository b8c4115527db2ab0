// Sorting and filtering of the rendered guide tables. The listeners are delegated to the article
// and installed once, so running this again after new content or a language change adds none.

const TIER_RANK = { S: 0, A: 1, B: 2, C: 3 };
const FILTER_MIN_ROWS = 6;
const installed = new WeakSet();
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

const textOf = (cell) => (cell?.textContent ?? '').replace(/\s+/g, ' ').trim();

function sortKind(th) {
  for (const kind of ['num', 'tier', 'text']) if (th.classList.contains('sort-' + kind)) return kind;
  return null;
}

export function sortKey(kind, cell) {
  if (kind === 'tier') {
    const badge = cell?.querySelector?.('.scroll-tier');
    const letter = (badge ? badge.getAttribute('data-tier') ?? badge.textContent : textOf(cell)).trim().toUpperCase();
    return TIER_RANK[letter] ?? 99;
  }
  if (kind === 'num') {
    const n = Number(textOf(cell).replace(',', '.'));
    return Number.isFinite(n) && textOf(cell) !== '' ? n : 0;
  }
  return textOf(cell).toLowerCase();
}

export function compareKeys(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(String(a), String(b));
}

function sortBy(th) {
  const kind = sortKind(th);
  const table = th.closest('table');
  const body = table?.tBodies?.[0];
  if (!kind || !body) return;
  const column = Array.prototype.indexOf.call(th.parentElement.children, th);
  const ascending = !th.classList.contains('is-asc');
  for (const other of table.querySelectorAll('th')) other.classList.remove('is-asc', 'is-desc');
  th.classList.add(ascending ? 'is-asc' : 'is-desc');
  const rows = Array.from(body.rows).map((row, index) => ({ row, index, key: sortKey(kind, row.cells[column]) }));
  rows.sort((x, y) => {
    const c = compareKeys(x.key, y.key);
    return (ascending ? c : -c) || x.index - y.index;
  });
  for (const { row } of rows) body.appendChild(row);
}

function filterRows(input) {
  const wrap = input.closest('.bib-table-wrap, .scroll-rank-wrap');
  const body = wrap?.querySelector('table')?.tBodies?.[0];
  if (!body) return;
  const query = input.value.trim().toLowerCase();
  for (const row of body.rows) {
    row.hidden = query !== '' && !row.textContent.toLowerCase().includes(query);
  }
}

function onClick(event) {
  const th = event.target?.closest?.('th');
  if (th && sortKind(th)) sortBy(th);
}

function onInput(event) {
  const input = event.target;
  if (input?.matches?.('.bib-table-tools input')) filterRows(input);
}

export function enhanceGuideTables(article, placeholder, hint) {
  if (!article) return;
  if (!installed.has(article)) {
    installed.add(article);
    article.addEventListener('click', onClick);
    article.addEventListener('input', onInput);
  }
  for (const wrap of article.querySelectorAll('.bib-table-wrap, .scroll-rank-wrap')) {
    const body = wrap.querySelector('table')?.tBodies?.[0];
    let tools = wrap.querySelector(':scope > .bib-table-tools');
    if (!tools) {
      if (!body || body.rows.length < FILTER_MIN_ROWS) continue;
      const doc = article.ownerDocument;
      tools = doc.createElement('div');
      tools.className = 'bib-table-tools';
      const input = doc.createElement('input');
      input.type = 'search';
      const note = doc.createElement('span');
      note.className = 'bib-table-hint';
      tools.append(input, note);
      wrap.prepend(tools);
    }
    tools.querySelector('input').placeholder = placeholder;
    tools.querySelector('.bib-table-hint').textContent = hint;
  }
}
