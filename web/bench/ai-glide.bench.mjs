// Benchmark: the full map's display frames with 1,000 live AI creatures gliding, against the same
// map without creatures, in one chromium run. It times the work done in the page's animation-frame
// callbacks (the glide and the map's own redraws) over the same span and prints both and their
// ratio; it never fails.
// Usage: node bench/ai-glide.bench.mjs [seconds]   (after `npx vite build`)
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { basemapPng } from '../test/map-picture.mjs';
import { contractScript } from '../test/core-contract-script.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.join(web, 'dist');
const seconds = Number(process.argv[2] ?? 6);
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };
const picture = basemapPng();

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname.startsWith('/asset/')) return res.writeHead(200, { 'content-type': 'image/png' }).end(picture);
  const file = path.join(dist, path.normalize(decodeURIComponent(url.pathname)));
  fs.readFile(file, (err, body) => (err ? res.writeHead(404).end() : res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body)));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;
const plain = (file) => fs.readFileSync(path.join(web, 'test', file), 'utf8').replace(/^export /gm, '').replace(/^import [^;]*;$/gm, '');
const core = contractScript + ['scripted-bridge.js', 'fixtures.js', 'voice-fixtures.js'].map(plain).join('\n');

// Frame work: the time each animation-frame callback takes, summed.
const TIMING = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__frameWork = 0; window.__frames = 0;
  window.requestAnimationFrame = (fn) => raf((t) => { const s = performance.now(); try { fn(t); } finally { window.__frameWork += performance.now() - s; window.__frames += 1; } });
})();`;

async function measure(context, aiCount) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.addInitScript(`(() => {\n${core}\nglobalThis.__core = createScriptedBridge({ answers: voiceAnswers({}, { aiCount: ${aiCount}, room: { connected: false, room: null, players: [], marks: [], notes: [], lines: [] } }), assetBase: '${base}/asset/' });\n})();`);
  await page.addInitScript(TIMING);
  await page.goto(`${base}/index.html#map`);
  await page.waitForSelector('.map-player', { timeout: 15000 });
  await page.waitForTimeout(4000); // first polls, markers created
  await page.evaluate(() => {
    window.__frameWork = 0;
    window.__frames = 0;
  });
  await page.waitForTimeout(seconds * 1000);
  const result = await page.evaluate(() => ({ work: window.__frameWork, frames: window.__frames }));
  await page.close();
  return result;
}

const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'thevorn-glide-'));
const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
await context.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()));
try {
  const without = await measure(context, 0);
  const withAi = await measure(context, 1000);
  const per = (r) => r.work / Math.max(1, r.frames);
  console.log(`without creatures: ${without.frames} frames, ${without.work.toFixed(1)} ms of frame work (${per(without).toFixed(3)} ms/frame)`);
  console.log(`1,000 creatures:   ${withAi.frames} frames, ${withAi.work.toFixed(1)} ms of frame work (${per(withAi).toFixed(3)} ms/frame)`);
  // Without creatures the map draws a frame only when something moves; the ratio of the main
  // thread's frame work per second says what the glide costs, and its share of each 16.7 ms frame
  // whether it stays smooth.
  const perSecond = (r) => r.work / seconds;
  console.log(`frame work per second: ${perSecond(without).toFixed(2)} ms vs ${perSecond(withAi).toFixed(2)} ms, ratio ${(perSecond(withAi) / Math.max(0.01, perSecond(without))).toFixed(1)}`);
  console.log(`glide share of a 60 Hz frame: ${((per(withAi) / 16.7) * 100).toFixed(1)} %`);
} finally {
  await context.close();
  server.close();
  await fsp.rm(profile, { recursive: true, force: true });
}
