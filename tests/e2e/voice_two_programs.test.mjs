// Proximity voice between two programs: two profiles sign in to the loopback platform, download
// the map data, join one room on the room fake and connect voice. Each program starts its voice
// host (Qt WebEngine, Chromium's fake microphone, the microphone granted by the host itself),
// whose engine reaches the loopback voice server with the token the platform fake signed; the
// room fake pairs the two as neighbours. The first talks with its push-to-talk key (a real key
// press on the display): the second's minimap draws the first's speaker row as speaking, and
// as silent again once the key is up; the second's room panel lists the first. Leaving ends
// both hosts, and the voice server sees both leave.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { alive, config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WALK = path.join(here, '..', '..', 'demo', 'replay', 'gateway_walk.txt');
const VOICE_SERVER = path.join(here, '..', 'fakes', 'voice_server', 'voice_server.mjs');
const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  room: process.env.THEVORN_E2E_ROOM_FAKE,
  host: process.env.THEVORN_E2E_VOICE_HOST,
};
const SECRET = 'e2e-voice-' + process.pid;
const CONNECTED = 'Voz conectada. Solo oirás jugadores cercanos.';
const MAIN = /^thevorn:\/\/[^/]*\/index\.html/;
const MINIMAP = /^thevorn:\/\/[^/]*\/minimap\.html/;

const fakes = [];
const profiles = [];
const apps = [];
let voiceLog;

function startVoiceServer(log) {
  const child = spawn(process.execPath, [VOICE_SERVER, '--log', log], {
    env: { ...process.env, THEVORN_VOICE_SECRET: SECRET },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  fakes.push(child);
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve(String(line).trim()));
    child.once('exit', (code) => reject(new Error('voice server ended ' + code)));
  });
}

const serverLog = () => (fs.existsSync(voiceLog) ? fs.readFileSync(voiceLog, 'utf8') : '');
const count = (text, pattern) => (text.match(pattern) ?? []).length;
const voiceStatus = (app) => app.execute(`return document.querySelector('section[data-tab="voz"] [data-part="voice-status"]')?.textContent ?? null`);
const voiceTabNeighbours = (app) => app.execute(`return [...document.querySelectorAll('section[data-tab="voz"] li .name')].map((n) => n.textContent)`);
const roomPanelNeighbours = (app) => app.execute(`return [...document.querySelectorAll('[data-part="room-panel"] .body li .name')].map((n) => n.textContent)`);
const hostPids = (app) =>
  app.processes().filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(helpers.host);
    } catch {
      return false;
    }
  });

// The minimap page draws its speaker rows on its canvas: each row's label is written at x = 25,
// white while that speaker talks. The recorder keeps the labels of the newest frame (a frame
// starts with the canvas being cleared and is drawn whole before any script of the driver runs).
const RECORD_SPEAKER_ROWS = `
  if (!window.__speakerRows) {
    window.__speakerRows = [];
    const ours = (ctx) => ctx.canvas?.id === 'minimap';
    const draw = CanvasRenderingContext2D.prototype.fillText;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (ours(this)) window.__speakerRows = [];
      return clear.apply(this, args);
    };
    CanvasRenderingContext2D.prototype.fillText = function (text, x, ...rest) {
      if (ours(this) && x === 25) window.__speakerRows.push({ label: String(text), speaking: String(this.fillStyle) === '#ffffff' });
      return draw.call(this, text, x, ...rest);
    };
  }
  return true;`;
const speakerRows = (app) => app.execute('return window.__speakerRows ?? null;');

async function signInWithMapData(app, platformOrigin) {
  const login = await fetch(`${platformOrigin}/discord/login`, { redirect: 'manual' });
  const code = new URL(login.headers.get('location')).searchParams.get('code');
  const signed = await app.invoke('corvanth_exchange_code', { code });
  assert.equal(signed.ok?.loggedIn, true, JSON.stringify(signed));
  assert.deepEqual(await app.invoke('fetch_data', { force: false }), { ok: null });
  await waitFor('the map data on disk', async () => (await app.invoke('data_status')).ok?.basemapFullmap === true, { timeoutMs: 60000 });
}

const key = (direction, name) => execFileSync('xdotool', [direction, name]);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  const root = makeProfile('voice-server');
  profiles.push(root);
  voiceLog = path.join(root.root, 'voice-server.log');
  const voiceUrl = await startVoiceServer(voiceLog);
  process.env.THEVORN_VOICE_SECRET = SECRET;
  const [platform, sites, room] = await Promise.all([
    startFake(helpers.platform, ['--voice-url', voiceUrl], { children: fakes }),
    startFake(helpers.sites, [], { children: fakes }),
    startFake(helpers.room, [], { children: fakes }),
  ]);
  delete process.env.THEVORN_VOICE_SECRET;
  const started = await Promise.all(
    ['first', 'second'].map(async (name) => {
      const profile = makeProfile(`voice-${name}`);
      profiles.push(profile);
      Object.assign(profile.env, {
        THEVORN_PLATFORM_URL: platform.origin,
        ...mapSitesEnv(sites.origin),
        THEVORN_ROOM_URL: room.origin,
        THEVORN_VOICE_HOST: helpers.host,
        // Chromium's beeping fake microphone; the host grants it to its page itself.
        QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream --disable-gpu',
      });
      const app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: `voice_two_programs_${name}` });
      apps.push(app);
      await app.switchToPage(MAIN);
      await signInWithMapData(app, platform.origin);
      return app;
    }),
  );
  apps.splice(0, apps.length, ...started);
  // Both programs read the one display's keys: only the first talks on F8.
  const patched = await started[1].invoke('patch_settings', { patch: { voice: { ptt_key: 'F9' } } });
  assert.equal(patched.ok?.voice?.ptt_key, 'F9', JSON.stringify(patched));
});

