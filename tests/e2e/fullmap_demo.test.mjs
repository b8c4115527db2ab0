// The demo as scripts/run plays it: the program against the loopback platform and map sites,
// signed in through the demo browser, the map data downloaded from the first-run page, the demo
// walk playing. The map tab shows the basemap, the layers and the player's arrow moving; the
// platform's territory war has the zone the walk crosses.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WALK = path.join(here, '..', '..', 'demo', 'replay', 'gateway_walk.txt');
const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
};

let profile;
const fakes = [];
let app;

// Where the player's marker is drawn on screen, or null.
const playerAt = () =>
  app.execute(`
    const el = document.querySelector('.map-player-anchor');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const svg = el.querySelector('svg');
    return { x: Math.round(r.x), y: Math.round(r.y), turn: svg ? svg.style.transform : '' };`);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('fullmap-demo');
  const [platform, sites] = (
    await Promise.all([startFake(helpers.platform, [], { children: fakes }), startFake(helpers.sites, [], { children: fakes })])
  ).map((fake) => fake.origin);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform,
    ...mapSitesEnv(sites),
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: 'fullmap_demo' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  await app?.stop();
  await stopFakes(fakes);
  profile?.remove();
});

test('signed in through the platform fake, the map data downloaded from the first-run page', async () => {
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, {
    timeoutMs: 20000,
  });
  // An empty data folder: the start itself begins the download of the missing basemap, and the
  // map tab shows the one-time download in its place until the files are in. On a quick machine
  // the files may be in before the shell shows, and the map comes at once.
  const phase = () => app.execute('return document.querySelector(\'[data-tab="firstrun"]\')?.dataset.phase ?? null;');
  const first = await waitFor(
    'the first-run download or the map',
    async () => (await phase()) ?? ((await app.execute('return !!document.querySelector(".leaflet-container")')) ? 'map' : null),
    { timeoutMs: 20000 },
  );
  if (first !== 'map') await showsTheDownloadRows(phase);
  const status = (await app.invoke('data_status')).ok;
  assert.equal(status?.basemapFullmap, true, JSON.stringify(status));
  // Then the panel hands back to the map.
  await waitFor('the map in place of the download', async () => (await phase()) === null, { timeoutMs: 10000 });
});

test('the map tab shows the basemap, the layers and the moving player', async () => {
  await waitFor(
    'the basemap drawn',
    () =>
      app.execute(
        `return [...document.querySelectorAll('.leaflet-image-layer')].some((img) => img.complete && img.naturalWidth > 0);`,
      ),
    { timeoutMs: 20000 },
  );
  const layers = await app.execute(`return [...document.querySelectorAll('.side .layer span:last-child')].map((e) => e.textContent);`);
  assert.ok(layers.length >= 4, `layer switches: ${layers.join(', ')}`);
  const first = await waitFor('the player on the map', () => playerAt(), { timeoutMs: 20000 });
  const moved = await waitFor(
    'the player moving with the walk',
    async () => {
      const now = await playerAt();
      return now && (now.turn !== first.turn || now.x !== first.x || now.y !== first.y) ? now : null;
    },
    { timeoutMs: 20000 },
  );
  assert.ok(moved);
  await app.nextFrame();
  await app.screenshot('fullmap_demo');
});

test('the territory war of the platform cycles its phases over the zone the walk crosses', async () => {
  const answer = await app.invoke('friends_api', { method: 'GET', path: '/api/me/territory-war', body: null });
  assert.equal(answer.ok?.enabled, true, JSON.stringify(answer));
  const zone = answer.ok.territories[0];
  assert.equal(zone.name, 'Paso del Río');
  assert.ok(['holding', 'entry_window', 'pvp_locked', 'under_attack', 'cooldown'].includes(zone.phase));
  const territories = await app.invoke('friends_api', { method: 'GET', path: '/api/public/territories', body: null });
  assert.deepEqual(
    territories.ok.territories.filter((t) => t.enabled !== false).map((t) => t.id),
    ['t-rio', 't-alto'],
  );
});

test('the clan-war panel page draws the zone of the platform war', async () => {
  // The overlay window that carries this page comes with the overlay windows; its page runs the
  // same in the main window's webview, with the same commands.
  await app.execute(`location.href = new URL('clock.html', location.href).href;`);
  await app.switchToPage(/\/clock\.html/);
  const card = await waitFor(
    'a war card',
    () => app.execute(`const c = document.querySelector('.war-card'); return c ? { style: c.dataset.style, name: c.querySelector('.card-name').textContent } : null;`),
    { timeoutMs: 15000 },
  );
  assert.equal(card.name, 'Paso del Río');
  assert.ok(['entry', 'locked', 'under-attack', 'holding', 'cooldown'].includes(card.style), card.style);
  await app.nextFrame();
  await app.screenshot('war_panel_demo');
});

// The first-run panel's rows as the core reports each file; the panel hands back to the map
// 800 ms after the end.
async function showsTheDownloadRows(phase) {
  await app.screenshot('fullmap_demo_firstrun');
  if ((await phase()) === 'idle') await app.click('[data-tab="firstrun"] button.primary');
  // The rows as the core reports each file; the panel hands back to the map 800 ms after the end.
  let seen = [];
  let lastPhase = null;
  await waitFor(
    'the downloaded files listed',
    async () => {
      const state = await app.execute(
        'const p = document.querySelector(\'[data-tab="firstrun"]\'); return p ? { phase: p.dataset.phase, files: [...p.querySelectorAll("li")].map((li) => li.textContent.trim()) } : null;',
      );
      if (state?.files.length) seen = state.files;
      lastPhase = state?.phase ?? 'gone';
      return seen.length > 0 && (lastPhase === 'done' || lastPhase === 'gone');
    },
    { timeoutMs: 30000, intervalMs: 50 },
  ).catch((e) => assert.fail(`${e.message}; phase ${lastPhase}; rows ${seen.join(' | ')}`));
  // The shell takes the panel away as soon as the basemaps are in, so the last rows seen may
  // still be downloading.
  assert.ok(seen.every((r) => /^[⏳✓•] /.test(r)), seen.join(' | '));
}
