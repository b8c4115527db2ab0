// Screenshots of the clans tab in Debian's chromium, with the scripted core and the clan world.
// Usage: node test/clans-screenshots.mjs <dist folder> <output folder>
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { basemapPng } from './map-picture.mjs';
import { standinFor } from './skins/standin-assets.mjs';
import { contractScript, takeViolations } from './core-contract-script.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [dist = path.join(here, '..', 'dist'), out = path.join(here, '..', '..', 'build', 'screenshots')] = process.argv.slice(2);
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.jpg': 'image/jpeg', '.png': 'image/png' };
const picture = basemapPng();

function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname.startsWith('/asset/')) {
      // Viewer files of the tracking service come as stand-ins; any other local file is the map.
      const name = decodeURIComponent(url.pathname.slice('/asset/'.length));
      const standin = name.startsWith('/cdn/') ? standinFor(name) : null;
      if (standin) return res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(standin);
      return res.writeHead(200, { 'content-type': 'image/png' }).end(picture);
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

const plain = (file) => fs.readFileSync(path.join(here, file), 'utf8').replace(/^export \{[^}]*\};?$/gm, '').replace(/^export /gm, '').replace(/^import [^;]*;$/gm, '');
const coreSource = contractScript + [plain('scripted-bridge.js'), plain('fixtures.js'), plain('clan-fixtures.js')].join('\n');

// options: the clan world's options as source text; extra: more core answers as source text.
function initScript(options, extra, assetBase) {
  return `(() => {\n${coreSource}\nconst world = clanApi(${options});\nglobalThis.__core = createScriptedBridge({ assetBase: ${JSON.stringify(assetBase)}, answers: mainAnswers({ friends_api: world, vornpilot_cdn_asset: ({ url }) => new URL(url).pathname, ...coreMap().answers, get_map_info: coreSample('get_map_info'), ...(${extra}) }) });\n})();`;
}

