// The player-tracking sign-in windows in the real program against the loopback tracking
// service: the page opens the site's sign-in window, a real pointer click on its link signs in
// on the site, and the program takes the site's cookie from the window (cookie mode); then the
// Steam window's callback signs in with a token (token mode). Neither secret is left in the
// clear anywhere in the profile.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  fake: process.env.THEVORN_E2E_TRACKING_FAKE,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
};

let profile;
let fake;
let app;

// True when a file below `dir` holds `secret`.
function anyFileHolds(dir, secret) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory() && anyFileHolds(file, secret)) return true;
    if (entry.isFile() && fs.readFileSync(file).includes(secret)) return true;
  }
  return false;
}

async function state() {
  const answer = await app.invoke('vornpilot_state');
  assert.ok('ok' in answer, JSON.stringify(answer));
  return answer.ok;
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('tracking-sign-in');
  fake = await startFake(helpers.fake);
  Object.assign(profile.env, { THEVORN_TRACKING_URL: fake.origin, THEVORN_TRANSLATE_URL: fake.origin });
  app = await startProgram({ profile, logName: 'tracking_sign_in' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

test('the site window hands its sign-in cookie to the program', async () => {
  assert.deepEqual(await app.invoke('vornpilot_login', { domain: 'http://example.com' }), { err: 'Domain phải bắt đầu bằng https://' });
  assert.deepEqual(await app.invoke('vornpilot_login', { domain: `${fake.origin}/` }), { ok: null });
  // The window titled with the site's host shows the site's front page; a picture of the screen,
  // then clicks on its link until the program has the cookie.
  const host = new URL(fake.origin).hostname;
  await sleep(6000);
  fs.mkdirSync(config.outDir, { recursive: true });
  spawnSync('import', ['-window', 'root', path.join(config.outDir, 'tracking_sign_in_window.png')], { env: profile.env });
  await waitFor('the cookie sign-in', async () => {
    spawnSync(helpers.click, [host, '260', '288'], { env: profile.env, encoding: 'utf8' });
    await sleep(1000);
    const now = await state();
    return now.loggedIn && now.authMode === 'legacy';
  }, { timeoutMs: 30000 });
  const cookie = (await fetch(`${fake.origin}/login`)).headers.get('set-cookie').split(';')[0].split('=')[1];
  assert.ok(cookie.length > 20);
  assert.equal(anyFileHolds(profile.root, cookie), false, 'the site cookie lies in the clear in the profile');
});

test('the Steam window signs in with the token of its callback', async () => {
  assert.deepEqual(await app.invoke('vornpilot_token_login'), { ok: null });
  await waitFor('the token sign-in', async () => {
    const now = await state();
    return now.loggedIn && now.authMode === 'token' && now.tokenPresent;
  }, { timeoutMs: 20000 });
  assert.equal(anyFileHolds(profile.root, 'ovl-demo-token-3f9a'), false, 'the token lies in the clear in the profile');
});
