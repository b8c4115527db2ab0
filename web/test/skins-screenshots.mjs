// Screenshots of the skins tab in Debian's chromium (WebGL through SwiftShader), with the
// scripted core, the platform's skin answers and stand-in viewer files. Also checks that the
// viewer keeps one WebGL context and one model's buffers over 30 species switches, and redraws
// after a lost context comes back.
// Usage: node test/skins-screenshots.mjs <dist folder> <output folder>
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { standinFor } from './skins/standin-assets.mjs';
import { contractScript, takeViolations } from './core-contract-script.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [dist = path.join(here, '..', 'dist'), out = path.join(here, '..', '..', 'build', 'screenshots')] = process.argv.slice(2);
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg', '.png': 'image/png' };

function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname.startsWith('/__cdn/')) {
      const body = standinFor(url.pathname.slice('/__cdn'.length));
      if (!body) return res.writeHead(404).end();
      return res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(body);
    }
    let file = path.normalize(path.join(path.resolve(root), decodeURIComponent(url.pathname)));
    if (!file.startsWith(path.resolve(root))) return res.writeHead(403).end();
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    fs.readFile(file, (err, body) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const plain = (file) => fs.readFileSync(path.join(here, file), 'utf8').replace(/^export /gm, '');
const coreSource = contractScript + [plain('scripted-bridge.js'), plain('fixtures.js'), plain('skins/skin-fixtures.js')].join('\n');

// `setup` is page-side code run after the scripted core exists; it may change `routes`,
// `overview` and `o` (command answers).
function initScript(setup = '') {
  return `(() => {
${coreSource}
const live = new Set();
const buffers = { live: 0 };
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
  const gl = getContext.call(this, kind, ...rest);
  if (gl && /webgl/.test(kind) && !gl.__counted) {
    gl.__counted = true;
    live.add(gl);
    const create = gl.createBuffer.bind(gl);
    const del = gl.deleteBuffer.bind(gl);
    gl.createBuffer = () => { buffers.live++; return create(); };
    gl.deleteBuffer = (b) => { if (b) buffers.live--; return del(b); };
  }
  return gl;
};
globalThis.__gl = { live: () => [...live].filter((g) => !g.isContextLost()).length, buffers: () => buffers.live, contexts: () => [...live] };
const realFetch = globalThis.fetch;
globalThis.fetch = (input, init) => {
  const url = String(input?.url ?? input);
  if (url.startsWith('asset://localhost/')) return realFetch('/__cdn' + decodeURIComponent(url.slice('asset://localhost/'.length)), init);
  return realFetch(input, init);
};
let overview = skinOverview();
let routes = skinRoutes(overview);
const o = {};
${setup}
o.friends_api ??= ({ path }) => {
  if (path === '/api/me/vornpilot-balance') return { balance: 12500 };
  if (path === '/api/me/wallet') return { membership: { tier: { name: 'Alfa' } } };
  if (path in routes) return typeof routes[path] === 'function' ? routes[path]() : structuredClone(routes[path]);
  throw 'NOT_FOUND';
};
o.vornpilot_cdn_asset ??= ({ url }) => new URL(url).pathname;
globalThis.__core = createScriptedBridge({ answers: mainAnswers(o) });
})();`;
}

const EN = `o.get_settings = { language: 'en', map: { basemap: 'kestrow' } };`;
const NO_MODEL = `routes['/api/me/skin'] = { ...overview, liveSpecies: 'Velociraptor', entomb: { active: false } };`;
const LOADING = `o.vornpilot_cdn_asset = () => new Promise(() => {});`;
const FAILING = `o.vornpilot_cdn_asset = () => { throw 'not-implemented: vornpilot_cdn_asset'; };`;
const READY = '.dino-viewer[data-state="ready"]';

const shots = [
  { name: 'skins-editor-1200x800', size: [1200, 800], wait: READY },
  { name: 'skins-editor-900x600', size: [900, 600], wait: READY },
  {
    name: 'skins-viewer-loading-es',
    size: [1200, 800],
    setup: LOADING,
    wait: '.dino-viewer[data-state="loading"]',
    push: [['cdn://progress', { url: 'https://vornpilot.example.invalid/cdn/skinviewer/Tyrannosaurus/Tyrannosaurus.glb', received: 3355443, total: 8388608 }]],
    expect: 'Cargando modelo 3D… 3.2 / 8.0 MB',
  },
  {
    name: 'skins-viewer-loading-en',
    size: [1200, 800],
    setup: LOADING + EN,
    wait: '.dino-viewer[data-state="loading"]',
    push: [['cdn://progress', { url: 'https://vornpilot.example.invalid/cdn/skinviewer/Tyrannosaurus/T_Tyrannosaurus_N.webp', received: 1048576, total: 2097152 }]],
    expect: 'Loading 3D model… 1.0 / 2.0 MB',
  },
  { name: 'skins-viewer-no-model-es', size: [1200, 800], setup: NO_MODEL, wait: '.se-nomodel', expect: 'Aún no hay modelo 3D para velociraptor' },
  { name: 'skins-viewer-error-es', size: [1200, 800], setup: FAILING, wait: '.dino-viewer[data-state="error"]', expect: 'No se pudo cargar el modelo 3D — comprueba la red.' },
  { name: 'skins-viewer-error-en', size: [1200, 800], setup: FAILING + EN, wait: '.dino-viewer[data-state="error"]', expect: 'Could not load the 3D model — check your connection and retry.' },
  { name: 'skins-library', size: [1200, 800], wait: READY, section: 'Biblioteca', after: '.se-library', expect: 'Mi tirano' },
  { name: 'skins-glitch', size: [1200, 800], wait: READY, section: 'Skins Glitch', after: '.se-catalog', expect: 'Próximamente.' },
  { name: 'skins-entomb', size: [1200, 800], wait: READY, section: 'Entomb', after: '.se-catalog', expect: 'Tu dino está en Entomb (x3) · Tyrannosaurus.' },
  { name: 'skins-exclusive-dialog', size: [1200, 800], wait: READY, section: 'Exclusivas', click: '.se-tile', after: 'dialog[open]', expect: 'Historia' },
  {
    name: 'skins-store-error-retry',
    size: [1200, 800],
    setup: `routes['/api/me/skin'] = () => { throw 'LOGIN_REQUIRED'; };`,
    wait: '.se-failed',
    expect: 'Inicia sesión con Discord.',
  },
];

const FLAGS = ['--headless', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

async function openTab(context, base, shot) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewportSize({ width: shot.size[0], height: shot.size[1] });
  await page.addInitScript(initScript(shot.setup ?? ''));
  await page.goto(`${base}/index.html#skins`);
  await page.waitForSelector(shot.wait, { timeout: 20000 });
  return { page, errors };
}

async function contextChecks(context, base, failures) {
  const { page, errors } = await openTab(context, base, { size: [1200, 800], wait: READY });
  const select = 'select[aria-label="Especie"]';
  const species = ['allosaurus', 'carnotaurus', 'deinosuchus', 'stegosaurus', 'troodon', 'triceratops'];
  await page.waitForTimeout(300);
  const first = await page.evaluate(() => globalThis.__gl.buffers());
  for (let i = 0; i < 30; i++) {
    await page.selectOption(select, species[i % species.length]);
    await page.waitForSelector(READY, { timeout: 20000 });
  }
  await page.selectOption(select, 'tyrannosaurus');
  await page.waitForSelector(READY, { timeout: 20000 });
  await page.waitForTimeout(300);
  const live = await page.evaluate(() => globalThis.__gl.live());
  const buffers = await page.evaluate(() => globalThis.__gl.buffers());
  console.log(`after 31 switches: ${live} live WebGL context(s), ${buffers} live buffers (first model: ${first})`);
  if (live !== 1) failures.push(`viewer: ${live} live WebGL contexts after 30 species switches`);
  if (buffers !== first) failures.push(`viewer: ${buffers} live buffers after the switches, ${first} for one model`);

  await page.evaluate(() => {
    const gl = globalThis.__gl.contexts().find((g) => !g.isContextLost());
    globalThis.__lose = gl.getExtension('WEBGL_lose_context');
    globalThis.__lose.loseContext();
  });
  await page.waitForSelector('.dino-viewer[data-state="error"]', { timeout: 10000 });
  await page.evaluate(() => globalThis.__lose.restoreContext());
  await page.waitForSelector(READY, { timeout: 20000 });
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(out, 'skins-viewer-context-restored.png') });
  if (errors.length) failures.push(`context checks: page errors: ${errors.join('; ')}`);
  await page.close();
}