const tab = (name) => `.clan-tabs button:has-text("${name}")`;
const shots = [];
for (const [w, h] of [[1200, 800], [900, 600]]) {
  const size = [w, h];
  const s = `${w}x${h}`;
  shots.push(
    { name: `clans-dashboard-${s}`, size, wait: '[data-part="directory"] tbody tr' },
    { name: `clans-summary-leader-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button'], waitAfter: '[data-part="achievements"]' },
    { name: `clans-members-leader-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Miembros')], waitAfter: '[data-part="recruit"]' },
    { name: `clans-missions-backlog-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Misiones')], waitAfter: '[data-part="backlog"]' },
    { name: `clans-economy-leader-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Economía')], waitAfter: '[data-part="clan-shop"] select' },
    { name: `clans-visibility-leader-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Visibilidad')], waitAfter: '[data-part="visibility"] h4' },
    { name: `clans-admin-leader-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Gestión')], waitAfter: '[data-part="settings"]' },
    { name: `clans-zone-map-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['button:has-text("Mapa de zonas")', 'button:has-text("Ver todo")', '.zone-item:has-text("Highland")', 'button:has-text("Ver todo")'], waitAfter: '[data-part="zone-tip"]', settle: 800 },
    { name: `clans-profile-card-${s}`, size, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Miembros'), '.member button.link:has-text("Luma")'], waitAfter: '[data-part="level"]' },
  );
}
shots.push(
  { name: 'clans-other-clan-as-member-1200x800', size: [1200, 800], options: "{ role: 'member' }", wait: '[data-part="directory"] tbody tr', clicks: ['tr[data-clan="c2"] button.link', tab('Miembros')], waitAfter: '[data-part="members"]' },
  { name: 'clans-members-officer-1200x800', size: [1200, 800], options: "{ role: 'officer' }", wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Miembros')], waitAfter: '[data-part="recruit"]' },
  { name: 'clans-founding-cannot-afford-1200x800', size: [1200, 800], options: '{ role: null, balance: 1200 }', wait: '[data-part="directory"] tbody tr', clicks: ['button:has-text("Fundar un clan por")'], waitAfter: '[data-part="cannot-afford"]' },
  { name: 'clans-skin-catalogue-1200x800', size: [1200, 800], wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Economía'), 'button:has-text("Ver catálogo y vista previa")', '.skin-item:has-text("Niebla")'], waitAfter: '[role="dialog"][aria-label="Skins exclusivas de clan"]', settle: 1500 },
  { name: 'clans-visibility-history-1200x800', size: [1200, 800], wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button', tab('Visibilidad'), 'button:has-text("Ver historial completo")'], waitAfter: 'table.history' },
  { name: 'clans-loading-1200x800', size: [1200, 800], options: `{ overrides: { 'GET /api/me/clans': () => new Promise(() => {}) } }`, wait: '[data-part="loading"]' },
  { name: 'clans-empty-1200x800', size: [1200, 800], options: '{ role: null, clans: 0 }', wait: '[data-part="directory-empty"]' },
  { name: 'clans-error-1200x800', size: [1200, 800], options: `{ overrides: { 'GET /api/me/clans': () => { throw 'Error: NOT_IN_CLAN|You are not in a clan'; } } }`, wait: '[role="alert"]' },
  { name: 'clans-hostile-1200x800', size: [1200, 800], options: `{ overrides: { 'GET /api/me/clans/c1': () => ({ viewerRole: 'leader', selfSteamId: '76561190000000001', motd: { text: '<img src=x onerror="globalThis.__pwned=1">', by: '<b>x</b>' }, clan: { id: 'c1', tag: '<i>', name: '<img src=x onerror="globalThis.__pwned=1">', color: 'red;background:url(x)', logoUrl: 'https://evil.example/x.png', description: '<script>globalThis.__pwned=1</script>', memberList: [{ steamId: '7', name: '<img src=x onerror="globalThis.__pwned=1">', role: 'member' }], log: [{ type: '<img src=x onerror=alert(1)>', name: '<b>n</b>' }] } }) } }`, wait: '[data-part="directory"] tbody tr', clicks: ['[data-part="my-clan"] button'], waitAfter: '[data-part="hero"]' },
  { name: 'clans-shell-en-1200x800', size: [1200, 800], extra: "{ get_settings: { language: 'en', map: { basemap: 'kestrow' } } }", wait: '[data-part="directory"] tbody tr' },
);

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

async function main() {
  await fsp.mkdir(out, { recursive: true });
  const server = await serve(dist);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'thevorn-clan-shots-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  await context.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()));
  const failures = [];
  try {
    for (const shot of shots) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.setViewportSize({ width: shot.size[0], height: shot.size[1] });
      await page.addInitScript(initScript(shot.options ?? '{}', shot.extra ?? '{}', `${base}/asset/`));
      await page.goto(`${base}/index.html#clanes`);
      try {
        await page.waitForSelector(shot.wait, { timeout: 10000 });
        for (const selector of shot.clicks ?? []) await page.click(selector, { timeout: 10000 });
        if (shot.waitAfter) await page.waitForSelector(shot.waitAfter, { timeout: 10000 });
      } catch (e) {
        failures.push(`${shot.name}: ${String(e).split('\n')[0]}`);
      }
      await page.waitForTimeout(shot.settle ?? 300);
      if (shot.name.includes('hostile')) {
        const bad = await page.evaluate(() => (globalThis.__pwned ? 1 : 0) + document.querySelectorAll('.clans img[onerror], .clans script, .clans [style*="url("]').length);
        if (bad) failures.push(`${shot.name}: hostile text became markup (${bad})`);
      }
      await page.screenshot({ path: path.join(out, `${shot.name}.png`) });
      if (errors.length) failures.push(`${shot.name}: page errors: ${errors.join('; ')}`);
      for (const v of await takeViolations(page)) failures.push(`${shot.name}: left the core's contract: ${v}`);
      await page.close();
    }
  } finally {
    await context.close();
    server.close();
    await fsp.rm(profile, { recursive: true, force: true });
  }
  for (const f of failures) console.error(f);
  console.log(`screenshots in ${out}`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
