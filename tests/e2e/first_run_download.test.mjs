// The map-data download the program starts by itself when the basemap is missing: it runs (and
// here fails, the map sources being unreachable) long before the sign-in lets the first-run panel
// show. The panel still shows that download's rows and outcome without a click, also after the
// main page reloads.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = { fake: process.env.THEVORN_E2E_PLATFORM_FAKE, browser: process.env.THEVORN_E2E_DEMO_BROWSER };

let profile;
let fake;
let app;

const panel = () =>
  app.execute(`const panel = document.querySelector('[data-tab="firstrun"]');
    return panel ? { phase: panel.dataset.phase, rows: [...panel.querySelectorAll('li[data-status]')].map((li) => li.dataset.status) } : null;`);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('first-run-download');
  fake = await startFake(helpers.fake);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: fake.origin, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, logName: 'first_run_download' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary', { timeoutMs: 30000 });
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

const failedWithRows = async () => {
  const seen = await panel();
  return seen?.phase === 'failed' && seen.rows.length > 0 ? seen : null;
};

test('the panel shows the start-up download it did not start', async () => {
  const seen = await waitFor('the failed start-up download in the panel', failedWithRows, { timeoutMs: 60000 });
  assert.ok(seen.rows.every((status) => status === 'error'), JSON.stringify(seen));
  await app.screenshot('first_run_download');
});

test('a reloaded main page is told it again', async () => {
  const before = await panel();
  await app.execute('window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
  const seen = await waitFor(
    'the panel on the reloaded page',
    async () => ((await app.execute('return window.__beforeReload === true;')) ? null : failedWithRows()),
    { timeoutMs: 30000 },
  );
  assert.deepEqual(seen, before);
});
