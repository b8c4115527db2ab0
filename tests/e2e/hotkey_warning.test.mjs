// Hotkeys the desktop already holds: openbox keeps Ctrl+Alt and the arrows for itself, so the
// four default zoom and opacity bindings fail at start, long before the main page listens. The
// page still shows the warning bar naming them, and a reloaded page is told again.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = { fake: process.env.THEVORN_E2E_PLATFORM_FAKE, browser: process.env.THEVORN_E2E_DEMO_BROWSER };
const HELD_BY_THE_DESKTOP = ['Ctrl+Alt+Down', 'Ctrl+Alt+Up', 'Ctrl+Alt+Right', 'Ctrl+Alt+Left'];

let profile;
let fake;
let app;

const barText = () => app.execute('const bar = document.querySelector(\'[data-bar="hotkeys"]\'); return bar ? bar.textContent : null;');

async function signedInShell() {
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary', { timeoutMs: 30000 });
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 30000 });
}

// Openbox names its desktops just before it takes its key grabs; on a busy machine that can come
// seconds after it owns the screen, and a program started meanwhile would take the keys first.
async function openboxHoldsItsKeys() {
  await waitFor('openbox to set up its desktops', () =>
    /= \d/.test(spawnSync('xprop', ['-root', '_NET_NUMBER_OF_DESKTOPS'], { encoding: 'utf8' }).stdout ?? ''),
  { timeoutMs: 30000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  await openboxHoldsItsKeys();
  profile = makeProfile('hotkey-warning');
  fake = await startFake(helpers.fake);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: fake.origin, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, logName: 'hotkey_warning' });
  await signedInShell();
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

// The bindings the bar names, each "spec (label)".
const listed = (text) => HELD_BY_THE_DESKTOP.filter((spec) => text.includes(spec + ' ('));

test('the start-up report reaches the main page, which listened only later', async () => {
  const text = await waitFor('the hotkey warning bar', barText, { timeoutMs: 15000 });
  // Now and then openbox takes its grabs anew while the program starts, and one of the four goes
  // to the program instead: the bar names what the start reported, all from those four.
  assert.ok(listed(text).length > 0, text);
  assert.equal(text.match(/Ctrl\+/g).length, listed(text).length, text);
  await app.screenshot('hotkey_warning');
});

test('a reloaded main page is told the failures that stand', async () => {
  // Applied again: the same four fail, in one report to the page that listens.
  assert.deepEqual(await app.invoke('apply_hotkeys'), { ok: null });
  await waitFor('the four in the bar', async () => listed((await barText()) ?? '').length === 4, { timeoutMs: 15000 });
  await app.execute('window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
  const text = await waitFor(
    'the hotkey warning bar on the reloaded page',
    async () => ((await app.execute('return window.__beforeReload === true;')) ? null : barText()),
    { timeoutMs: 30000 },
  );
  assert.deepEqual(listed(text), HELD_BY_THE_DESKTOP, text);
  assert.equal(text.match(/Ctrl\+/g).length, 4, text);
});
