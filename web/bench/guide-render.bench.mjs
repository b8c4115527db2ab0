// Benchmark: rendering, sanitising and enhancing a 1 MB guide with a 2,000-row tier table,
// against DOMPurify alone on the same HTML, in the same run (a ratio, never a pass/fail time).
// It runs in Debian's chromium, the engine family the pages are drawn with (jsdom is far too
// slow to say anything about a real webview).
// Usage: node bench/guide-render.bench.mjs [rounds]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const rounds = Number(process.argv[2] ?? 5);

const PAGE = `<!doctype html><html><head><meta charset="utf-8">
<script type="importmap">{"imports":{"dompurify":"/node_modules/dompurify/dist/purify.es.mjs"}}</script>
</head><body><article></article><script type="module">
import { renderGuideMarkdown } from '/src/lib/guideMarkdown.js';
import { sanitizeGuideHtml } from '/src/lib/guideHtml.js';
import { enhanceGuideTables } from '/src/lib/guideTables.js';
import DOMPurify from 'dompurify';
const tiers = ['S', 'A', 'B', 'C', 'x'];
const rows = Array.from({ length: 2000 }, (_, i) => '| ' + (i + 1) + ',5 | ' + tiers[i % 5] + ' | Mutación ' + i + ' | Dieta ' + (i % 7) + ' | Nota **larga** número ' + i + ' con *énfasis* |');
let text = '# Guía\\n\\n| # | Tier | Mutación | Dieta | Nota |\\n|---|---|---|---|---|\\n' + rows.join('\\n');
for (let n = 0; text.length < 1000000; n++) text += '\\n\\n## Sección ' + n + '\\n\\nPárrafo con **fuerte**, *énfasis* y <texto> & más, línea ' + n + '.\\nSegunda línea.\\n\\n- uno\\n- dos\\n- tres';
const html = renderGuideMarkdown(text);
const article = document.querySelector('article');
const rounds = ${rounds};
function time(fn) { fn(); const t = performance.now(); for (let i = 0; i < rounds; i++) fn(); return (performance.now() - t) / rounds; }
const full = time(() => {
  article.innerHTML = sanitizeGuideHtml(renderGuideMarkdown(text));
  enhanceGuideTables(article, 'Filtrar tabla…', 'Clic en la columna para ordenar');
});
const purify = time(() => DOMPurify.sanitize(html));
const th = article.querySelector('th.sort-tier');
const sort = time(() => th.click());
window.__result = { text: text.length, html: html.length, full, purify, sort };
</script></body></html>`;

const TYPES = { '.js': 'text/javascript', '.mjs': 'text/javascript' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/') return res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
  const file = path.normalize(path.join(web, decodeURIComponent(url.pathname)));
  if (!file.startsWith(web + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': (TYPES[path.extname(file)] ?? 'text/plain') + '; charset=utf-8' }).end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const r = await page.waitForFunction(() => window.__result, null, { timeout: 600_000 }).then((h) => h.jsonValue());
  console.log(`guide: ${(r.text / 1e6).toFixed(2)} MB of text, ${(r.html / 1e6).toFixed(2)} MB of HTML, ${rounds} rounds`);
  console.log(`render + sanitise + enhance: ${r.full.toFixed(1)} ms per round`);
  console.log(`DOMPurify alone (baseline):  ${r.purify.toFixed(1)} ms per round`);
  console.log(`ratio: ${(r.full / r.purify).toFixed(2)}`);
  console.log(`sorting the 2,000-row tier column: ${r.sort.toFixed(1)} ms per click`);
} finally {
  await browser.close();
  server.close();
}
