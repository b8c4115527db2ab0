// Hotkeys the desktop already holds: openbox keeps Ctrl+Alt and the arrows for itself, so the
// four default zoom and opacity bindings fail at every start, long before the main page listens.
// The page still shows the warning bar naming them, also after a reload.
import assert from 'node:assert/strict';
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

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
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

test('the warning bar names the four bindings the desktop holds', async () => {
  const text = await waitFor('the hotkey warning bar', barText, { timeoutMs: 15000 });
  for (const spec of HELD_BY_THE_DESKTOP) assert.ok(text.includes(spec), `${spec} missing from: ${text}`);
  // Only those: the other default bindings registered.
  assert.equal(text.match(/Ctrl\+/g).length, HELD_BY_THE_DESKTOP.length, text);
  await app.screenshot('hotkey_warning');
});

test('a reloaded main page is told again', async () => {
  await app.execute('window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
  const text = await waitFor(
    'the hotkey warning bar on the reloaded page',
    async () => ((await app.execute('return window.__beforeReload === true;')) ? null : barText()),
    { timeoutMs: 30000 },
  );
  for (const spec of HELD_BY_THE_DESKTOP) assert.ok(text.includes(spec), `${spec} missing from: ${text}`);
});
