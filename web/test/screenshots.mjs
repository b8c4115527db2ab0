// Screenshots of the built main page in Debian's chromium, with the scripted core injected.
// Usage: node test/screenshots.mjs <dist folder> <output folder>
import http from 'node:http';
import fs from 'node:fs';
import fsp from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { basemapPng, freshwaterPng } from './map-picture.mjs';
import { contractScript, takeViolations } from './core-contract-script.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [dist = path.join(here, '..', 'dist'), out = path.join(here, '..', '..', 'build', 'screenshots')] = process.argv.slice(2);

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

// The local files the pages ask for by address (see `assetBase` of the scripted core).
const ASSET_PREFIX = '/asset/';
const pictures = { basemap: basemapPng(), freshwater: freshwaterPng() };

function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname.startsWith(ASSET_PREFIX)) {
      const name = decodeURIComponent(url.pathname.slice(ASSET_PREFIX.length));
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(name.includes('freshwater') ? pictures.freshwater : pictures.basemap);
      return;
    }
    let file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
    if (!file.startsWith(path.resolve(root))) {
      res.writeHead(403).end();
      return;
    }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The scripted core and its fixtures are import-free modules: inline them without their exports.
const plain = (file) =>
  fs.readFileSync(path.join(here, file), 'utf8').replace(/^export /gm, '').replace(/^import [^;]*;$/gm, '');
const coreSource = [
  'scripted-bridge.js',
  'fixtures.js',
  'economy-fixtures.js',
  'dino-fixtures.js',
  'storage-fixtures.js',
  'library-fixtures.js',
  'pack-fixtures.js',
  'tab-fixtures.js',
]
  .map(plain)
  .join('\n');

// answersOf names the fixture set of the page (mainAnswers unless given); tabs asks for the
// platform tabs' fixtures in a language.
function initScript(overrides, { assetBase, answersOf = 'mainAnswers', tabs } = {}) {
  const answers = tabs
    ? `tabAnswers(o, ${JSON.stringify(tabs.language ?? 'es')}, ${JSON.stringify(tabs.pack ?? {})})`
    : `${answersOf}(o)`;
  return `(() => {\n${contractScript}${coreSource}\nconst o = (${overrides});\nglobalThis.__core = createScriptedBridge({ answers: ${answers}, assetBase: ${JSON.stringify(assetBase)} });\nglobalThis.playerPanel = playerPanel;\n})();`;
}

// The platform tabs with their fixtures, in both sizes; some in English; then the error and
// empty states.
const TAB_SHOTS = [];
for (const [w, h] of [[1200, 800], [900, 600]]) {
  for (const id of ['dino', 'dinostorage', 'biblioteca', 'manada']) {
    const langs = id === 'manada' ? ['es'] : ['es', 'en'];
    for (const language of langs) {
      TAB_SHOTS.push({
        name: `tab-${id}-${w}x${h}${language === 'en' ? '-en' : ''}`,
        size: [w, h],
        answers: '{}',
        tabs: { language },
        hash: '#' + id,
        wait: `[data-tab="${id}"]`,
        push: id === 'dino' ? ['dino://update', 'PLAYER_UPDATE'] : null,
        clicks: id === 'manada' ? ['button:has-text("Kaida")'] : [],
      });
    }
  }
}
TAB_SHOTS.push(
  { name: 'tab-biblioteca-1200x800-tier-table', size: [1200, 800], answers: '{}', tabs: {}, hash: '#biblioteca', wait: '[data-tab="biblioteca"]',
    clicks: ['button:has-text("Especies")', 'button:has-text("Ranking de mutaciones")'], waitAfter: 'table.is-rank' },
  { name: 'tab-biblioteca-1200x800-hostile-page', size: [1200, 800], answers: '{}', tabs: {}, hash: '#biblioteca', wait: '[data-tab="biblioteca"]',
    clicks: ['button:has-text("Especies")', 'button:has-text("Carnívoros")', 'button:has-text("Tyrannosaurus")'], waitAfter: 'article.guide' },
  { name: 'tab-dino-1200x800-not-in-game', size: [1200, 800], tabs: {}, hash: '#dino', wait: '[data-part="not-in-game"]',
    answers: `{ corvanth_dino_state: { live: { inGame: false, hasLiveDino: false, dinosaur: null }, storage: null, fetchedAtMs: Date.now() } }` },
  { name: 'tab-dinostorage-1200x800-storage-error', size: [1200, 800], tabs: {}, hash: '#dinostorage', wait: '[data-part="storage-error"]',
    answers: `{ corvanth_refresh_storage: () => { throw 'not logged in or fetch failed'; } }` },
  { name: 'tab-dinostorage-1200x800-invalid-cemetery', size: [1200, 800], tabs: {}, hash: '#dinostorage', wait: '[data-tab="dinostorage"]',
    answers: `{ corvanth_graveyard: { capacity: 5 } }`, clicks: ['button:has-text("Cementerio")'], waitAfter: '[data-part="cemetery-error"]' },
  { name: 'tab-dinostorage-1200x800-migration', size: [1200, 800], tabs: {}, hash: '#dinostorage', wait: '[data-tab="dinostorage"]',
    answers: `{ corvanth_features: { maintenance: { vault: true, mode: 'migration', message: 'Migración a Garage en curso' } } }` },
  { name: 'tab-biblioteca-1200x800-error', size: [1200, 800], tabs: {}, hash: '#biblioteca', wait: '[data-part="error"]',
    answers: `{ pergaminos_catalog: () => { throw 'pergaminos http 503'; } }` },
  { name: 'tab-manada-1200x800-empty', size: [1200, 800], tabs: { pack: { empty: true } }, hash: '#manada', wait: '[data-part="empty"]', answers: '{}' },
);

