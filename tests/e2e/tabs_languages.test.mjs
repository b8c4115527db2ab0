// The tabs a new user meets, in the real program against the loopback platform and map sites, in
// Spanish and then in English: the map with the player's arrow over the labels, the skins editor,
// the pack's chat, the notices with a clock on every row, and the settings. Each tab leaves a
// screenshot per language for a person to look at.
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

const shown = (id) =>
  app.execute(`const el = document.querySelector('main [data-tab="${id}"]'); return !!el && !el.closest('[hidden]');`);

async function goTo(id) {
  const sent = await app.invoke('plugin:event|emit', { event: 'main://goto-tab', payload: id });
  assert.ok('ok' in sent, JSON.stringify(sent));
  await waitFor(`the ${id} tab`, () => shown(id), { timeoutMs: 15000 });
}

const bodyHas = (text) => app.execute(`return document.body.textContent.includes(${JSON.stringify(text)})`);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('tabs-languages');
  const [platform, sites] = (
    await Promise.all([startFake(helpers.platform, [], { children: fakes }), startFake(helpers.sites, [], { children: fakes })])
  ).map((fake) => fake.origin);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform,
    ...mapSitesEnv(sites),
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: 'tabs_languages' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary', { timeoutMs: 30000 });
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 30000 });
  await waitFor('the map data', async () => (await app.invoke('data_status')).ok?.basemapFullmap === true, { timeoutMs: 30000 });
});

after(async () => {
  await app?.stop();
  await stopFakes(fakes);
  profile?.remove();
});

for (const language of ['es', 'en']) {
  test(`the tabs in ${language === 'es' ? 'Spanish' : 'English'}`, async () => {
    const patched = await app.invoke('patch_settings', { patch: { language } });
    assert.ok('ok' in patched, JSON.stringify(patched));
    // The shell's navigation speaks the chosen language.
    // Its buttons may show icons only: their names are what a reader hears.
    await waitFor('the navigation in the language', () =>
      app.execute(`return document.querySelector('nav.tabs [data-tab="map"]')?.getAttribute('aria-label') === ${JSON.stringify(
        language === 'es' ? 'Mapa' : 'Map',
      )}`),
    );

    await goTo('map');
    await waitFor('the player on the map', async () => (await app.execute(`return !!document.querySelector('.map-player')`)) === true, {
      timeoutMs: 20000,
    });
    // The arrow's pane stacks over the tooltips' pane.
    const stacking = await app.execute(`
      const z = (el) => Number(getComputedStyle(el).zIndex);
      return { player: z(document.querySelector('.map-player').closest('.leaflet-pane')), tips: z(document.querySelector('.leaflet-tooltip-pane')) };`);
    assert.ok(stacking.player > stacking.tips, JSON.stringify(stacking));
    await app.screenshot(`tabs_languages_map_${language}`);

    await goTo('skins');
    await app.screenshot(`tabs_languages_skins_${language}`);

    await goTo('manada');
    await waitFor('the friends', () => bodyHas('Amigos · 2'));
    await app.screenshot(`tabs_languages_manada_${language}`);

    await goTo('avisos');
    await waitFor('a platform notice', async () => (await app.execute(`return document.querySelectorAll('.notices li').length`)) > 0, {
      timeoutMs: 30000,
    });
    assert.equal(await bodyHas('--:--'), false, 'every notice shows its time');
    await app.screenshot(`tabs_languages_avisos_${language}`);

    await goTo('settings');
    await waitFor('the settings', async () => (await app.execute(`return !!document.querySelector('[data-section="language"]')`)) === true);
    await app.screenshot(`tabs_languages_settings_${language}`);
  });
}
