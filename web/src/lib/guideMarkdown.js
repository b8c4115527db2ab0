// The guide pages' light markdown: blocks of tables (with the tier-ranking layout), lists,
// images, headings and paragraphs; inline strong and emphasis. The output is plain, well-nested
// HTML that a sanitiser leaves as it is: every text is escaped, image addresses must be https.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\u00a0': '&nbsp;' };

function escapeText(text) {
  return String(text).replace(/[&<>\u00a0]/g, (c) => ESCAPES[c]);
}

export function escapeAttr(text) {
  return String(text).replace(/[&<>"\u00a0]/g, (c) => ESCAPES[c]);
}

const STRONG = /\*\*(.+?)\*\*/g;
const EMPHASIS = /\*(.+?)\*/g;

// Emphasis is applied inside and outside strong runs separately, so tags never cross.
function emphasise(escaped) {
  return escaped.replace(EMPHASIS, '<em>$1</em>');
}

export function renderInline(text) {
  const escaped = escapeText(text);
  let out = '';
  let last = 0;
  for (const m of escaped.matchAll(STRONG)) {
    out += emphasise(escaped.slice(last, m.index)) + '<strong>' + emphasise(m[1]) + '</strong>';
    last = m.index + m[0].length;
  }
  return out + emphasise(escaped.slice(last));
}

const TABLE_LINE = /\|.+\|/;
const SEPARATOR = /^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?$/;

function isTableLine(line) {
  const t = line.trim();
  return t.includes('|') && (t.startsWith('|') || TABLE_LINE.test(t));
}

const isSeparator = (line) => SEPARATOR.test(line.trim());

function splitCells(line) {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  return t.split('|').map((c) => c.trim());
}

function paragraph(lines) {
  return '<p>' + lines.map(renderInline).join('<br>') + '</p>';
}

const TIER = /^[sabc]$/i;

function renderTable(lines) {
  const rows = lines.filter((l) => !isSeparator(l)).map(splitCells);
  if (rows.length < 2) return paragraph(lines);
  const [header, ...body] = rows;
  const ranking =
    header.length >= 5 && /tier/i.test(header[1] ?? '') && /mut/i.test(header[2] ?? '');
  const kinds = header.map((cell, i) => (i === 0 ? 'num' : /tier/i.test(cell) ? 'tier' : 'text'));
  let html = `<div class="${ranking ? 'scroll-rank-wrap' : 'bib-table-wrap'}">`;
  html += `<table class="scroll-rank-table is-sortable${ranking ? ' is-rank' : ''}"><thead><tr>`;
  html += header.map((cell, i) => `<th class="sort-${kinds[i]}">${renderInline(cell)}</th>`).join('');
  html += '</tr></thead><tbody>';
  for (const row of body) {
    const tier = ranking && TIER.test(row[1] ?? '') ? row[1] : null;
    html += tier ? `<tr class="is-tier-${tier.toLowerCase()}">` : '<tr>';
    html += row
      .map((cell, i) =>
        i === 1 && tier
          ? `<td><span class="scroll-tier" data-tier="${escapeAttr(tier)}">${escapeText(tier)}</span></td>`
          : `<td>${renderInline(cell)}</td>`,
      )
      .join('');
    html += '</tr>';
  }
  return html + '</tbody></table></div>';
}

const BULLET = /^\s*[-•]\s+/;
const NUMBERED = /^\s*\d+\.\s+/;
const IMAGE = /^!\[([^\]]*)\]\(([^\s)]+)(?:\s+"([^"]*)")?\)$/;
const HEADING = /^(#{1,3})\s+([\s\S]*)$/;
const SAFE_IMAGE = /^https:\/\/[^\s"]+$/i;

function renderList(tag, marker, lines) {
  return `<${tag}>` + lines.map((l) => '<li>' + renderInline(l.replace(marker, '')) + '</li>').join('') + `</${tag}>`;
}

function renderBlock(block) {
  const lines = block.split('\n');
  if (lines.length >= 2 && lines.filter(isTableLine).length >= 2 && lines.some(isSeparator)) {
    return renderTable(lines);
  }
  if (lines.every((l) => BULLET.test(l))) return renderList('ul', BULLET, lines);
  if (lines.every((l) => NUMBERED.test(l))) return renderList('ol', NUMBERED, lines);
  const image = IMAGE.exec(lines[0]);
  // Only https pictures: any other address is shown as the text it is.
  if (image && SAFE_IMAGE.test(image[2])) {
    const [, alt, url, title] = image;
    const rest = lines.slice(1);
    let html = `<figure class="bib-fig"><img src="${escapeAttr(url)}" alt="${escapeAttr(alt)}" loading="lazy">`;
    if (rest.length) html += '<figcaption>' + rest.map(renderInline).join('<br>') + '</figcaption>';
    else if (title) html += '<figcaption>' + renderInline(title) + '</figcaption>';
    return html + '</figure>';
  }
  const heading = HEADING.exec(block);
  if (heading) {
    const level = heading[1].length;
    return `<h${level}>${renderInline(heading[2])}</h${level}>`;
  }
  return paragraph(lines);
}

export function renderGuideMarkdown(text) {
  if (typeof text !== 'string' || text === '') return '';
  // Lone carriage returns and NULs would be changed by the HTML parser; settle them here.
  const normal = text.replace(/\r\n?/g, '\n').replace(/\0/g, '');
  return normal
    .split(/\n{2,}/)
    .map((b) => b.trim())
    .filter((b) => b !== '')
    .map(renderBlock)
    .join('');
}
