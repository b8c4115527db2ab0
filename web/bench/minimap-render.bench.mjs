// Benchmark: the minimap renderer on a real 2D canvas, in chromium or in WebKitGTK (the engine the
// minimap window runs in). The median time of a frame with only the basemap (the baseline)
// against frames with 5,000 and 20,000 POIs around the player (5,000 also with the same points in
// a new list before every frame, with five labelled points at its end moved, with other points
// before every frame, so nothing drawn before is reused, and with the player moving), and a loaded frame (5,000 POIs in range, 300 creatures,
// 200 waypoints and a 2,000-point trail), north-up and heading-up, at
// device ratio 1 and 2. The points lie within 1.6 times the disc's radius, the drawing range. It
// prints the times and their ratios to the baseline of the same run and never fails on them.
// Usage: node bench/minimap-render.bench.mjs [frames] [--engine chromium|webkit]
//   webkit: WebKitGTK's MiniBrowser under WebKitWebDriver; needs a display (xvfb-run -a).
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { serveModulePage } from '../test/module-page-server.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const engineAt = args.indexOf('--engine');
const engine = engineAt >= 0 ? args.splice(engineAt, 2)[1] : 'chromium';
const frames = Math.max(3, Number(args[0] ?? 60));

// The bench page: the real renderer module, a generated basemap and generated map content.
const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body><canvas id="c"></canvas>
<script>
// A module that fails to load or throws is the bench's answer too, so a driver never waits for a
// result that cannot come.
window.addEventListener('error', (e) => { window.__error ??= String(e.error ?? e.message); });
window.addEventListener('unhandledrejection', (e) => { window.__error ??= String(e.reason); });
</script>
<script type="module">
import { drawFrame } from '/src/minimap/render.js';
import { createView } from '/src/minimap/page.js';
const frames = ${frames};
// Runs once the page has loaded, so a driver's navigation does not wait for the whole bench.
window.addEventListener('load', () => setTimeout(() => run().catch((e) => { window.__error = String(e?.stack ?? e); }), 50));
async function run() {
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
// A point within 960 m of the player: the drawing range of a 600 m disc (1.6 times), at 0.7 px/m.
const near = () => { const r = 960 * Math.sqrt(rnd()); const t = rnd() * 6.283; const dx = r * Math.cos(t), dy = r * Math.sin(t); return { xCm: dx * 100, yCm: dy * 100, px: P.px + dx * 0.7, py: P.py + dy * 0.7 }; };
const keys = ['water', 'food', 'saltlick', 'migration', 'chaos', 'gastrolith', 'sanctuary', 'mudwallow'];
const base = () => ({ ...createView(), position: { ...P, headingDeg: 30, compassKey: null }, basemap, miniScale: 1, pxPerM: 0.7, sizePx: 260, radiusM: 600, headingLabel: 'NE 30°', dpr: ratio });
const pois = (n) => Array.from({ length: n }, (_, i) => ({ ...near(), color: '#4aa8d8', layerKey: keys[i % keys.length] }));
const withPois = (n) => { const v = base(); v.pois = pois(n); return v; };
const loaded = () => {
  const v = withPois(5000);
  v.aiCreatures = Array.from({ length: 300 }, () => ({ ...near(), id: 'a', color: '#e05a50' }));
  v.waypoints = Array.from({ length: 200 }, (_, i) => ({ ...near(), color: null, glyph: i % 4 === 0 ? '💧' : null }));
  let x = P.px, y = P.py;
  v.trailPx = [Array.from({ length: 2000 }, () => [(x += (rnd() - 0.5) * 4), (y += (rnd() - 0.5) * 4)])];
  return v;
};
// before(): what changes between two frames (nothing by default). Answers the median frame and
// the worst one. The event loop turns between frames, as between the page's frames, which come
// from events.
const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
async function frameTimes(view, before = () => {}) {
  const times = [];
  for (let i = 0; i < frames; i++) {
    before(view, i);
    await turn();
    const t = performance.now();
    drawFrame(ctx, view, Date.now());
    ctx.getImageData(0, 0, 1, 1); // the frame is rasterised before the clock stops
    times.push(performance.now() - t);
  }
  times.sort((p, q) => p - q);
  return { median: times[Math.floor(times.length / 2)], worst: times[times.length - 1] };
}
const median = async (view, before) => (await frameTimes(view, before)).median;
const result = {};
for (const mode of ['north', 'heading']) {
  const views = { baseline: base(), pois5k: withPois(5000), pois20k: withPois(20000), loaded: loaded() };
  for (const v of Object.values(views)) v.rotationMode = mode;
  await median(views.baseline); // warm-up
  result[mode] = {};
  for (const [name, v] of Object.entries(views)) {
    result[mode][name] = await median(v);
  }
  // The same 5,000 points in a new list before every frame (as a settings change or a poll
  // rebuilds the list).
  result[mode].pois5kSame = await median(views.pois5k, (v) => (v.pois = v.pois.map((p) => ({ ...p }))));
  // Five labelled portals at the list's end, moved before every frame (as the chaos feed does).
  const portals = (i) => Array.from({ length: 5 }, (_, j) => ({ ...near(), color: '#b388ff', layerKey: 'chaos', label: 'Portal ' + i + '.' + j }));
  result[mode].pois5kEdit = await median(views.pois5k, (v, i) => (v.pois = [...views.pois5k.pois.slice(0, 5000), ...portals(i)]));
  // Other 5,000 points before every frame: nothing drawn before is reused.
  const others = Array.from({ length: frames }, () => pois(5000));
  result[mode].pois5kNew = await median(views.pois5k, (v, i) => (v.pois = others[i]));
  // The player moves 10 m before every frame (10 m/s at one frame a second; drawn in the picture).
  const moving = withPois(5000);
  moving.rotationMode = mode;
  drawFrame(ctx, moving, Date.now()); // its points drawn once where the player starts
  await turn();
  result[mode].pois5kMoving = await frameTimes(moving, (v) => (v.position = { ...v.position, px: v.position.px + 7, xCm: v.position.xCm + 1000 }));
}
window.__result = result;
}
</script></body></html>`;

const served = await serveModulePage(web, PAGE);
const address = (ratio) => `${served.origin}/?ratio=${ratio}`;

// Each engine answers one page's result for a device ratio.
async function chromiumEngine() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  return {
    async run(ratio) {
      const page = await browser.newPage();
      await page.goto(address(ratio), { waitUntil: 'commit' });
      const answer = await page.waitForFunction(() => window.__result ?? (window.__error && { error: window.__error }), null, { timeout: 600_000 }).then((h) => h.jsonValue());
      await page.close();
      if (answer.error) throw new Error(`the bench page failed: ${answer.error}`);
      return answer;
    },
    close: () => browser.close(),
  };
}

async function webkitEngine() {
  const { Session, request } = await import('../../tests/e2e/lib/webdriver.mjs');
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  const driver = spawn(process.env.THEVORN_WEBDRIVER || 'WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i += 1) {
    const ready = await request(base, 'GET', '/status', undefined, { timeoutMs: 1000 }).then((s) => s.ready, () => false);
    if (ready) break;
    await sleep(100);
  }
  const binary = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'].find((f) => fs.existsSync(f));
  // A driver whose session never came (no display, say) must not outlive the bench.
  const session = await Session.create(base, { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...(process.env.MINIBROWSER_ARGS ?? '').split(' ').filter(Boolean)] } }).catch((e) => {
    driver.kill();
    throw e;
  });
  return {
    async run(ratio) {
      await session.call('POST', '/url', { url: address(ratio) });
      for (;;) {
        const answer = await session.execute('return window.__result ?? (window.__error ? { error: window.__error } : null);');
        if (answer?.error) throw new Error(`the bench page failed: ${answer.error}`);
        if (answer) return answer;
        await sleep(200);
      }
    },
    async close() {
      await session.delete().catch(() => {});
      driver.kill();
    },
  };
}

const runner = engine === 'webkit' ? await webkitEngine() : await chromiumEngine();
try {
  console.log(`minimap frames in ${engine}: median of ${frames}; points within 1.6 times the disc radius`);
  console.log('| ratio | mode | basemap only ms | 5,000 POIs ms | 5,000 POIs, same points in a new list each frame ms | 5,000 POIs, 5 labelled ones at the end moved each frame ms | 5,000 other POIs each frame ms | 5,000 POIs, player moving 10 m a frame ms (median / worst) | 20,000 POIs ms | loaded ms | loaded / baseline |');
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  for (const ratio of [1, 2]) {
    const r = await runner.run(ratio);
    for (const [mode, m] of Object.entries(r)) {
      const ms = (v) => v.toFixed(2);
      console.log(
        `| ${ratio} | ${mode}-up | ${ms(m.baseline)} | ${ms(m.pois5k)} | ${ms(m.pois5kSame)} | ${ms(m.pois5kEdit)} | ${ms(m.pois5kNew)} | ${ms(m.pois5kMoving.median)} / ${ms(m.pois5kMoving.worst)} | ${ms(m.pois20k)} | ${ms(m.loaded)} | ${(m.loaded / Math.max(m.baseline, 1e-3)).toFixed(2)} |`,
      );
    }
  }
} finally {
  await runner.close();
  await served.close();
}