const SIGNED_OUT = '{ corvanth_auth_state: signedOut }';
const SIGNED_IN = '{}';

const shots = [
  { name: 'main-1200x800-signed-out', size: [1200, 800], answers: SIGNED_OUT, wait: '[data-gate="signin"]' },
  { name: 'main-1200x800-signed-in', size: [1200, 800], answers: SIGNED_IN, wait: 'nav', fits: true },
  { name: 'main-1920x1000-signed-in', size: [1920, 1000], answers: SIGNED_IN, wait: 'nav', fits: true },
  { name: 'main-900x600-signed-out', size: [900, 600], answers: SIGNED_OUT, wait: '[data-gate="signin"]' },
  { name: 'main-900x600-signed-in', size: [900, 600], answers: SIGNED_IN, wait: 'nav', overflow: true },
  { name: 'main-900x600-overflow-menu', size: [900, 600], answers: SIGNED_IN, wait: 'nav', overflow: true, openMenu: true },
  {
    name: 'main-1200x800-warnings-en',
    size: [1200, 800],
    answers: `{ get_fullscreen_mode: 0, get_settings: { language: 'en' } }`,
    wait: 'nav',
    push: ['hotkey://failed', [{ action: 'toggle_minimap', spec: 'Ctrl+M' }, { action: 'zoom_in', spec: 'Alt+Plus' }]],
  },
  {
    name: 'main-1200x800-update-blocked',
    size: [1200, 800],
    answers: `{ overlay_update_status: { ...noUpdate, currentVersion: '0.2.90', latestVersion: '0.3.0', updateRequired: true, downloadUrl: 'https://platform.example/dl', notes: 'Nueva capa de territorios.' }, overlay_install_update: () => { throw 'Error: signature mismatch'; } }`,
    wait: '[data-gate="update-blocked"]',
  },
  { name: 'main-1200x800-donate', size: [1200, 800], answers: SIGNED_IN, wait: 'nav', hash: '#settings', push: ['main://goto-tab', 'donate'] },
  // The full map tab (the scripted core's map: every layer, trails, waypoints, a line).
  {
    name: 'map-1200x800-es-layers',
    size: [1200, 800],
    answers: `{ get_settings: { language: 'es', map: { basemap: 'kestrow' }, layers: { vornpilot: true } }, vornpilot_overlay_map: { available: true, categories: [{ id: 1, name: 'Base' }], pois: [{ name: 'Fuerte', categoryId: 1, color: '#ff9a79', pointsPx: [[1600, 1200], [1750, 1220], [1700, 1350]] }, { name: 'Camino', categoryId: 1, color: 'bad;color:red', pointsPx: [[200, 200], [600, 250]] }] } }`,
    wait: '.map-player',
    map: true,
  },
  {
    name: 'map-1200x800-es-edge-arrow',
    size: [1200, 800],
    answers: SIGNED_IN,
    wait: '.map-player',
    map: true,
    act: async (page) => {
      await page.fill('input[type="search"]', 'Cumbres');
      await page.press('input[type="search"]', 'Enter');
      await page.waitForTimeout(400);
      await page.evaluate(() => globalThis.__core.push('position://update', { xCm: 1, yCm: 2, px: 150, py: 1500, headingDeg: 200, compassKey: 'dir.S', inBounds: true }));
      await page.waitForSelector('.edge-arrow');
    },
  },
  {
    name: 'map-900x600-en-dialog',
    size: [900, 600],
    answers: `{ get_settings: { language: 'en', map: { basemap: 'kestrow' } } }`,
    wait: '.map-player',
    map: true,
    act: async (page) => {
      // Clear of the room panel, which floats at the map's top left.
      await page.click('[data-part="fullmap"]', { button: 'right', position: { x: 480, y: 300 } });
      await page.waitForSelector('[role="dialog"]');
      await page.click('[role="dialog"] .presets button:nth-child(2)');
      await page.type('[role="dialog"] input', 'Nest');
    },
  },
  {
    name: 'map-900x600-en-search',
    size: [900, 600],
    answers: `{ get_settings: { language: 'en', map: { basemap: 'kestrow' } } }`,
    wait: '.map-player',
    map: true,
    act: async (page) => {
      await page.fill('input[type="search"]', 'a');
    },
  },
  {
    name: 'map-900x600-en-coords-failed',
    size: [900, 600],
    answers: `{ get_settings: { language: 'en', map: { basemap: 'kestrow' } } }`,
    wait: '.map-player',
    map: true,
    act: async (page) => {
      await page.fill('input[type="search"]', '12 34');
      await page.press('input[type="search"]', 'Enter');
      await page.waitForSelector('.results .failed');
    },
  },
  {
    name: 'map-1200x800-es-no-position-pois-failed',
    size: [1200, 800],
    answers: `{ get_current_position: null, get_pois_render: () => { throw 'No such file or directory'; } }`,
    wait: '.leaflet-container',
    map: true,
  },
  // The clan-war panel of the clock window.
  { name: 'war-400x300', size: [400, 300], page: 'clock.html', answers: '{}', answersOf: 'warAnswers', wait: '.war-card' },
  { name: 'war-800x600', size: [800, 600], page: 'clock.html', answers: '{}', answersOf: 'warAnswers', wait: '.war-card' },
  {
    name: 'war-800x600-edit',
    size: [800, 600],
    page: 'clock.html',
    answers: `{ clock_side_left: true, get_settings: { clock: { width_px: 300, height_px: 200, opacity: 0.9, font_size_px: 10 } } }`,
    answersOf: 'warAnswers',
    wait: '.war-card',
    push: ['hud://edit', true],
  },
  {
    name: 'war-400x300-hidden',
    size: [400, 300],
    page: 'clock.html',
    answers: '{}',
    answersOf: 'warAnswers',
    wait: '.war-card',
    act: async (page) => {
      await page.evaluate(() => globalThis.__core.push('hud://edit', true));
      await page.click('.war-hide');
      await page.evaluate(() => globalThis.__core.push('hud://edit', false));
      await page.waitForSelector('.war-panel[hidden]', { state: 'attached' });
    },
  },
  ...economyShots(),
  ...TAB_SHOTS,
  ...settingsShots(),
  ...firstRunShots(),
  ...overlayShots(),
];

