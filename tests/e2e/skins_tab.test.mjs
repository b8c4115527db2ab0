// The skins tab in the real program, signed in against the loopback platform: the editor fills
// from the platform's skin state, the 3D preview reaches an end state (a model, or the error
// text while the tracking service's viewer files are not served), saving a draft reaches the
// platform, the library section lists the platform's data, and "Descargar .xkqskin" saves the
// code through the save dialog (answered by the test with its folder).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  fake: process.env.THEVORN_E2E_PLATFORM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
};
const WINDOW_TITLE = 'The Vorn Zandri Overlay';

let profile;
let fake;
let requestLog;
let saveDir;
let app;

const requests = () => (fs.existsSync(requestLog) ? fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean) : []);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('skins');
  requestLog = path.join(profile.root, 'platform-requests.txt');
  fake = await startFake(helpers.fake, ['--request-log', requestLog]);
  saveDir = path.join(profile.root, 'saved');
  fs.mkdirSync(saveDir);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: fake.origin,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
    THEVORN_TEST_SAVE_DIR: saveDir,
  });
  app = await startProgram({ profile, logName: 'skins_tab' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  // Sign in as a user does: a real pointer click on the gate's button.
  assert.equal(await app.textOf('[data-gate="signin"] button.primary'), 'Entrar con Discord');
  const box = await app.execute(`
    const r = document.querySelector('[data-gate="signin"] button.primary').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, ratio: devicePixelRatio };`);
  const clicked = spawnSync(helpers.click, [WINDOW_TITLE, String(Math.round(box.x * box.ratio)), String(Math.round(box.y * box.ratio))], {
    env: profile.env,
    encoding: 'utf8',
  });
  assert.equal(clicked.status, 0, `click failed: ${clicked.stderr}`);
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 20000 });
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

test('the skins tab shows the editor filled from the platform', async () => {
  // The tab button (or its entry in the overflow menu when the window is narrow).
  await app.execute(`
    const direct = document.querySelector('nav button[data-tab="skins"]');
    if (direct) { direct.click(); return true; }
    document.querySelector('button[aria-label="Más pestañas"]').click();
    return true;`);
  await app.execute(`document.querySelector('[data-tab="skins"]')?.click(); return true;`);
  await waitFor('the editor', async () => ((await app.execute('return document.body.innerText')) ?? '').includes('Editando: tyrannosaurus'), {
    timeoutMs: 20000,
  });
  await waitFor('the preview to settle', async () => {
    const state = await app.execute('return document.querySelector(".dino-viewer")?.dataset.state ?? null');
    return state === 'ready' || state === 'error';
  }, { timeoutMs: 30000 });
  await app.screenshot('skins_tab_editor');
  assert.ok(requests().some((l) => l.startsWith('GET /api/me/skin')), requests().join('\n'));
});

test('saving a draft reaches the platform', async () => {
  await app.execute(`
    const b = [...document.querySelectorAll('.se-actions button')].find((x) => x.textContent.trim() === 'Guardar borrador');
    b.click();
    return true;`);
  await waitFor('the draft', async () => requests().some((l) => l.startsWith('POST /api/me/skin/draft')));
  await waitFor('the confirmation', async () => ((await app.execute('return document.body.innerText')) ?? '').includes('Borrador guardado.'));
});

test('the library lists presets, shares and history', async () => {
  await app.execute(`
    [...document.querySelectorAll('.se-sections button')].find((x) => x.textContent.trim() === 'Biblioteca').click();
    return true;`);
  await waitFor('the library', async () => ((await app.execute('return document.body.innerText')) ?? '').includes('Mi biblioteca · 0/30'));
  await app.screenshot('skins_tab_library');
});

test('"Descargar .xkqskin" saves the code where the save dialog answers', async () => {
  await app.execute(`document.querySelector('.se-sections button').click(); return true;`);
  const code = await waitFor('the code box', async () => (await app.execute('return document.querySelector("textarea.se-code")?.value || null')));
  assert.match(code, /\S/);
  await app.execute(`
    [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Descargar .xkqskin').click();
    return true;`);
  const saved = path.join(saveDir, 'skin-tyrannosaurus.xkqskin');
  await waitFor('the saved file', async () => fs.existsSync(saved) && fs.readFileSync(saved, 'utf8') === code, { timeoutMs: 15000 });
  assert.deepEqual(fs.readdirSync(saveDir), ['skin-tyrannosaurus.xkqskin']);
});
