// The real main window: the sign-in gate is drawn, its button reaches the core, the page renders.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { installBrowserStub } from './lib/browser_stub.mjs';
import { decodePng } from './lib/png.mjs';
import { makeProfile, startProgram, waitFor } from './lib/program.mjs';

// The gate's texts in the default language (web/src/lib/i18n/dictionary.js).
const GATE_TITLE = 'Inicia sesión con Discord';
const GATE_BUTTON = 'Entrar con Discord';
const SIGNED_OUT = { loggedIn: false, guildMember: false, onCorvanthServer: false, user: null, error: null };

let profile;
let browser;
let app;

before(async () => {
  profile = makeProfile('main');
  browser = installBrowserStub(profile);
  app = await startProgram({ profile, logName: 'main_window' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  // A build without the community platform's client answers "not-implemented" to the sign-in
  // state and the gate waits on "auth://changed": send it the signed-out state the platform sends.
  const answer = await app.invoke('corvanth_auth_state', { forceRefresh: false });
  if (String(answer.err ?? '').startsWith('not-implemented')) {
    const sent = await app.invoke('plugin:event|emit', { event: 'auth://changed', payload: SIGNED_OUT });
    assert.ok(!('err' in sent), `emit failed: ${sent.err}`);
  } else {
    assert.equal(answer.ok?.loggedIn, false, `a fresh profile is signed out: ${JSON.stringify(answer)}`);
  }
});

after(async () => {
  await app?.stop();
  profile?.remove();
});

test('a signed-out user sees the sign-in gate', async () => {
  assert.equal(await app.textOf('[data-gate="signin"] h1'), GATE_TITLE);
  assert.equal(await app.textOf('[data-gate="signin"] button.primary'), GATE_BUTTON);
  // Only the gate: nothing of the shell behind it is drawn.
  assert.equal(await app.execute('return document.querySelectorAll("[data-gate]").length'), 1);
  assert.equal(await app.execute('return document.querySelector("nav, header, footer")'), null);
});

test('the page really renders: the button is painted in its colour', async () => {
  const box = await app.execute(`
    const r = document.querySelector('[data-gate="signin"] button.primary').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, ratio: devicePixelRatio };`);
  // A point inside the button clear of its label: the #5865f2 background.
  const x = Math.round((box.x + 4) * box.ratio);
  const y = Math.round((box.y + box.height / 2) * box.ratio);
  const near = (value, wanted) => Math.abs(value - wanted) <= 6;
  let seen = '';
  // The first frames after a change can still be on their way to the screen.
  await waitFor('the button in the screenshot', async () => {
    await app.nextFrame();
    const shot = decodePng(fs.readFileSync(await app.screenshot('main_window')));
    assert.ok(x < shot.width && y < shot.height, `button at ${x},${y} outside the ${shot.width}x${shot.height} shot`);
    const [r, g, b] = shot.at(x, y);
    seen = `${r},${g},${b}`;
    return near(r, 0x58) && near(g, 0x65) && near(b, 0xf2);
  }, { timeoutMs: 10000 }).catch((error) => assert.fail(`${error.message}; pixel ${x},${y} is ${seen}`));
});

test('the sign-in button opens the community sign-in page in the browser', async () => {
  await app.click('[data-gate="signin"] button.primary');
  const urls = await waitFor('the browser to be asked for an address', () => browser.urls().length > 0 && browser.urls());
  assert.equal(urls.length, 1);
  assert.match(urls[0], /^https?:\/\/[^/]+\/discord\/login\?next=%2Fauth%2Fdesktop%2Fdone$/);
});
