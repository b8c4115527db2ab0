// The clans tab in the real program, signed in against the loopback platform as the leader of
// its home clan: the directory loads, a double-clicked deposit (two real pointer clicks) charges
// once, and as an officer the page offers no hand-over while a forged hand-over sent from that
// page is refused by the platform with LEADER_REQUIRED.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  fake: process.env.THEVORN_E2E_PLATFORM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
};
const WINDOW_TITLE = 'The Vorn Zandri Overlay';
const LUMA = '76561199000000002';

let profile;
let fake;
let app;

async function ledger() {
  const response = await fetch(`${fake.origin}/fake/ledger`);
  return (await response.json()).entries;
}

// A real pointer click in the middle of the first element matching `css` whose text is `text`.
async function pointerClick(css, text, times = 1) {
  const box = await app.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
     if (!el) return null;
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2, ratio: devicePixelRatio };`,
    css,
    text,
  );
  assert.ok(box, `no ${css} "${text}"`);
  for (let i = 0; i < times; i += 1) {
    const clicked = spawnSync(helpers.click, [WINDOW_TITLE, String(Math.round(box.x * box.ratio)), String(Math.round(box.y * box.ratio))], {
      env: profile.env,
      encoding: 'utf8',
    });
    assert.equal(clicked.status, 0, `click failed: ${clicked.stderr}`);
  }
}

async function openClans() {
  await app.execute(`location.hash = '#clanes'; location.reload();`);
  await waitFor('the clan directory', async () => app.execute('return document.querySelectorAll("[data-part=directory] tbody tr").length > 0'), {
    timeoutMs: 25000,
  });
}

async function openOwnClanTab(name) {
  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Abrir mi clan').click()`);
  await waitFor('the clan page', async () => app.execute('return !!document.querySelector("[data-part=hero]")'), { timeoutMs: 15000 });
  await app.execute(
    `[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent.trim().startsWith(arguments[0])).click()`,
    name,
  );
}

before(async () => {
  for (const [key, file] of Object.entries(helpers)) assert.ok(file, `no ${key} helper from the build`);
  profile = makeProfile('clans');
  fake = await startFake(helpers.fake);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: fake.origin, BROWSER: helpers.browser, THEVORN_DEMO_PROGRAM: config.program });
  app = await startProgram({ profile, logName: 'clans_tab' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await waitFor('the sign-in gate', async () => app.execute('return !!document.querySelector(\'[data-gate="signin"] button.primary\')'), { timeoutMs: 30000 });
  await pointerClick('[data-gate="signin"] button.primary', 'Entrar con Discord');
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

test('the directory loads from the platform', async () => {
  await openClans();
  const rows = await app.execute('return [...document.querySelectorAll("[data-part=directory] tbody tr")].map((r) => r.textContent)');
  assert.ok(rows.length >= 8);
  assert.match(rows[0], /\[OW\] Ostrel Wardens/);
  assert.match(rows[0], /Tu clan/);
  await app.screenshot('clans_tab_directory');
});

test('a double-clicked deposit charges once', async () => {
  await openOwnClanTab('Economía');
  await waitFor('the bank card', async () => app.execute('return !!document.querySelector("[data-part=bank] input")'));
  await app.execute(
    `const el = document.querySelector('[data-part=bank] input'); el.value = '50'; el.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await pointerClick('[data-part="bank"] button', 'Depositar', 2);
  // The second click lands on a disabled button, or after the answer on the emptied field (whose
  // message then asks for an amount): either way nothing more is charged.
  await waitFor('the deposit', async () => (await ledger()).some((e) => e.reason === 'clan-deposit'));
  await waitFor('the answered deposit', async () => app.execute('return document.querySelector("[data-part=bank] input").value === ""'));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const deposits = (await ledger()).filter((e) => e.reason === 'clan-deposit');
  assert.deepEqual(deposits.map((e) => e.amount), [-50]);
  await app.screenshot('clans_tab_deposit');
});

test('an officer sees no hand-over and a forged one is refused', async () => {
  const answer = await (await fetch(`${fake.origin}/fake/clans/role?role=officer`)).json();
  assert.equal(answer.role, 'officer');
  await openClans();
  await openOwnClanTab('Miembros');
  await waitFor('the member list', async () => app.execute('return document.querySelectorAll("[data-member]").length > 0'));
  const text = await app.execute('return document.querySelector("[data-part=members]").textContent');
  assert.ok(!text.includes('Ceder liderazgo'));
  assert.ok(!text.includes('Gestión'));
  const forged = await app.invoke('friends_api', { method: 'POST', path: '/api/me/clans/members', body: { steamId: LUMA, role: 'leader' } });
  assert.ok(forged.err?.startsWith('LEADER_REQUIRED'), JSON.stringify(forged));
  await app.screenshot('clans_tab_officer');
});
