// Screenshots of the built minimap page in Debian's chromium, with the scripted core injected, and
// renderer checks on the real canvas: pixel probes and the texts, dots and icon sizes drawn.
// Usage: node test/minimap-screenshots.mjs <dist folder> <output folder>
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { basemapPng, freshwaterPng } from './map-picture.mjs';
import { contractScript, takeViolations } from './core-contract-script.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [dist = path.join(here, '..', 'dist'), out = path.join(here, '..', '..', 'build', 'screenshots')] = process.argv.slice(2);
const ASSET_PREFIX = '/asset/';
const pictures = { basemap: basemapPng(), freshwater: freshwaterPng() };
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml' };

function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname.startsWith(ASSET_PREFIX)) {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(url.pathname.includes('freshwater') ? pictures.freshwater : pictures.basemap);
      return;
    }
    const file = path.resolve(root, "." + decodeURIComponent(url.pathname));
    if (!file.startsWith(path.resolve(root))) return res.writeHead(403).end();
    fs.readFile(file, (err, body) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const plain = (file) => fs.readFileSync(path.join(here, file), 'utf8').replace(/^export /gm, '').replace(/^import [^;]*;$/gm, '');
const coreSource = contractScript + ['scripted-bridge.js', 'minimap-fixtures.js', 'dino-fixtures.js', 'fixtures.js'].map(plain).join('\n');

// Records what each frame draws (texts, dot radii, pictures copied at a width: the icons); a
// frame starts with clearRect.
const RECORDER = `(() => {
  const P = CanvasRenderingContext2D.prototype;
  globalThis.__frame = { texts: [], arcs: [], images: [] };
  const wrap = (name, record) => { const f = P[name]; P[name] = function (...a) { record(a, this); return f.apply(this, a); }; };
  wrap('clearRect', () => { globalThis.__frame = { texts: [], arcs: [], images: [] }; });
  wrap('fillText', (a) => globalThis.__frame.texts.push(String(a[0])));
  wrap('arc', (a, ctx) => { const m = ctx.getTransform(); globalThis.__frame.arcs.push([m.a * a[0] + m.c * a[1] + m.e, m.b * a[0] + m.d * a[1] + m.f, a[2]]); });
  wrap('drawImage', (a) => { if (a.length === 5) globalThis.__frame.images.push(a[3]); });
})();`;

function initScript(overrides, assetBase) {
  return `(() => {\n${coreSource}\nconst o = (${overrides});\nglobalThis.__core = createScriptedBridge({ answers: minimapAnswers(o), assetBase: ${JSON.stringify(assetBase)} });\nglobalThis.__playerPanel = playerPanel;\n})();\n${RECORDER}`;
}

const SIX_SPEAKERS = `{ active: true, micState: 'transmitting', rows: [
  { label: 'Kaida · Tyrannosaurus', speaking: true }, { label: 'Orion · Triceratops', speaking: false },
  { label: 'Jugador cercano', speaking: false }, { label: 'Nyx', speaking: true },
  { label: 'Un nombre de jugador muy largo que no cabe · Stegosaurus', speaking: false }, { label: 'Bruma · Pteranodon', speaking: false },
  { label: 'Séptimo', speaking: true } ] }`;

const panels = (lang) => `{ get_settings: { language: '${lang}', map: { basemap: 'kestrow' }, minimap: { click_through: false }, corvanth: { dino_enabled: true }, layers: {} } }`;
const everything = async (page) => {
  await page.evaluate((voice) => {
    globalThis.__core.push('minimap://voice', eval(`(${voice})`));
    globalThis.__core.push('dino://update', { fetchedAtMs: Date.now(), player: globalThis.__playerPanel({ bloodLoss: 0.12, fracture: 0.6 }) });
  }, SIX_SPEAKERS);
};

const shots = [];
for (const ratio of [1, 2]) {
  for (const size of [260, 400]) {
    for (const lang of ['es', 'en']) {
      const heading = lang === 'en';
      shots.push({
        name: `minimap-${size}-x${ratio}-${heading ? 'heading' : 'north'}-${lang}`,
        ratio,
        viewport: [size, size + 124 + 136 + 54],
        answers: `{ get_settings: { language: '${lang}', map: { basemap: 'kestrow' }, minimap: { size_px: ${size}, rotation_mode: '${heading ? 'heading' : 'north'}', click_through: false }, corvanth: { dino_enabled: true } } }`,
        act: everything,
      });
    }
  }
}
shots.push(
  {
    name: 'minimap-260-no-position-error',
    viewport: [260, 260],
    answers: `{ get_current_position: null, get_settings: { minimap: { click_through: false } }, corvanth_auth_state: { onCorvanthServer: false }, patch_settings: () => { throw 'disk full'; } }`,
    act: async (page) => {
      await page.mouse.move(130, 130);
      await page.mouse.wheel(0, -100);
      await page.waitForTimeout(400);
    },
  },
  {
    name: 'minimap-expanded-600',
    viewport: [600, 600],
    answers: `{ corvanth_auth_state: { onCorvanthServer: false }, get_settings: { minimap: { click_through: false, click_to_expand: false } } }`,
    act: async (page) => {
      await page.evaluate(() => globalThis.__core.push('minimap://expanded', true));
    },
  },
  { name: 'minimap-260-panels-es', viewport: [260, 600], answers: panels('es'), act: everything },
);

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Renderer checks: each opens the page with its own answers and inspects the last frame.
const NOW = 'Date.now()';
const checks = [
  {
    name: 'no position: dark disc, hint, panels still drawn',
    answers: `{ get_current_position: null }`,
    test: async (page, fail) => {
      const px = await pixel(page, 130, 130 + 30);
      if (!(px[3] > 200 && px[0] < 40 && px[1] < 40)) fail(`centre not dark: ${px}`);
      const f = await frame(page);
      if (!f.texts.some((t) => t.includes('Asset'))) fail('no hint');
      if (!f.texts.includes('…')) fail('no dinosaur panel placeholder');
      if (f.texts.includes('N')) fail('compass drawn without a position');
    },
  },
  {
    name: 'heading mode at 90°: N left of centre, arrow up',
    answers: `{ get_settings: { minimap: { rotation_mode: 'heading' } }, corvanth_auth_state: { onCorvanthServer: false }, get_current_position: miniPosition(960, 760, 90, 'dir.E') }`,
    test: async (page, fail) => {
      // N is drawn in the accent colour at the left edge, centre height.
      if (!(await anyPixel(page, 0, 122, 12, 16, (p) => p[0] > 180 && p[1] > 120 && p[2] < 110))) fail('no accent N at the left');
      if (await anyPixel(page, 124, 0, 12, 12, (p) => p[0] > 180 && p[1] > 120 && p[2] < 110 && p[3] > 200)) fail('accent at the top');
      const up = await pixel(page, 130, 121);
      const right = await pixel(page, 141, 130);
      if (!(up[0] > 200 && up[1] > 200 && up[2] < 80)) fail(`arrow tip not up: ${up}`);
      if (right[0] > 200 && right[1] > 200 && right[2] < 80) fail('arrow points right');
    },
  },
  ...[
    [600, null],
    [1000, '1.0 km'],
    [999.6, '1000 m'],
  ].map(([d, label]) => ({
    name: `nearest waypoint at ${d} m`,
    answers: `{ nearest_waypoint: { id: 'w2', name: 'Nido', bearingDeg: 90, distanceM: ${d} } }`,
    test: async (page, fail) => {
      const texts = (await frame(page)).texts;
      const shown = texts.filter((t) => / (k)?m$/.test(t));
      if (label === null && shown.length) fail(`arrow label drawn: ${shown}`);
      if (label !== null && !shown.includes(label)) fail(`label ${label} missing: ${shown}`);
    },
  })),
  {
    // The range rule itself (1.6 × radius in the game plane) is a page test of inGameRange; here
    // a point in range but off the disc is not painted either, since the disc's clip hides it.
    name: 'POIs beyond 1.6 × radius or off the disc are not painted, one on the disc is (heading 0)',
    answers: `{ get_pois_render: [{ key: 'migration', kind: 'point', items: [miniPoint(960 + miniPxPerM().x * 961, 760), miniPoint(960, 760 - miniPxPerM().y * 959), miniPoint(960 + miniPxPerM().x * 100, 760)] }], get_settings: { minimap: { poi_size_px: 5 } }, corvanth_auth_state: { onCorvanthServer: false }, friends_api: () => { throw 'NOT_FOUND'; }, list_waypoints_px: [] }`,
    test: async (page, fail) => {
      // Dots are copied from a picture 2 pixels wider than the dot on each side.
      const dots = (await frame(page)).images.filter((w) => w === 2 * 5 + 4);
      if (dots.length !== 1) fail(`expected one POI dot, got ${dots.length}`);
    },
  },
  {
    name: 'poiSizePx 8: dots of 8, icons of 22',
    answers: `{ get_settings: { minimap: { poi_size_px: 8 } }, corvanth_auth_state: { onCorvanthServer: false }, friends_api: () => { throw 'NOT_FOUND'; }, list_waypoints_px: [] }`,
    test: async (page, fail) => {
      const f = await frame(page);
      if (!f.images.includes(2 * 8 + 4)) fail(`no dot of radius 8: ${f.images}`);
      if (!f.images.includes(22 + 4)) fail(`no icon of 22: ${f.images}`);
      const other = f.images.filter((w) => w !== 20 && w !== 26 && w < 100);
      if (other.length) fail(`points of other sizes: ${other}`);
    },
  },
  ...[
    [10 / 3600, 'POI 1m', false],
    [47.9, 'POI 47h', true],
    [48, 'POI 2d', true],
    [23.5, 'POI 23h', false],
  ].map(([hours, text, red]) => ({
    name: `age badge ${text}`,
    answers: `{ get_pois_render: miniLayers(${NOW} - ${hours} * 3600000), corvanth_auth_state: { onCorvanthServer: false } }`,
    test: async (page, fail) => {
      if (!(await frame(page)).texts.includes(text)) fail(`no ${text}`);
      const px = await pixel(page, 9, 260 - 21);
      const isRed = px[0] > 90 && px[1] < 60;
      if (isRed !== red) fail(`badge colour ${px} (red expected ${red})`);
    },
  })),
];

const frame = (page) => page.evaluate(() => globalThis.__frame);
const pixel = (page, x, y) =>
  page.evaluate(([x, y]) => {
    const c = document.getElementById('minimap');
    const r = c.width / parseFloat(c.style.width);
    return [...c.getContext('2d').getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data];
  }, [x, y]);
const anyPixel = (page, x, y, w, h, testSource) =>
  page.evaluate(([x, y, w, h, src]) => {
    const test = eval(src);
    const data = document.getElementById('minimap').getContext('2d').getImageData(x, y, w, h).data;
    for (let i = 0; i < data.length; i += 4) if (test([data[i], data[i + 1], data[i + 2], data[i + 3]])) return true;
    return false;
  }, [x, y, w, h, testSource.toString()]);

async function open(context, base, answers, viewport) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewportSize({ width: viewport[0], height: viewport[1] });
  await page.addInitScript(initScript(answers, `${base}${ASSET_PREFIX}`));
  await page.goto(`${base}/minimap.html`);
  await page.waitForSelector('#minimap[data-started="true"]', { timeout: 10000 });
  await page.waitForTimeout(200);
  return { page, errors };
}

