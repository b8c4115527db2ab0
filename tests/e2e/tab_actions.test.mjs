// The tabs' actions in the real program against the loopback fakes, with a log of every bridge
// call of the main page and its answer: every vault action of the dino storage tab (in and out
// of the platform's migration), the clan bank deposit, the skin draft, a waypoint and a room
// mark each reach their fake and show their result, and in the end no answer in the log is an
// argument error of the core or an unknown command. The zone map is drawn over the downloaded
// map picture (780 px wide for a 7,800 px calibration) on the calibration's frame.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';
import { decodePng } from './lib/png.mjs';

const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  room: process.env.THEVORN_E2E_ROOM_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
};

let profile;
let platform;
let requestLog;
let frameLog;
const fakes = [];
let app;

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
const requests = () => lines(requestLog);
const frames = () => lines(frameLog);
const bodyText = async () => (await app.execute('return document.body.innerText')) ?? '';

// Every bridge call of the page from now on, with its answer envelope, in window.__bridgeLog.
// The channel's method is wrapped on its prototype, so the page's own bridge code is untouched.
// The pass never reloads the page, so one log holds it all.
async function recordBridge() {
  await app.execute(`
    if (window.__bridgeLog) return true;
    window.__bridgeLog = [];
    const proto = Object.getPrototypeOf(window.webkit.messageHandlers.thevorn);
    const send = proto.postMessage;
    proto.postMessage = function (body) {
      // Our pages' messages begin with the frame's bridge key.
      const key = window.__thevornBridgeKey ?? '';
      const { cmd, args } = JSON.parse(body.startsWith(key) ? body.slice(key.length) : body);
      const entry = { cmd, args };
      window.__bridgeLog.push(entry);
      return send.call(this, body).then((text) => {
        entry.answer = JSON.parse(text);
        return text;
      });
    };
    return true;`);
}
const pageLog = () => app.execute('return window.__bridgeLog ?? []');

async function goTo(tab) {
  const sent = await app.invoke('plugin:event|emit', { event: 'main://goto-tab', payload: tab });
  assert.ok('ok' in sent, JSON.stringify(sent));
  await waitFor(`the ${tab} tab`, () =>
    app.execute(`const el = document.querySelector('main [data-tab="${tab}"]'); return !!el && !el.closest('[hidden]');`),
  );
}