// The coin tabs and the wallet, at both sizes, with their fixtures; error and empty states; one
// in English (the shell's texts; these tabs keep their Spanish texts).
function economyShots() {
  const api = (overrides = '') => `{ friends_api: economyApi({ ${overrides} }) }`;
  const list = [];
  for (const [w, h] of [
    [1200, 800],
    [900, 600],
  ]) {
    const size = [w, h];
    const tag = `${w}x${h}`;
    list.push(
      { name: `ranking-${tag}`, size, answers: api(), hash: '#clasificacion', wait: '[data-part="podium"]' },
      { name: `bounties-${tag}`, size, answers: api(), hash: '#bounties', wait: '[data-bounty]' },
      { name: `missions-${tag}`, size, answers: api(), hash: '#misiones', wait: '[data-quest]' },
      { name: `shop-${tag}`, size, answers: api(), hash: '#tienda', wait: '[data-product]' },
      {
        name: `wallet-pending-${tag}`,
        size,
        answers: api(),
        hash: '#misiones',
        wait: '[data-quest]',
        before: `sessionStorage.setItem('coin-transfer-pending:76561190000000001', JSON.stringify({ recipientSteamId: '76561198000030001', amount: 1500, requestId: '0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e7f' }))`,
        click: 'text=Monedero de monedas',
        waitAfter: '[data-transfer]',
      },
      { name: `profile-card-${tag}`, size, answers: api(), hash: '#clasificacion', wait: '[data-part="podium"]', click: '[data-part="podium"] .name', waitAfter: '[data-part="level"]' },
    );
  }
  list.push(
    {
      name: 'ranking-1200x800-error',
      size: [1200, 800],
      answers: api(`'GET /api/me/ranking': () => { throw 'Error: UPSTREAM_ERROR'; }`),
      hash: '#clasificacion',
      wait: '[role="alert"]',
    },
    {
      name: 'bounties-1200x800-empty',
      size: [1200, 800],
      answers: api(`'GET /api/me/bounties': { bounties: [], candidates: [] }`),
      hash: '#bounties',
      wait: 'text=No hay recompensas activas.',
    },
    {
      name: 'missions-1200x800-error-empty',
      size: [1200, 800],
      answers: api(`'GET /api/me/explorer-quests': () => { throw 'STEAM_NOT_VERIFIED'; }`),
      hash: '#misiones',
      wait: '[role="alert"]',
    },
    {
      name: 'shop-900x600-empty',
      size: [900, 600],
      answers: api(`'GET /api/me/powerups': { products: [], history: [], membership: null, clanShopEnabled: false }`),
      hash: '#tienda',
      wait: 'text=No hay potenciadores disponibles.',
    },
    {
      name: 'shop-1200x800-en',
      size: [1200, 800],
      answers: `{ get_settings: { language: 'en' }, friends_api: economyApi({}) }`,
      hash: '#tienda',
      wait: '[data-product]',
    },
  );
  return list;
}