async function main() {
  await fsp.mkdir(out, { recursive: true });
  const server = await serve(dist);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'thevorn-skin-shots-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  await context.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()));
  const failures = [];
  try {
    for (const shot of shots) {
      try {
        const { page, errors } = await openTab(context, base, shot);
        if (shot.section) await page.click(`.se-sections button:text-is("${shot.section}")`);
        if (shot.click) await page.click(shot.click);
        if (shot.after) await page.waitForSelector(shot.after, { timeout: 10000 });
        for (const [event, payload] of shot.push ?? []) await page.evaluate(([e, p]) => globalThis.__core.push(e, p), [event, payload]);
        await page.waitForTimeout(shot.wait === READY ? 900 : 300);
        if (shot.expect) {
          const text = await page.evaluate(() => document.body.innerText);
          if (!text.includes(shot.expect)) failures.push(`${shot.name}: "${shot.expect}" is not shown`);
        }
        await page.screenshot({ path: path.join(out, `${shot.name}.png`) });
        if (errors.length) failures.push(`${shot.name}: page errors: ${errors.join('; ')}`);
        for (const v of await takeViolations(page)) failures.push(`${shot.name}: left the core's contract: ${v}`);
        await page.close();
      } catch (e) {
        failures.push(`${shot.name}: ${e.message ?? e}`);
      }
    }
    await contextChecks(context, base, failures).catch((e) => failures.push(`context checks: ${e.message ?? e}`));
  } finally {
    await context.close();
    server.close();
    await fsp.rm(profile, { recursive: true, force: true });
  }
  for (const f of failures) console.error(f);
  console.log(`skins screenshots in ${out}`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