async function clickButton(text, within = 'main') {
  const done = await app.execute(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1] && !x.disabled);
     if (!b) return false;
     b.scrollIntoView({ block: 'center' });
     b.click();
     return true;`,
    within,
    text,
  );
  assert.ok(done, `no enabled button "${text}" in ${within}`);
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('tab-actions');
  requestLog = path.join(profile.root, 'platform-requests.txt');
  frameLog = path.join(profile.root, 'room-frames.txt');
  platform = await startFake(helpers.platform, ['--request-log', requestLog, '--live-dino', 'idle'], { children: fakes });
  const sites = await startFake(helpers.sites, [], { children: fakes });
  const room = await startFake(helpers.room, ['--frame-log', frameLog], { children: fakes });
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform.origin,
    ...mapSitesEnv(sites.origin),
    THEVORN_ROOM_URL: room.origin,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, logName: 'tab_actions' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  await app.click('[data-gate="signin"] button.primary', { timeoutMs: 30000 });
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 30000 });
  await recordBridge();
});

after(async () => {
  await app?.stop();
  await stopFakes(fakes);
  profile?.remove();
});

// The vault's buttons with the request each sends and the message it leaves (the yes/no
// questions answer yes under test).
const VAULT = [
  ['3', 'Guardar dino actual', 'POST /api/me/storage/save', 'Operación de bóveda completada.'],
  ['1', 'Intercambiar', 'POST /api/me/storage/restore', 'Operación de bóveda completada.'],
  ['1', 'Evocar', 'POST /api/me/storage/restore', 'Operación de bóveda completada.'],
  ['1', 'Borrar', 'POST /api/me/storage/delete', 'Operación de bóveda completada.'],
];
const MIGRATION = [
  ['1', 'Cargar', 'POST /api/me/storage/restore', 'Dino cargado. Ahora guárdalo en el Garage.'],
  ['2', 'Desbloquear', 'POST /api/me/storage/unprotect', null],
];

async function pressVault([slot, button, request, message]) {
  const sent = requests().filter((l) => l.startsWith(request)).length;
  const done = await app.execute(
    `const b = [...document.querySelectorAll('[data-slot="' + arguments[0] + '"] button')].find((x) => x.textContent.trim() === arguments[1] && !x.disabled);
     if (!b) return false;
     b.scrollIntoView({ block: 'center' });
     b.click();
     return true;`,
    slot,
    button,
  );
  assert.ok(done, `no enabled "${button}" on slot ${slot}`);
  await waitFor(`${button}: ${request}`, async () => requests().filter((l) => l.startsWith(request)).length > sent, { timeoutMs: 15000 });
  // The action is over once the tab's refresh button is enabled again.
  await waitFor(`${button}: done`, async () =>
    app.execute(`return [...document.querySelectorAll('[data-tab="dinostorage"] button')].some((b) => b.textContent.trim() === 'Actualizar' && !b.disabled)`),
  );
  if (message) await waitFor(`${button}: "${message}"`, async () => (await bodyText()).includes(message), { timeoutMs: 15000 });
  const error = await app.execute('return document.querySelector(\'[data-part="storage-error"]\')?.textContent ?? null');
  assert.equal(error, null, `${button} on slot ${slot}`);
}

test('every vault action of the dino storage tab reaches the platform and its result shows', async () => {
  await goTo('dinostorage');
  await waitFor('the vault', async () => app.execute('return !!document.querySelector(\'[data-slot="3"]\')'), { timeoutMs: 20000 });
  for (const action of VAULT) await pressVault(action);
  await app.screenshot('tab_actions_vault');

  // The platform's migration: the vault becomes the pass-through vault.
  const switched = await (await fetch(`${platform.origin}/fake/storage/migration?on=1`)).json();
  assert.equal(switched.migration, true);
  await clickButton('Actualizar', '[data-tab="dinostorage"]');
  await waitFor('the pass-through vault', async () => (await bodyText()).includes('Desbloquear'), { timeoutMs: 20000 });
  for (const action of MIGRATION) await pressVault(action);
  await app.screenshot('tab_actions_vault_migration');

  const actions = (await pageLog()).filter((e) => e.cmd === 'corvanth_storage_action');
  assert.deepEqual(
    actions.map((e) => [e.args.action, e.args.slot, e.args.mode ?? null, 'ok' in (e.answer ?? {})]),
    [
      ['save', '3', null, true],
      ['restore', '1', 'swap', true],
      ['restore', '1', 'recall', true],
      ['delete', '1', null, true],
      ['restore', '1', 'swap', true],
      ['unprotect', '2', null, true],
    ],
  );
});

test('a clan bank deposit reaches the platform', async () => {
  await goTo('clanes');
  await waitFor('the clan directory', async () => app.execute('return document.querySelectorAll("[data-part=directory] tbody tr").length > 0'), { timeoutMs: 25000 });
  await clickButton('Abrir mi clan');
  await waitFor('the clan page', async () => app.execute('return !!document.querySelector("[data-part=hero]")'), { timeoutMs: 15000 });
  await app.execute(`[...document.querySelectorAll('[role=tab]')].find((b) => b.textContent.trim().startsWith('Economía')).click(); return true;`);
  await waitFor('the bank card', async () => app.execute('return !!document.querySelector("[data-part=bank] input")'));
  await app.execute(`const el = document.querySelector('[data-part=bank] input'); el.value = '50'; el.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
  await clickButton('Depositar', '[data-part="bank"]');
  await waitFor('the deposit', async () => requests().some((l) => l.startsWith('POST /api/me/clans/bank')), { timeoutMs: 15000 });
  const ledger = (await (await fetch(`${platform.origin}/fake/ledger`)).json()).entries;
  await waitFor('the deposit in the ledger', async () =>
    (await (await fetch(`${platform.origin}/fake/ledger`)).json()).entries.some((e) => e.reason === 'clan-deposit' && e.amount === -50),
  );
  assert.ok(Array.isArray(ledger));
  await waitFor('the answered deposit', async () => app.execute('return document.querySelector("[data-part=bank] input").value === ""'));
  await app.screenshot('tab_actions_deposit');
});

test('the zone map draws the map picture on the calibration frame, under the zones', async () => {
  await goTo('clanes');
  await clickButton('Todos los clanes');
  await waitFor('the zone map button', async () => app.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('Mapa de zonas'))`), { timeoutMs: 20000 });
  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Mapa de zonas')).click(); return true;`);
  await waitFor('the zones', async () => (await bodyText()).includes('En vivo'), { timeoutMs: 20000 });
  // The picture loads on its own; give it a few frames after "Ver todo".
  await clickButton('Ver todo', '[role="dialog"]');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await app.nextFrame();
  // The canvas holds a picture of the local-file protocol, so it is read from a screenshot.
  const box = await app.execute(`const r = document.querySelector('[role="dialog"] canvas').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height, ratio: devicePixelRatio };`);
  const png = decodePng(fs.readFileSync(await app.screenshot('tab_actions_zone_map')));
  // The empty sea around the picture is the canvas fill #0b2651: with the picture on the
  // calibration's frame it is at most the rim of the drawing; placed by its own size it was
  // nearly all of it.
  let fill = 0;
  let all = 0;
  for (let y = Math.ceil(box.y * box.ratio); y < Math.floor((box.y + box.h) * box.ratio); y += 2) {
    for (let x = Math.ceil(box.x * box.ratio); x < Math.floor((box.x + box.w) * box.ratio); x += 2) {
      const [r, g, b] = png.at(x, y);
      if (Math.abs(r - 11) <= 2 && Math.abs(g - 38) <= 2 && Math.abs(b - 81) <= 2) fill += 1;
      all += 1;
    }
  }
  const share = fill / all;
  assert.ok(share < 0.25, `the canvas fill covers ${(share * 100).toFixed(1)} % of the zone map`);
  await clickButton('Cerrar', '[role="dialog"]');
});

