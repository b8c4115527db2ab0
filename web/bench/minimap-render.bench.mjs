// Benchmark: the minimap renderer on chromium's real 2D canvas. The median time of a frame with
// only the basemap (the baseline) against frames with 5,000 POIs in range, 300 creatures, 200
// waypoints and a 2,000-point trail, north-up and heading-up, at device ratio 1 and 2. It prints
// ratios against the baseline of the same run and never fails on its numbers.
// Usage: node bench/minimap-render.bench.mjs [frames]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const frames = Math.max(3, Number(process.argv[2] ?? 60));

// The bench page: the real renderer module, a generated basemap and generated map content.
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body><canvas id="c"></canvas><script type="module">
import { drawFrame } from '/src/minimap/render.js';
import { createView } from '/src/minimap/page.js';
const frames = ${frames};
const ratio = Number(new URLSearchParams(location.search).get('ratio') ?? 1);
const art = new OffscreenCanvas(2000, 1600);
const a = art.getContext('2d');
const grad = a.createLinearGradient(0, 0, 2000, 1600);
grad.addColorStop(0, '#2f4a2c'); grad.addColorStop(0.5, '#6b7a4a'); grad.addColorStop(1, '#1e3550');
a.fillStyle = grad; a.fillRect(0, 0, 2000, 1600);
const basemap = await createImageBitmap(art);
const ctx = document.getElementById('c').getContext('2d');
const P = { px: 1000, py: 800, xCm: 0, yCm: 0 };
let seed = 7;
const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
// A point within 900 m of the player (inside the drawing range of a 600 m disc at 0.7 px/m).
const near = () => { const r = 900 * Math.sqrt(rnd()); const t = rnd() * 6.283; const dx = r * Math.cos(t), dy = r * Math.sin(t); return { xCm: dx * 100, yCm: dy * 100, px: P.px + dx * 0.7, py: P.py + dy * 0.7 }; };
const keys = ['water', 'food', 'saltlick', 'migration', 'chaos', 'gastrolith', 'sanctuary', 'mudwallow'];
const base = () => ({ ...createView(), position: { ...P, headingDeg: 30, compassKey: null }, basemap, miniScale: 1, pxPerM: 0.7, sizePx: 260, radiusM: 600, headingLabel: 'NE 30°', dpr: ratio });
const loaded = () => {
  const v = base();
  v.pois = Array.from({ length: 5000 }, (_, i) => ({ ...near(), color: '#4aa8d8', layerKey: keys[i % keys.length] }));
  v.aiCreatures = Array.from({ length: 300 }, () => ({ ...near(), id: 'a', color: '#e05a50' }));
  v.waypoints = Array.from({ length: 200 }, (_, i) => ({ ...near(), color: null, glyph: i % 4 === 0 ? '💧' : null }));
  let x = P.px, y = P.py;
  v.trailPx = [Array.from({ length: 2000 }, () => [(x += (rnd() - 0.5) * 4), (y += (rnd() - 0.5) * 4)])];
  return v;
};
function median(view) {
  const times = [];
  for (let i = 0; i < frames; i++) {
    const t = performance.now();
    drawFrame(ctx, view, Date.now());
    ctx.getImageData(0, 0, 1, 1); // the frame is rasterised before the clock stops
    times.push(performance.now() - t);
  }
  times.sort((p, q) => p - q);
  return times[Math.floor(times.length / 2)];
}
const result = {};
for (const mode of ['north', 'heading']) {
  const b = base(); b.rotationMode = mode;
  const l = loaded(); l.rotationMode = mode;
  median(b); // warm-up
  result[mode] = { baseline: median(b), loaded: median(l) };
}
window.__result = result;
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
  console.log(`minimap frames: median of ${frames}, 5,000 POIs + 300 creatures + 200 waypoints + 2,000-point trail vs basemap only`);
  for (const ratio of [1, 2]) {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?ratio=${ratio}`, { waitUntil: 'commit' });
    const r = await page.waitForFunction(() => window.__result, null, { timeout: 600_000 }).then((h) => h.jsonValue());
    for (const [mode, m] of Object.entries(r)) {
      console.log(`ratio ${ratio}, ${mode}-up: baseline ${m.baseline.toFixed(2)} ms, loaded ${m.loaded.toFixed(2)} ms, ratio ${(m.loaded / Math.max(m.baseline, 1e-3)).toFixed(2)}`);
    }
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
