// The room panel, the live layers, the voice tab and the notices tab in the real program: signed
// in to the loopback platform with the map data downloaded, a room created from the panel gets
// the room fake's demo member and mark on the map; the platform's live feeds are drawn; without a
// voice host (WebKitGTK has no WebRTC) the voice tab says voice cannot run and asks the platform
// nothing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WALK = path.join(here, '..', '..', 'demo', 'replay', 'gateway_walk.txt');
const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  room: process.env.THEVORN_E2E_ROOM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
};

let profile;
let requestLog;
const fakes = [];
let app;

const requests = () => (fs.existsSync(requestLog) ? fs.readFileSync(requestLog, 'utf8') : '');

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('voice-room-panel');
  requestLog = path.join(profile.root, 'platform-requests.txt');
  const [platform, sites, room] = (
    await Promise.all([
      startFake(helpers.platform, ['--request-log', requestLog], { children: fakes }),
      startFake(helpers.sites, [], { children: fakes }),
      startFake(helpers.room, [], { children: fakes }),
    ])
  ).map((fake) => fake.origin);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform,
    ...mapSitesEnv(sites),
    THEVORN_ROOM_URL: room,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
    // No voice host: voice stays unavailable, as in a build without Qt WebEngine.
    THEVORN_VOICE_HOST: '',
  });
  app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: 'voice_room_panel' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 20000 });
  assert.deepEqual(await app.invoke('fetch_data', { force: false }), { ok: null });
  await waitFor('the map data on disk', async () => (await app.invoke('data_status')).ok?.basemapFullmap === true, { timeoutMs: 30000 });
});

after(async () => {
  await app?.stop();
  await stopFakes(fakes);
  profile?.remove();
});

test('a room created from the panel shows the demo member and its mark on the map', async () => {
  await waitFor('the room panel', () => app.execute(`return !!document.querySelector('[data-part="room-panel"]')`), { timeoutMs: 20000 });
  await waitFor('the room websocket', async () => (await app.invoke('maproom_state')).ok.connected, { timeoutMs: 20000 });
  await app.click('[data-part="room-panel"] button.wide');
  const title = await waitFor(
    'the room code in the panel title',
    () => app.execute(`const t = document.querySelector('[data-part="room-panel"] .title')?.textContent ?? ''; return /^Sala [A-Z0-9]{6}$/.test(t) ? t : null;`),
    { timeoutMs: 20000 },
  );
  assert.ok(title);
  await waitFor(
    'the demo member in the panel and on the map',
    () =>
      app.execute(`
        const names = [...document.querySelectorAll('[data-part="room-panel"] .players li')].map((l) => l.textContent);
        const onMap = [...document.querySelectorAll('.leaflet-tooltip')].some((t) => t.textContent.includes('Rastreadora'));
        return names.some((n) => n.includes('Rastreadora')) && onMap;`),
    { timeoutMs: 30000 },
  );
  const counts = await waitFor(
    'the demo mark',
    () => app.execute(`const p = document.querySelector('[data-part="room-panel"] p.small')?.textContent ?? ''; return /[1-9]\\d* marcas/.test(p) ? p : null;`),
    { timeoutMs: 30000 },
  );
  assert.match(counts, /jugadores · [1-9]\d* marcas/);
  // The live feeds of the platform fake on their layers: territories with their labels.
  await waitFor('a territory of the platform', () => app.execute(`return [...document.querySelectorAll('.leaflet-tooltip')].some((t) => t.textContent.includes('Paso del Río'))`), {
    timeoutMs: 30000,
  });
  await app.nextFrame();
  await app.screenshot('voice_room_panel_map');
});

test('the voice tab says voice cannot run here and asks the platform nothing', async () => {
  await app.invoke('open_main_tab', { tab: 'voz' });
  await waitFor('the voice tab', () => app.execute(`return document.querySelector('section[data-tab="voz"] [data-part="voice-status"]')?.textContent ?? null`), {
    timeoutMs: 15000,
  }).then((text) => assert.equal(text, 'La voz no está disponible en esta versión de la app.'));
  const disabled = await app.execute(`return document.querySelector('section[data-tab="voz"] button.main').disabled`);
  assert.equal(disabled, true);
  assert.doesNotMatch(requests(), /\/auth\/voice/);
  await app.nextFrame();
  await app.screenshot('voice_tab_unavailable');
});

test('the notices tab opens on the feed it is given', async () => {
  await app.invoke('open_main_tab', { tab: 'avisos' });
  const text = await waitFor('the notices tab', () => app.execute(`return document.querySelector('section[data-tab="avisos"]')?.textContent ?? null`), { timeoutMs: 15000 });
  assert.match(text, /Monedas ganadas \(historial\)/);
  await app.nextFrame();
  await app.screenshot('notices_tab');
});

test('a creature sighting sent by another page shows a toast once its switch is on', async () => {
  const patched = await app.invoke('patch_settings', { patch: { alerts: { nearby_creature: true } } });
  assert.equal(patched.ok?.alerts?.nearby_creature, true, JSON.stringify(patched));
  // The minimap page sends this event; any page's emit reaches every window.
  await app.invoke('plugin:event|emit', { event: 'alert://nearby-creature', payload: { distanceM: 41.6 } });
  const text = await waitFor('the toast', () => app.execute(`return document.querySelector('[data-part="alert-toasts"] [data-kind="creature"]')?.textContent ?? null`), {
    timeoutMs: 10000,
  });
  assert.match(text, /Avistamiento de criatura cerca/);
  assert.match(text, /unos 42 m/);
  await app.nextFrame();
  await app.screenshot('alert_toast');
});
