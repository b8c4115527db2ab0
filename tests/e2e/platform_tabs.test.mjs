// The platform tabs in the real program, signed in against the loopback platform: each of the
// dino, dino storage, library and pack tabs shows; a message sent in the pack's chat reads back
// from the platform; and the chat shows pictures but never a media item of another type.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = { fake: process.env.THEVORN_E2E_PLATFORM_FAKE, browser: process.env.THEVORN_E2E_DEMO_BROWSER };

let profile;
let fake;
let app;

const shown = (id) =>
  app.execute(`const el = document.querySelector('main [data-tab="${id}"]'); return !!el && !el.closest('[hidden]');`);

async function goTo(id) {
  const sent = await app.invoke('plugin:event|emit', { event: 'main://goto-tab', payload: id });
  assert.ok('ok' in sent, JSON.stringify(sent));
  await waitFor(`the ${id} tab`, () => shown(id), { timeoutMs: 15000 });
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('platform-tabs');
  fake = await startFake(helpers.fake);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: fake.origin, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, logName: 'platform_tabs' });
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

test('the pack tab: a chat with a picture, no media of another type, and a sent message that reads back', async () => {
  await goTo('manada');
  await waitFor('the friends', async () => (await app.execute('return document.body.textContent.includes("Amigos · 2")')) === true);
  await app.execute(`[...document.querySelectorAll('button.pick')].find((b) => b.textContent.includes('Kaida')).click(); return true;`);
  await waitFor('the picture', async () => (await app.execute(`return !!document.querySelector('.message img[alt="nido.png"]')`)) === true);
  assert.equal(await app.execute(`return document.querySelectorAll('.message img[alt="x.html"], .message iframe').length`), 0);
  await app.execute(`
    const input = document.querySelector('form.composer input.text');
    input.value = 'Nos vemos en el río';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('form.composer button[type="submit"]').click();
    return true;`);
  await waitFor('the sent message', async () =>
    (await app.execute(`return [...document.querySelectorAll('.message.mine')].some((m) => m.textContent.includes('Nos vemos en el río'))`)) === true,
  );
  await app.screenshot('platform_tabs_manada');
});

test('the dino tab shows, with the command charges from the platform', async () => {
  await goTo('dino');
  await waitFor('the charges', async () => (await app.execute(`return document.querySelector('[data-part="charges"]')?.textContent ?? ''`)).includes('/food'));
  await app.screenshot('platform_tabs_dino');
});

test('the dino storage and library tabs show', async () => {
  await goTo('dinostorage');
  await app.screenshot('platform_tabs_dinostorage');
  await goTo('biblioteca');
  await waitFor('the library settles', async () => (await app.execute(`return !document.body.textContent.includes('Cargando biblioteca…')`)) === true);
  // No hostile element ever reaches the page, whatever the library could load.
  assert.equal(await app.execute(`return document.querySelectorAll('article.guide script, article.guide iframe, article.guide form').length`), 0);
  await app.screenshot('platform_tabs_biblioteca');
});
