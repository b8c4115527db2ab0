// Payments whose answer is lost never pay twice: the program signed in against the loopback
// platform, which applies every coin payment and then closes the connection before answering.
// A boost, a bounty and a coin transfer are each retried by the user with the same request id;
// the platform's ledger shows one debit each and the header balance follows it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  fake: process.env.THEVORN_E2E_PLATFORM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
};
const TESSA = '76561198000010185';
const LUMA = '76561198000010037';

let profile;
let fake;
let app;

async function ledger() {
  const response = await fetch(`${fake.origin}/fake/ledger`);
  return (await response.json()).entries;
}

const debits = async (reason) => (await ledger()).filter((e) => e.amount < 0 && e.reason === reason);

function headerText() {
  return app.execute('return document.querySelector("header")?.textContent ?? ""');
}

// Opens a tab the way a bookmark of the main page would: the address fragment at start-up.
async function openTab(id, ready) {
  await app.execute(`location.hash = '#${id}'; location.reload();`);
  await waitFor(`the ${id} tab`, async () => app.execute(`return !!document.querySelector(${JSON.stringify(ready)})`), {
    timeoutMs: 20000,
  });
}

function setField(css, value) {
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     el.value = arguments[1];
     el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
     return el.value;`,
    css,
    value,
  );
}

function press(css, text) {
  return app.execute(
    `const all = [...document.querySelectorAll(arguments[0])];
     const b = all.find((el) => el.textContent.trim() === arguments[1]);
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
    css,
    text,
  );
}

async function pressWhenReady(css, text) {
  await waitFor(`the button "${text}"`, () => press(css, text));
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('coins');
  fake = await startFake(helpers.fake, ['--drop-after-apply', 'on']);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: fake.origin,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, logName: 'coin_retries' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell with the balance', async () => (await headerText()).includes('1250'), { timeoutMs: 25000 });
});

after(async () => {
  await app?.stop();
  if (fake) {
    fake.child.kill('SIGTERM');
    await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
  }
  profile?.remove();
});

test('a boost whose answer was lost is bought once', async () => {
  await openTab('tienda', '[data-product="food-fill"] button');
  await pressWhenReady('[data-product="food-fill"] button', 'Comprar');
  await pressWhenReady('[data-product="food-fill"] button', 'Confirmar 300');
  await waitFor('the lost answer', async () => app.execute('return document.querySelector("[role=alert]")?.textContent ?? ""'));
  assert.equal((await debits('powerup')).length, 1);
  await pressWhenReady('[data-product="food-fill"] button', 'Comprar');
  await pressWhenReady('[data-product="food-fill"] button', 'Confirmar 300');
  await waitFor('the purchase', async () =>
    (await app.execute('return document.querySelector(".eco-flash-ok")?.textContent ?? ""')).includes('aplicado'),
  );
  const paid = await debits('powerup');
  assert.equal(paid.length, 1);
  assert.equal(paid[0].amount, -300);
});

test('a bounty whose answer was lost is paid once', async () => {
  await openTab('bounties', 'form[aria-label="Crear recompensa"] select option[value="' + TESSA + '"]');
  await setField('form[aria-label="Crear recompensa"] select', TESSA);
  await setField('form[aria-label="Crear recompensa"] input', '500');
  await pressWhenReady('form[aria-label="Crear recompensa"] button', 'Crear y aportar');
  await waitFor('the lost answer', async () => (await app.execute('return document.querySelector("[role=status]").textContent')).trim() !== '');
  assert.equal((await debits('bounty')).length, 1);
  await pressWhenReady('form[aria-label="Crear recompensa"] button', 'Crear y aportar');
  await waitFor('the bounty', async () =>
    (await app.execute('return document.querySelector("[role=status]").textContent')).includes('Recompensa creada'),
  );
  assert.equal((await debits('bounty')).length, 1);
});

test('a coin transfer whose answer was lost is sent once, also after reopening the wallet', async () => {
  await app.execute('document.querySelector("header button[title=\\"Abrir monedero\\"]").click()');
  await waitFor('the wallet', async () => app.execute(`return !!document.querySelector('[data-part="wallet"] option[value="${LUMA}"]')`));
  await setField('[data-part="wallet"] select', LUMA);
  await setField('[data-part="wallet"] input', '100');
  await pressWhenReady('[data-part="wallet"] button', 'Enviar monedas');
  await pressWhenReady('[data-part="wallet"] button', 'Enviar monedas');
  await waitFor('the unconfirmed send', async () =>
    (await app.execute('return document.querySelector("[data-part=wallet] [role=status]").textContent')).includes('Respuesta no confirmada'),
  );
  assert.equal((await debits('transfer')).length, 1);
  // Closing and reopening keeps the pending send.
  await pressWhenReady('[data-part="wallet"] button', '×');
  await app.execute('document.querySelector("header button[title=\\"Abrir monedero\\"]").click()');
  await pressWhenReady('[data-part="wallet"] button', 'Reintentar el mismo envío');
  await waitFor('the completed send', async () =>
    (await app.execute('return document.querySelector("[data-part=wallet] [role=status]").textContent')).includes('Completado'),
  );
  assert.equal((await debits('transfer')).length, 1);
  await app.screenshot('coin_retries_wallet');
});

test('the ledger holds one debit each and the header follows it', async () => {
  const entries = await ledger();
  assert.deepEqual(
    entries.map((e) => [e.reason, e.amount]),
    [
      ['powerup', -300],
      ['bounty', -500],
      ['transfer', -100],
    ],
  );
  await pressWhenReady('[data-part="wallet"] button', '×');
  await waitFor('the header balance', async () => (await headerText()).includes('350 monedas'));
  await app.screenshot('coin_retries');
});

test('the ranking shows the platform board and a player card', async () => {
  await openTab('clasificacion', '[data-part="podium"] .name');
  assert.equal(await app.execute('return document.querySelectorAll("[data-part=list] li").length'), 22);
  await app.execute('document.querySelector("[data-part=podium] .name").click()');
  await waitFor('the profile card', async () => app.execute('return !!document.querySelector("[data-part=level]")'));
  await app.screenshot('coin_retries_ranking');
});