// The settings tab: both languages, the small window, and a hotkey row refusing a press.
function settingsShots() {
  const answers = (settings) =>
    `{ get_settings: ${settings}, minimap_game_client_rect: [0, 0, 1920, 1080], hud_set_edit: null, check_hotkey_available: true }`;
  const tree = (language) =>
    `{ language: '${language}', map: { basemap: 'kestrow' }, minimap: { visible: true, size_px: 260, corner: 'top-right', profiles: { '1920x1080': { sizePx: 320 } } }, clock: { notifications: { enabled: false } }, hotkeys: { toggle_minimap: 'Ctrl+Shift+M', toggle_minimap_expand: 'Z', zoom_in: 'Ctrl+Plus' }, number_format: 'auto' }`;
  return [
    { name: 'settings-1200x800-es', size: [1200, 800], answers: answers(tree('es')), hash: '#settings', wait: '[data-tab="settings"]' },
    { name: 'settings-1200x800-en', size: [1200, 800], answers: answers(tree('en')), hash: '#settings', wait: '[data-tab="settings"]' },
    ...[['hud', '[data-part="hud-move"]'], ['war', '[data-part="war-move"]'], ['banner', '[data-part="feed-test"]'], ['placement', '[data-section="basemap"]']].map(([part, anchor]) => ({
      name: `settings-1200x800-es-${part}`,
      size: [1200, 800],
      answers: answers(tree('es')),
      hash: '#settings',
      wait: '[data-tab="settings"]',
      act: async (page) => {
        if (part === 'placement') await page.click('summary');
        await page.$eval(anchor, (el) => el.scrollIntoView({ block: 'end' }));
      },
    })),
    { name: 'settings-900x600-es', size: [900, 600], answers: answers(tree('es')), hash: '#settings', wait: '[data-tab="settings"]' },
    {
      name: 'settings-1200x800-hotkey-capturing',
      size: [1200, 800],
      answers: answers(tree('es')),
      hash: '#settings',
      wait: '[data-tab="settings"]',
      act: async (page) => {
        await page.click('[data-action="toggle_minimap"] .field');
        await page.keyboard.press('F25').catch(() => {});
        await page.keyboard.press('m');
        await page.waitForSelector('[data-action="toggle_minimap"] .error');
        await page.$eval('[data-section="hotkeys"]', (el) => el.scrollIntoView());
      },
    },
  ];
}

