// The settings tab and the overlays over the game: a checkbox of the settings tab lands in the
// settings file; with the fake game in front, the tab bar, HUD and banner windows are over it
// and a tab-bar click brings the main window to its tab.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { config, makeProfile, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  game: process.env.THEVORN_E2E_FAKE_GAME,
};

let profile;
const children = [];
let app;

function startChild(binary, args = [], { firstLine = false } = {}) {
  const child = spawn(binary, args, { stdio: ['ignore', firstLine ? 'pipe' : 'ignore', 'inherit'] });
  children.push(child);
  if (!firstLine) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0].trim());
    });
    child.once('exit', (code) => reject(new Error(`${binary} ended (${code})`)));
  });
}

const hash = () => app.execute('return location.hash;');

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('settings-overlays');
  const platform = await startChild(helpers.platform, [], { firstLine: true });
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: platform, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, args: ['--automation'], logName: 'settings_overlays' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 20000 });
});

after(async () => {
  await app?.stop();
  for (const child of children) {
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  }
  profile?.remove();
});

test('a checkbox of the settings tab lands in the settings file', async () => {
  assert.deepEqual(await app.invoke('open_main_tab', { tab: 'settings' }), { ok: null });
  await waitFor('the settings tab', async () => (await hash()) === '#settings' && app.execute('return !!document.querySelector(\'[data-tab="settings"]\');'));
  await app.click('[data-key="minimap.show_trail"] input');
  const file = await waitFor(
    'show_trail false in settings.json',
    () => profile.filesContaining('"show_trail"').find((f) => path.basename(f) === 'settings.json' && /"show_trail":\s*false/.test(fs.readFileSync(f, 'utf8'))),
    { timeoutMs: 10000 },
  );
  assert.ok(file);
  await app.screenshot('settings_overlays_settings');
});

test('with the game in front, a tab-bar click brings the main window to the settings tab', async () => {
  assert.deepEqual(await app.invoke('open_main_tab', { tab: 'map' }), { ok: null });
  await waitFor('the map tab', async () => (await hash()) === '#map');
  const main = await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await startChild(helpers.game, ['--x', '0', '--y', '0', '--width', '1600', '--height', '900', '--activate-after', '500']);
  await app.switchToPage('tabbar.html', { timeoutMs: 20000 });
  const labels = await waitFor('the tab bar buttons', async () => {
    const list = await app.execute('return [...document.querySelectorAll(".tabbar button")].map((b) => b.textContent);');
    return list.length === 8 ? list : null;
  });
  assert.equal(labels.at(-1), 'Ajustes');
  // Every button fits in the window the core gives the bar.
  assert.ok(await app.execute('return document.querySelector(".tabbar").getBoundingClientRect().width <= innerWidth;'));
  await app.screenshot('settings_overlays_tabbar');
  // The overlays over the game, as the screen shows them: the HUD in edit mode (the live
  // dinosaur's values) and a notice in the banner.
  await app.session.switchToWindow(main);
  assert.deepEqual(await app.invoke('hud_set_edit', { on: true }), { ok: null });
  await app.invoke('plugin:event|emit', {
    event: 'feed://events',
    payload: [{ category: 'economy', severity: 'good', icon: 'coin', text: 'Monedas por sobrevivir', amount: 120, tab: 'tienda' }],
  });
  await app.switchToPage('banner.html');
  // The platform fake's own feed may show its notices beside this one.
  const notices = await waitFor('the notice in the banner', async () => {
    const texts = await app.execute('return [...document.querySelectorAll(".pill .text")].map((t) => t.textContent);');
    return texts.includes('Monedas por sobrevivir') ? texts : null;
  });
  assert.ok(notices.includes('Monedas por sobrevivir'), notices.join(' | '));
  await app.screenshot('settings_overlays_banner');
  await new Promise((r) => setTimeout(r, 1000));
  fs.mkdirSync(config.outDir, { recursive: true });
  spawnSync('import', ['-window', 'root', path.join(config.outDir, 'settings_overlays_screen.png')]);
  await app.switchToPage('hud.html');
  const values = await waitFor('the HUD in edit mode', async () => {
    const list = await app.execute('return [...document.querySelectorAll(".editing .hud-value:not([hidden])")].map((e) => e.textContent);');
    return list.length ? list : null;
  }, { timeoutMs: 20000 }).catch(async (e) => assert.fail(`${e.message}: ${await app.execute('return document.body.innerHTML;')}`));
  // The platform fake's live dinosaur gives the values (the samples stand in only without one).
  assert.deepEqual(values.map((v) => v.split(' ')[0]), ['E', 'A', 'C'], values.join(' | '));
  assert.ok(values.every((v) => /^[EAC] \d{1,3}%$/.test(v)), values.join(' | '));
  await app.screenshot('settings_overlays_hud_edit');
  await app.session.switchToWindow(main);
  assert.deepEqual(await app.invoke('hud_set_edit', { on: false }), { ok: null });
  await app.switchToPage('tabbar.html');
  await app.click('.tabbar button[data-tab="settings"]');
  await app.session.switchToWindow(main);
  await waitFor('the main window on the settings tab', async () => (await hash()) === '#settings', { timeoutMs: 10000 });
});
