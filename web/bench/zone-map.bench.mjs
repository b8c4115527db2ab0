// Benchmark: one frame of the clans' zone map with 300 zones (discs, pulse rings, labels) over
// the map picture, against drawing the picture alone, on the same canvas in the same run (a
// ratio, never a pass/fail time). In Debian's chromium, the engine family the pages use.
// Usage: node bench/zone-map.bench.mjs [frames]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { basemapPng } from '../test/map-picture.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const frames = Number(process.argv[2] ?? 200);
const picture = basemapPng();

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<canvas width="1200" height="800"></canvas><script type="module">
import { drawZoneMap } from '/src/main/clans/zone-draw.js';
import { mapZones } from '/src/main/clans/zone-view.js';
const image = new Image();
image.src = '/picture.png';
await image.decode();
const canvas = document.querySelector('canvas');
const ctx = canvas.getContext('2d');
const size = { width: 1200, height: 800 };
const view = { cx: 0.5, cy: 0.5, zoom: 1.2 };
const base = { image, u0: 0, v0: 0, u1: 1, v1: 1 };
const colours = ['#ff7200', '#e84d4d', '#f7d90f', '#4caf50', '#14a89a', '#3d6ae8'];
const list = Array.from({ length: 300 }, (_, i) => ({
  id: 't' + i, name: 'Zona ' + i,
  lat: -600000 + ((i * 7919) % 1200000), long: -550000 + ((i * 104729) % 1220000), radiusM: 150 + (i % 5) * 100,
  owner: i % 3 === 0 ? null : { id: 'c' + (i % 6), tag: 'T' + (i % 6), name: 'Clan ' + (i % 6), color: colours[i % 6] },
  capturing: i % 7 === 0 ? { id: 'c9', name: 'Rivales', pct: 40 } : null, contested: i % 11 === 0,
}));
const zones = mapZones(list);
function time(fn) {
  for (let i = 0; i < 10; i++) fn(i);
  const t = performance.now();
  for (let i = 0; i < ${frames}; i++) fn(i);
  ctx.getImageData(0, 0, 1, 1);
  return (performance.now() - t) / ${frames};
}
const pictureOnly = time(() => drawZoneMap(ctx, size, view, base, [], null, 0.5));
const full = time((i) => drawZoneMap(ctx, size, view, base, zones, zones[i % 300], (Math.sin(i / 10) + 1) / 2));
window.__result = { zones: zones.length, pictureOnly, full };
</script></body></html>`;

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/') return res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
  if (url.pathname === '/picture.png') return res.writeHead(200, { 'content-type': 'image/png' }).end(picture);
  const file = path.normalize(path.join(web, decodeURIComponent(url.pathname)));
  if (!file.startsWith(web + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' }).end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const r = await page.waitForFunction(() => window.__result, null, { timeout: 300_000 }).then((h) => h.jsonValue());
  console.log(`zone map: ${r.zones} zones, 1200 x 800 canvas, ${frames} frames`);
  console.log(`picture alone (baseline): ${r.pictureOnly.toFixed(2)} ms per frame`);
  console.log(`picture and zones:        ${r.full.toFixed(2)} ms per frame`);
  console.log(`ratio: ${(r.full / r.pictureOnly).toFixed(2)}`);
} finally {
  await browser.close();
  server.close();
}
