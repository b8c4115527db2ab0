// The platform's live dinosaur in the real program, signed in against the loopback platform whose
// dinosaur walks: the position and the trail follow it, the dinosaur-state snapshot holds it and the storage,
// the feed history gets the platform's notices and the growth alert, and the storage tab shows
// what "corvanth://storage" brought.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = { fake: process.env.THEVORN_E2E_PLATFORM_FAKE, browser: process.env.THEVORN_E2E_DEMO_BROWSER };

let profile;
let fake;
let app;

async function command(cmd, args = {}) {
  const answer = await app.invoke(cmd, args);
  assert.ok('ok' in answer, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('platform-live');
  fake = await startFake(helpers.fake, ['--live-dino', 'walking']);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: fake.origin, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, logName: 'platform_live' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary', { timeoutMs: 30000 });
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 30000 });
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

test('the walking dinosaur moves the position and fills the snapshot', async () => {
  // Without a game window the watcher's first auth refresh comes on the 60th tick; a refresh
  // from the page takes the same road at once.
  const live = await command('corvanth_refresh_live');
  assert.equal(live.dinosaur.species, 'Tyrannosaurus');
  const first = await command('get_current_position');
  assert.equal(first.xCm, live.lat);
  assert.equal(first.yCm, live.long);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const again = await command('corvanth_refresh_live');
  const now = await command('get_current_position');
  assert.equal(now.xCm, again.lat);
  assert.notEqual(now.xCm, first.xCm);
  const trail = await command('get_current_trail');
  assert.ok(JSON.stringify(trail).length > 20, JSON.stringify(trail));
  const state = await command('corvanth_dino_state');
  assert.equal(state.live?.dinosaur?.species, 'Tyrannosaurus');
  assert.equal(typeof state.fetchedAtMs, 'number');
});

test('the feed history gets the platform notices and the growth alert', async () => {
  // A poll that fails on a loaded machine waits 60 s before the next one.
  await waitFor('the notices', async () => {
    const history = await command('get_feed_history');
    return history.some((n) => n.id === 'pf-1') && history.some((n) => n.category === 'dino' && /Crecimiento 45%/.test(n.text));
  }, { timeoutMs: 90000 });
  await command('feed_send_test');
  const history = await command('get_feed_history');
  assert.equal(history.filter((n) => n.test === true).length, 8);
});

test('the storage reaches the storage tab', async () => {
  const storage = await command('corvanth_refresh_storage', { force: false });
  assert.equal(storage.slots.length, 2);
  const sent = await app.invoke('plugin:event|emit', { event: 'main://goto-tab', payload: 'dinostorage' });
  assert.ok('ok' in sent, JSON.stringify(sent));
  await waitFor('the stored dinosaurs', async () =>
    (await app.execute(`return document.body.textContent.includes('Utahraptor')`)) === true, { timeoutMs: 20000 });
  await app.screenshot('platform_live_storage');
});
