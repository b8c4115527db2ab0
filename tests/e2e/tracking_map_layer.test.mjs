// The tracking service's live-map layer in the real program: signed in to the loopback platform
// with the map data downloaded, then to the loopback tracking service with its token. The map
// tab draws the service's nest, route and hunting ground over the basemap once the layer is
// switched on, and the garage commands answer from the service.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';
import { decodePng } from './lib/png.mjs';

const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  tracking: process.env.THEVORN_E2E_TRACKING_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
};
const TOKEN = 'ovl-demo-token-3f9a';

let profile;
const fakes = [];
let app;

// Pixels of a screenshot close to one of the layer's colours (the shapes are drawn on Leaflet's
// canvas, so the screenshot is where they show).
function layerPixels(file) {
  const image = decodePng(fs.readFileSync(file));
  const colours = [[0xf2, 0xa3, 0x3a], [0x4f, 0xc3, 0xf7], [0xe5, 0x73, 0x73]];
  let count = 0;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const [r, g, b] = image.at(x, y);
      if (colours.some(([cr, cg, cb]) => Math.abs(r - cr) + Math.abs(g - cg) + Math.abs(b - cb) < 40)) count += 1;
    }
  }
  return count;
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('tracking-layer');
  const [platform, sites, tracking] = (
    await Promise.all([
      startFake(helpers.platform, [], { children: fakes }),
      startFake(helpers.sites, [], { children: fakes }),
      startFake(helpers.tracking, [], { children: fakes }),
    ])
  ).map((fake) => fake.origin);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform,
    ...mapSitesEnv(sites),
    THEVORN_TRACKING_URL: tracking,
    THEVORN_TRANSLATE_URL: tracking,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, logName: 'tracking_map_layer' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  await app?.stop();
  await stopFakes(fakes);
  profile?.remove();
});

test('signed in to the platform with the map data, then to the tracking service', async () => {
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, {
    timeoutMs: 20000,
  });
  assert.deepEqual(await app.invoke('fetch_data', { force: false }), { ok: null });
  await waitFor(
    'the map data on disk',
    async () => {
      const status = (await app.invoke('data_status')).ok;
      return status?.basemapFullmap === true && status?.pois === true;
    },
    { timeoutMs: 30000 },
  );
  const before = await app.invoke('vornpilot_overlay_map');
  assert.equal(before.ok?.reason, 'not-logged-in', JSON.stringify(before));
  assert.deepEqual(await app.invoke('vornpilot_set_token', { token: TOKEN }), { ok: null });
});

test('the map tab draws the service layer over the basemap', async () => {
  const layer = await app.invoke('vornpilot_overlay_map');
  assert.equal(layer.ok?.available, true, JSON.stringify(layer));
  assert.deepEqual(layer.ok.pois.map((p) => p.id), ['nest-1', 'route-1', 'hunt-1']);
  assert.deepEqual(layer.ok.categories.map((c) => c.name), ['Nidos', 'Rutas', 'Caza', 'Eventos']);
  await app.invoke('patch_settings', { patch: { layers: { vornpilot: true } } });
  await waitFor(
    'the basemap drawn',
    () => app.execute(`return [...document.querySelectorAll('.leaflet-image-layer')].some((img) => img.complete && img.naturalWidth > 0);`),
    { timeoutMs: 20000 },
  );
  await waitFor('the layer switch', async () => ((await app.execute('return document.body.innerText')) ?? '').includes('POI del server (VornPilot)'), {
    timeoutMs: 20000,
  });
  await app.nextFrame();
  const shot = await app.screenshot('tracking_map_layer');
  assert.ok(layerPixels(shot) > 50, `no layer colours in ${shot}`);
});

test('the garage answers from the service', async () => {
  const garage = await app.invoke('vornpilot_garage');
  assert.deepEqual(Object.keys(garage.ok ?? {}).sort(), ['currencyName', 'dinos', 'liveSwap', 'sellingEnabled'], JSON.stringify(garage));
  assert.equal(garage.ok.currencyName, 'Colmillos');
  const renamed = await app.invoke('vornpilot_garage_rename', { id: 'g-101', name: 'Kaida' });
  assert.equal(renamed.ok?.ok, true, JSON.stringify(renamed));
  assert.deepEqual(await app.invoke('vornpilot_garage_sell', { id: '..' }), { err: 'invalid-id' });
});