after(async () => {
  try {
    key('keyup', 'F8');
  } catch {
    // No display: nothing was pressed.
  }
  for (const app of apps) await app?.stop();
  await stopFakes(fakes);
  for (const profile of profiles) profile.remove();
});

test('two programs in one room hear each other through their voice hosts; push-to-talk and leaving reach the other', async () => {
  const [first, second] = apps;
  await waitFor('the room websocket', async () => (await first.invoke('maproom_state')).ok.connected, { timeoutMs: 20000 });
  await first.invoke('maproom_create');
  const code = await waitFor('the room code', async () => (await first.invoke('maproom_state')).ok.room, { timeoutMs: 20000 });
  await waitFor('the second room websocket', async () => (await second.invoke('maproom_state')).ok.connected, { timeoutMs: 20000 });
  await second.invoke('maproom_join', { room: code });
  await waitFor('the second in the room', async () => (await second.invoke('maproom_state')).ok.room === code, { timeoutMs: 20000 });

  for (const app of apps) {
    assert.deepEqual((await app.invoke('voice_host_state')).ok, { available: true, running: false });
    await app.invoke('open_main_tab', { tab: 'voz' });
    await waitFor('voice available', async () => (await voiceStatus(app)) === 'Disponible. El micrófono se activará al entrar.', { timeoutMs: 20000 });
    await app.click('section[data-tab="voz"] button.main');
  }
  for (const app of apps) await waitFor('voice connected through the host', async () => (await voiceStatus(app)) === CONNECTED, { timeoutMs: 60000 });
  for (const app of apps) assert.equal((await app.invoke('voice_host_state')).ok.running, true);
  assert.equal(count(serverLog(), / joined gateway/g), 2, serverLog());
  const hosts = apps.map(hostPids);
  for (const pids of hosts) assert.ok(pids.length >= 1, 'a voice host below each program');

  // The room fake pairs them: each lists the other, in the voice tab and in the room panel.
  const name = await waitFor('the first as the second\'s neighbour', async () => (await voiceTabNeighbours(second))[0], { timeoutMs: 20000 });
  await waitFor('the second as the first\'s neighbour', async () => (await voiceTabNeighbours(first)).length === 1, { timeoutMs: 20000 });
  await second.invoke('open_main_tab', { tab: 'map' });
  await second.click('[data-part="room-panel"] .tabs button:nth-child(2)');
  assert.deepEqual(await waitFor('the room panel\'s voice list', async () => {
    const rows = await roomPanelNeighbours(second);
    return rows.length ? rows : null;
  }), [name]);
  await second.nextFrame();
  await second.screenshot('voice_two_programs_room_panel');

  // The second's minimap draws the first's row, silent while the first's key is up.
  await second.switchToPage(MINIMAP);
  await second.execute(RECORD_SPEAKER_ROWS);
  const silent = [{ label: name, speaking: false }];
  assert.deepEqual(await waitFor('the speaker row', async () => {
    const rows = await speakerRows(second);
    return rows?.length ? rows : null;
  }), silent);

  // Push-to-talk: the first's key down opens its microphone and the second sees it speak ...
  key('keydown', 'F8');
  await waitFor('the first speaking in the second\'s minimap', async () => (await speakerRows(second))?.[0]?.speaking === true, { timeoutMs: 15000 });
  // The minimap's canvas as it stands (its window stays hidden without a game to lie over).
  const picture = await second.execute(`return document.getElementById('minimap').toDataURL('image/png')`);
  fs.mkdirSync(config.outDir, { recursive: true });
  fs.writeFileSync(path.join(config.outDir, 'voice_two_programs_minimap_speaking.png'), Buffer.from(picture.split(',')[1], 'base64'));
  // ... and key up closes it again.
  key('keyup', 'F8');
  await waitFor('the first silent again in the second\'s minimap', async () => {
    const rows = await speakerRows(second);
    return rows?.length === 1 && rows[0].speaking === false;
  }, { timeoutMs: 15000 });
  await second.switchToPage(MAIN);

  // Leaving ends the first's host; the second loses its neighbour; then the second leaves too.
  await first.click('section[data-tab="voz"] button.main');
  await waitFor('the first left', async () => (await voiceStatus(first)) === 'Voz desconectada.', { timeoutMs: 20000 });
  await waitFor('the first host ended', async () => (await first.invoke('voice_host_state')).ok.running === false, { timeoutMs: 20000 });
  await waitFor('the second has no neighbour', async () => (await roomPanelNeighbours(second)).length === 0, { timeoutMs: 20000 });
  await second.invoke('open_main_tab', { tab: 'voz' });
  await second.click('section[data-tab="voz"] button.main');
  await waitFor('the second host ended', async () => (await second.invoke('voice_host_state')).ok.running === false, { timeoutMs: 20000 });
  for (const pid of hosts.flat()) await waitFor(`host process ${pid} gone`, async () => !alive(pid), { timeoutMs: 10000 });
  await waitFor('the server saw both leave', async () => count(serverLog(), / left gateway/g) === 2, { timeoutMs: 20000 });
});