// The first-run download in place of the map tab, in each of its states.
function firstRunShots() {
  const missing = `{ data_status: { basemapMinimap: false, basemapFullmap: false, pois: false }, fetch_data: null }`;
  const rows = [
    ['basemap_minimap.webp', 'done'],
    ['basemap_fullmap.webp', 'done'],
    ['overlays/freshwater.webp', 'skipped'],
    ['pois.json', 'downloading'],
  ];
  const progress = (list) => async (page) => {
    await page.click('text=Iniciar descarga');
    await page.evaluate((items) => {
      for (const [file, status, error] of items) globalThis.__core.push('fetch://progress', { file, status, error: error ?? null });
    }, list);
  };
  const finished = (list, result) => async (page) => {
    await progress(list)(page);
    await page.evaluate((r) => globalThis.__core.push('fetch://finished', r), result);
  };
  const failedPois = [...rows.slice(0, 3), ['pois.json', 'error', 'http 503 from the map data host: the service is unavailable right now, try again later']];
  return [
    { name: 'firstrun-1200x800-idle', size: [1200, 800], answers: missing, wait: '[data-tab="firstrun"]' },
    { name: 'firstrun-1200x800-running', size: [1200, 800], answers: missing, wait: '[data-tab="firstrun"]', act: progress(rows) },
    {
      name: 'firstrun-1200x800-partial',
      size: [1200, 800],
      answers: missing,
      wait: '[data-tab="firstrun"]',
      act: finished(failedPois, { ok: false, basemapOk: true, poisOk: false, error: 'pois' }),
    },
    {
      name: 'firstrun-900x600-failed',
      size: [900, 600],
      answers: missing,
      wait: '[data-tab="firstrun"]',
      act: finished([['basemap_minimap.webp', 'error', 'connection refused']], { ok: false, basemapOk: false, poisOk: false, error: 'basemap' }),
    },
  ];
}

// The overlay documents over a dark stand-in for the game.
function overlayShots() {
  const dark = async (page) => {
    await page.evaluate(() => {
      document.body.style.cssText += ';min-height:100vh;background:linear-gradient(135deg, #2b3a2a, #0d120c 60%, #3a2f1f) !important';
    });
  };
  const dino = `{ live: { inGame: true, hasLiveDino: true, dinosaur: { stamina: 0.12, thirst: 0.64, hunger: 0.82, maxHunger: 0, nutrients: { proteinValue: 40, carbValue: 30 } } } }`;
  const hud = (edit) => `{ get_settings: { hud: { nutrients_enabled: true, colors: { hunger: 'not-a-colour' } } }, corvanth_dino_state: ${dino}, patch_settings: {} }`;
  const list = [];
  for (const [w, h] of [[300, 240], [600, 480]]) {
    list.push(
      { name: `hud-${w}x${h}`, size: [w, h], page: 'hud.html', answers: hud(false), wait: '.hud-value', act: dark },
      {
        name: `hud-${w}x${h}-edit`,
        size: [w, h],
        page: 'hud.html',
        answers: hud(true),
        wait: '.hud-value',
        act: async (page) => {
          await dark(page);
          await page.evaluate(() => globalThis.__core.push('hud://edit', true));
          await page.waitForSelector('.hud-hint');
        },
      },
    );
  }
  const banner = (events, settings = '{}', closeFirst = false) => ({
    answers: `{ get_settings: { feed: ${settings} }, banner_set_interactive: null, open_main_tab: null }`,
    act: async (page) => {
      await dark(page);
      await page.waitForFunction(() => globalThis.__core.listening('feed://events'));
      await page.evaluate((list) => globalThis.__core.push('feed://events', list), events);
      await page.waitForSelector('.pill');
      if (closeFirst) {
        await page.click('.pill .close');
        await page.waitForSelector('.pill:not(.leaving) .amount');
      }
      await page.waitForTimeout(400);
    },
  });
  const coin = (amount) => ({ category: 'economy', severity: 'good', icon: 'coin', text: 'Monedas por sobrevivir', amount });
  list.push(
    { name: 'banner-900x34-coins', size: [900, 34], page: 'banner.html', wait: '#app', ...banner([{ category: 'quest', severity: 'info', icon: 'quest', text: 'Misión aceptada: Sed del valle' }, coin(120), coin(35), coin(80)], '{}', true) },
    { name: 'banner-900x34-bad-pulse', size: [900, 34], page: 'banner.html', wait: '#app', ...banner([{ category: 'combat', severity: 'bad', icon: 'death', text: 'Tu Allosaurus murió en Paso del Río', tab: 'dino' }], `{ colors: { combat: 'red;x' } }`) },
    {
      name: 'banner-900x34-summary',
      size: [900, 34],
      page: 'banner.html',
      wait: '#app',
      ...banner([
        { ...coin(50), catchup: true },
        { ...coin(-10), catchup: true },
        { category: 'quest', icon: 'quest', text: 'Misión completada', catchup: true },
        { category: 'clan', icon: 'clan', text: 'Nuevo miembro', catchup: true },
      ]),
    },
    {
      name: 'tabbar-840x40-hover',
      size: [840, 40],
      page: 'tabbar.html',
      answers: '{ open_main_tab: null }',
      wait: '.tabbar',
      act: async (page) => {
        await dark(page);
        await page.hover('button[data-tab="dino"]');
      },
    },
  );
  return list;
}

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function navState(page) {
  return page.evaluate(() => {
    const nav = document.querySelector('nav[aria-label="Navegación principal"]');
    return {
      overflowing: nav.scrollWidth - nav.clientWidth > 1,
      shown: nav.querySelectorAll('button').length,
      more: !!document.querySelector('button[aria-label="Más pestañas"]'),
    };
  });
}

