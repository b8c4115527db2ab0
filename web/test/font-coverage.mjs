// Every character the built pages can show must have a glyph in a font this machine has
// (fontconfig's list: what scripts/setup installs), or the webview draws an empty box.
// Usage: node test/font-coverage.mjs web/dist
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, extname } from 'node:path';

// fontconfig's charset text ("20-7e a0-17f 2190") as a lookup.
export function parseCharset(text) {
  const ranges = [];
  for (const part of String(text).trim().split(/\s+/)) {
    if (!part) continue;
    const [lo, hi = lo] = part.split('-');
    ranges.push([parseInt(lo, 16), parseInt(hi, 16)]);
  }
  return (cp) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi);
}

export function installedFonts() {
  const out = execFileSync('fc-list', ['--format', '%{family[0]}\t%{charset}\n'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  return out
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [family, charset = ''] = line.split('\t');
      return { family, has: parseCharset(charset) };
    });
}

// Characters that never need a glyph of their own: controls, format marks (joiners, variation
// selectors), combining marks drawn on their base, spaces, private use and unassigned points.
const NO_GLYPH = /[\p{Cc}\p{Cf}\p{Mn}\p{Me}\p{Zs}\p{Zl}\p{Zp}\p{Co}\p{Cn}\p{Cs}]/u;

export function shownCharacters(text) {
  const found = new Set();
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp < 0x80 || NO_GLYPH.test(ch)) continue;
    found.add(cp);
  }
  return found;
}

function filesOf(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...filesOf(path));
    else if (['.js', '.css', '.html', '.svg'].includes(extname(name))) out.push(path);
  }
  return out;
}

export function missingGlyphs(dist, fonts = installedFonts()) {
  const where = new Map();
  for (const file of filesOf(dist)) {
    for (const cp of shownCharacters(readFileSync(file, 'utf8'))) {
      if (!where.has(cp)) where.set(cp, new Set());
      where.get(cp).add(file.slice(dist.length + 1));
    }
  }
  const missing = [];
  for (const [cp, files] of where) {
    if (!fonts.some((f) => f.has(cp))) missing.push({ cp, files: [...files] });
  }
  return missing.sort((a, b) => a.cp - b.cp);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dist = process.argv[2];
  if (!dist) {
    console.error('usage: node test/font-coverage.mjs DIST');
    process.exit(2);
  }
  const missing = missingGlyphs(dist.replace(/\/$/, ''));
  for (const m of missing) {
    const hex = m.cp.toString(16).toUpperCase().padStart(4, '0');
    console.error(`no installed font has U+${hex} "${String.fromCodePoint(m.cp)}" (${m.files.join(', ')})`);
  }
  if (missing.length) process.exit(1);
  console.log('every character of the pages has a glyph in an installed font');
}