async function main() {
  await fsp.mkdir(out, { recursive: true });
  const server = await serve(dist);
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  const failures = [];
  try {
    for (const ratio of [1, 2]) {
      const context = await browser.newContext({ deviceScaleFactor: ratio });
      await context.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()));
      for (const shot of shots.filter((s) => (s.ratio ?? 1) === ratio)) {
        const { page, errors } = await open(context, base, shot.answers, shot.viewport);
        // The game behind the transparent window.
        await page.addStyleTag({ content: 'html { background: #31402c; }' });
        if (shot.act) await shot.act(page);
        await page.waitForTimeout(250);
        await page.screenshot({ path: path.join(out, `${shot.name}.png`) });
        if (errors.length) failures.push(`${shot.name}: page errors: ${errors.join('; ')}`);
        for (const v of await takeViolations(page)) failures.push(`${shot.name}: left the core's contract: ${v}`);
        await page.close();
      }
      if (ratio === 1) {
        for (const check of checks) {
          const { page, errors } = await open(context, base, check.answers, [260, 500]);
          await check.test(page, (text) => failures.push(`${check.name}: ${text}`));
          if (errors.length) failures.push(`${check.name}: page errors: ${errors.join('; ')}`);
          for (const v of await takeViolations(page)) failures.push(`${check.name}: left the core's contract: ${v}`);
          await page.close();
        }
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  for (const f of failures) console.error(f);
  console.log(`minimap: ${shots.length} screenshots in ${out}, ${checks.length} renderer checks, ${failures.length} failures`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