async function main() {
  await fsp.mkdir(out, { recursive: true });
  const server = await serve(dist);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'thevorn-shots-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: FLAGS,
  });
  // Only our own server: the web fonts and any other outside address are refused.
  await context.route('**/*', (route) => (route.request().url().startsWith(base) ? route.continue() : route.abort()));
  const failures = [];
  try {
    // SHOTS=word1,word2 takes only the shots whose names hold one of the words.
    const only = (process.env.SHOTS ?? '').split(',').filter(Boolean);
    for (const shot of shots.filter((s) => !only.length || only.some((w) => s.name.includes(w)))) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.setViewportSize({ width: shot.size[0], height: shot.size[1] });
      await page.addInitScript(initScript(shot.answers, { assetBase: `${base}${ASSET_PREFIX}`, answersOf: shot.answersOf, tabs: shot.tabs }));
      if (shot.before) await page.addInitScript(shot.before);
      await page.goto(`${base}/${shot.page ?? 'index.html'}${shot.page ? '' : (shot.hash ?? '#map')}`);
      await page.waitForSelector(shot.wait, { timeout: 10000 });
      if (!shot.page) await page.waitForFunction(() => !document.querySelector('main .waiting'), null, { timeout: 10000 });
      if (shot.map) {
        // The basemap has drawn: the image overlay finished loading.
        await page.waitForFunction(() => [...document.querySelectorAll('.leaflet-image-layer')].some((img) => img.complete && img.naturalWidth > 0), null, { timeout: 10000 });
      }
      if (shot.act) await shot.act(page);
      if (shot.push) {
        await page.waitForFunction((event) => globalThis.__core.listening(event), shot.push[0], { timeout: 10000 });
        await page.evaluate(([event, payload]) => {
          const value = payload === 'PLAYER_UPDATE' ? { fetchedAtMs: Date.now() - 5000, player: playerPanel() } : payload;
          globalThis.__core.push(event, value);
        }, shot.push);
      }
      for (const selector of [...(shot.clicks ?? []), ...(shot.click ? [shot.click] : [])]) {
        await page.click(selector, { timeout: 10000 });
      }
      if (shot.waitAfter) await page.waitForSelector(shot.waitAfter, { timeout: 10000 });
      if (shot.name.includes('hostile')) {
        const found = await page.evaluate(() => document.querySelectorAll('article.guide script, article.guide iframe, article.guide form, article.guide svg, article.guide style, article.guide [style]').length + (globalThis.__pwned ? 100 : 0));
        if (found) failures.push(`${shot.name}: the guide page kept ${found} hostile parts`);
      }
      await page.waitForTimeout(300);
      if (shot.fits || shot.overflow) {
        // The navigation fits itself over several frames, which a loaded machine draws slowly:
        // with the overflow menu too, which takes the tabs that do not fit.
        await page
          .waitForFunction((menu) => {
            const nav = document.querySelector('nav[aria-label="Navegación principal"]');
            const more = !!document.querySelector('button[aria-label="Más pestañas"]');
            return nav && nav.scrollWidth - nav.clientWidth <= 1 && (!menu || more);
          }, !!shot.overflow, { timeout: 5000 })
          .catch(() => {});
        const state = await navState(page);
        if (state.overflowing) failures.push(`${shot.name}: the navigation overflows its header`);
        if (shot.overflow && !state.more) failures.push(`${shot.name}: no overflow menu although the tabs cannot fit`);
        console.log(`${shot.name}: ${state.shown} tabs shown, overflow menu ${state.more ? 'on' : 'off'}`);
      }
      if (shot.openMenu) {
        await page.click('button[aria-label="Más pestañas"]');
        await page.waitForSelector('[role="menu"]');
        const items = await page.locator('[role="menu"] [role="menuitem"]').count();
        const { shown } = await navState(page);
        if (items + shown !== 14) failures.push(`${shot.name}: ${shown} tabs + ${items} in the menu is not 14`);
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
