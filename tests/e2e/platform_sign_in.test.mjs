// The whole sign-in as a user does it: the program against the loopback platform, the sign-in
// button pressed with a real pointer (XTest), the demo browser following the platform's login
// answer and handing its link to a second start of the program, which passes it to the running
// one. The platform then sees the code exchange, the sign-in state, wallet and balance reads; the
// shell shows balance and tier; clipboard positions apply only once the user is a member; and no
// log holds the code or the token.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  fake: process.env.THEVORN_E2E_PLATFORM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
  clipboard: process.env.THEVORN_E2E_CLIPBOARD_OWNER,
};
const WINDOW_TITLE = 'The Vorn Zandri Overlay';
const POSITION = 'Lat: -231654.353 Long: 52099.673 Alt: 1234.5';
// The fake's one-time codes and tokens (tests/fakes/platform_fake.cpp).
const SECRET = /\b(?:code|tok)-\d+-[0-9a-f]{16}\b/;

let profile;
let fake;
let requestLog;
let app;
const owners = [];

function requests() {
  return fs.existsSync(requestLog) ? fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean) : [];
}

// Owns the clipboard with `text` as a game copying a location would.
async function copyToClipboard(text) {
  for (const owner of owners.splice(0)) owner.kill();
  const child = spawn(helpers.clipboard, ['serve', text], { env: profile.env, stdio: ['ignore', 'pipe', 'ignore'] });
  owners.push(child);
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
    child.once('exit', (code) => reject(new Error(`clipboard owner ended (${code})`)));
  });
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('sign-in');
  requestLog = path.join(profile.root, 'platform-requests.txt');
  fake = await startFake(helpers.fake, ['--request-log', requestLog]);
  // As scripts/run sets them: the platform, and the demo browser that hands its link to the program.
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: fake.origin,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, logName: 'platform_sign_in' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  for (const owner of owners) owner.kill();
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

test('signed out, a copied position is not applied', async () => {
  assert.equal(await app.textOf('[data-gate="signin"] button.primary'), 'Entrar con Discord');
  await copyToClipboard(POSITION);
  // Several poll cycles (400 ms each) go by.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const position = await app.invoke('get_current_position');
  assert.deepEqual(position, { ok: null });
});

test('the sign-in button pressed with the pointer signs in through the browser', async () => {
  const box = await app.execute(`
    const r = document.querySelector('[data-gate="signin"] button.primary').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, ratio: devicePixelRatio };`);
  const clicked = spawnSync(
    helpers.click,
    [WINDOW_TITLE, String(Math.round(box.x * box.ratio)), String(Math.round(box.y * box.ratio))],
    { env: profile.env, encoding: 'utf8' },
  );
  assert.equal(clicked.status, 0, `click failed: ${clicked.stderr}`);

  // The shell replaces the gate, with the member's balance and tier.
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, {
    timeoutMs: 20000,
  });
  await waitFor('balance and tier', async () => {
    const text = await app.execute('return document.querySelector("header")?.textContent ?? ""');
    return text.includes('1250') && text.includes('Gold');
  });
  await app.screenshot('platform_sign_in');

  const seen = requests();
  const index = (line) => seen.findIndex((l) => l === line || l.startsWith(line + ' '));
  assert.ok(index('GET /discord/login') >= 0, seen.join('\n'));
  const exchange = index('POST /auth/desktop/token');
  assert.ok(exchange > index('GET /discord/login'), seen.join('\n'));
  // After the exchange every platform read carries the token and the overlay version.
  for (const line of ['GET /auth/desktop/me', 'GET /api/me/wallet', 'GET /api/me/vornpilot-balance']) {
    const at = seen.indexOf(`${line} bearer version`);
    assert.ok(at > exchange, `${line} with token and version after the exchange:\n${seen.join('\n')}`);
  }
});

test('signed in as a member, a copied position is applied', async () => {
  await copyToClipboard(POSITION.replace('1234.5', '1300.0'));
  const position = await waitFor('the copied position', async () => {
    const answer = await app.invoke('get_current_position');
    return answer.ok ?? null;
  });
  assert.equal(typeof position, 'object');
});

test('no log holds the code or the token', async () => {
  // The program's output, its start-up log beside it, and its log files in the profile.
  const logs = [path.join(config.outDir, 'platform_sign_in.log'), path.join(path.dirname(config.program), 'startup.log')];
  const walk = (dir) => {
    if (!fs.existsSync(dir)) return;
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith('.log') || entry.name.endsWith('.txt')) logs.push(file);
    }
  };
  walk(profile.dirs.data);
  walk(profile.dirs.config);
  let read = 0;
  for (const file of logs) {
    if (file === requestLog || !fs.existsSync(file)) continue;
    const text = fs.readFileSync(file, 'utf8');
    read += text.length;
    assert.doesNotMatch(text, SECRET, `${file} holds a code or token`);
  }
  assert.ok(read > 0, 'no log was read');
  // And the program did log the sign-in road.
  assert.match(fs.readFileSync(logs[0], 'utf8'), /deep link received \(1 url\(s\)\)/);
});