test('a skin draft reaches the platform', async () => {
  await goTo('skins');
  await waitFor('the editor', async () => (await bodyText()).includes('Editando: tyrannosaurus'), { timeoutMs: 25000 });
  await clickButton('Guardar borrador', '.se-actions');
  await waitFor('the draft', async () => requests().some((l) => l.startsWith('POST /api/me/skin/draft')));
  await waitFor('the confirmation', async () => (await bodyText()).includes('Borrador guardado.'));
});

test('a waypoint and a room mark placed on the map reach the core and the room', async () => {
  await goTo('map');
  await waitFor('the map', async () => app.execute('return !!document.querySelector(".leaflet-container .leaflet-image-layer")'), { timeoutMs: 30000 });
  // A mouse event at an offset from the map's centre, as Leaflet takes it from the container.
  const mouse = (type, dx, dy) =>
    app.execute(
      `const m = document.querySelector('.leaflet-container'); const r = m.getBoundingClientRect();
       m.dispatchEvent(new MouseEvent(arguments[0], { bubbles: true, cancelable: true, clientX: r.x + r.width / 2 + arguments[1], clientY: r.y + r.height / 2 + arguments[2], button: arguments[0] === 'contextmenu' ? 2 : 0 }));
       return true;`,
      type,
      dx,
      dy,
    );
  const name = async (text) => {
    await waitFor('the name field', async () => app.execute('return !!document.querySelector(\'[role="dialog"] input\')'));
    await app.execute(
      `const f = document.querySelector('[role="dialog"] input'); f.value = arguments[0]; f.dispatchEvent(new Event('input', { bubbles: true }));
       f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;`,
      text,
    );
  };
  await mouse('contextmenu', -40, -30);
  await name('Charca del contrato');
  await waitFor('the waypoint', async () => ((await app.invoke('list_waypoints_px')).ok ?? []).some((w) => w.name === 'Charca del contrato'));

  await clickButton('Crear sala nueva', '[data-part="room-panel"]');
  await waitFor('the room', async () => /Sala [A-Z0-9]{6}/.test(await app.execute('return document.querySelector(\'[data-part="room-panel"] .title\')?.textContent ?? ""')), {
    timeoutMs: 20000,
  });
  await clickButton('📍 Marca', '[data-part="room-panel"]');
  await mouse('click', 30, 20);
  await name('Nido del contrato');
  const sentMark = () =>
    frames().some((f) => {
      const m = JSON.parse(f);
      return m.type === 'mark' && m.action === 'add' && m.label === 'Nido del contrato' && Number.isFinite(m.lat) && Number.isFinite(m.long);
    });
  await waitFor('the mark at the room', async () => sentMark(), { timeoutMs: 15000 });
  await app.screenshot('tab_actions_map');
});

test('no call of the pass was refused for its arguments or its name', async () => {
  const bridgeLogs = await pageLog();
  assert.ok(bridgeLogs.length > 50, `${bridgeLogs.length} calls logged`);
  const refused = bridgeLogs.filter((e) => typeof e.answer?.err === 'string' && /^invalid args |^Command .* not found$/.test(e.answer.err));
  assert.deepEqual(refused, []);
  const commands = [...new Set(bridgeLogs.map((e) => e.cmd).filter((c) => !c.startsWith('plugin:')))].sort();
  for (const expected of ['corvanth_storage_action', 'friends_api', 'add_waypoint_at_pixel', 'maproom_add_mark_px', 'maproom_create', 'maproom_px_to_world']) {
    assert.ok(commands.includes(expected), `${expected} was not called: ${commands.join(', ')}`);
  }
  fs.mkdirSync(config.outDir, { recursive: true });
  fs.writeFileSync(path.join(config.outDir, 'tab_actions_bridge_log.json'), JSON.stringify(bridgeLogs, null, 1));
});
