// Proximity voice between two programs: two profiles sign in to the loopback platform, join one
// room on the room fake and connect voice. Each program starts its voice host (Qt WebEngine with
// Chromium's fake microphone), whose engine reaches the loopback voice server with the token the
// platform fake signed; the room fake pairs the two as neighbours. Each sees the other in its
// voice list, the voice server sees both publish and hear, and leaving ends both hosts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { alive, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WALK = path.join(here, '..', '..', 'demo', 'replay', 'gateway_walk.txt');
const VOICE_SERVER = path.join(here, '..', 'fakes', 'voice_server', 'voice_server.mjs');
const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  room: process.env.THEVORN_E2E_ROOM_FAKE,
  host: process.env.THEVORN_E2E_VOICE_HOST,
};
const SECRET = 'e2e-voice-' + process.pid;
const CONNECTED = 'Voz conectada. Solo oirás jugadores cercanos.';

const fakes = [];
const profiles = [];
const apps = [];
let voiceLog;

function startVoiceServer(log) {
  const child = spawn(process.execPath, [VOICE_SERVER, '--log', log], { env: { ...process.env, THEVORN_VOICE_SECRET: SECRET }, stdio: ['ignore', 'pipe', 'inherit'] });
  fakes.push(child);
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve(String(line).trim()));
    child.once('exit', (code) => reject(new Error('voice server ended ' + code)));
  });
}

const voiceStatus = (app) => app.execute(`return document.querySelector('section[data-tab="voz"] [data-part="voice-status"]')?.textContent ?? null`);
const neighbours = (app) => app.execute(`return [...document.querySelectorAll('section[data-tab="voz"] li')].map((li) => li.textContent)`);
const serverLog = () => (fs.existsSync(voiceLog) ? fs.readFileSync(voiceLog, 'utf8') : '');

async function signIn(app, platformOrigin) {
  const login = await fetch(`${platformOrigin}/discord/login`, { redirect: 'manual' });
  const code = new URL(login.headers.get('location')).searchParams.get('code');
  const signed = await app.invoke('corvanth_exchange_code', { code });
  assert.equal(signed.ok?.loggedIn, true, JSON.stringify(signed));
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  const root = makeProfile('voice-server');
  profiles.push(root);
  voiceLog = path.join(root.root, 'voice-server.log');
  const voiceUrl = await startVoiceServer(voiceLog);
  process.env.THEVORN_VOICE_SECRET = SECRET;
  const platform = await startFake(helpers.platform, ['--voice-url', voiceUrl], { children: fakes });
  delete process.env.THEVORN_VOICE_SECRET;
  const room = await startFake(helpers.room, [], { children: fakes });
  for (const name of ['first', 'second']) {
    const profile = makeProfile(`voice-${name}`);
    profiles.push(profile);
    Object.assign(profile.env, {
      THEVORN_PLATFORM_URL: platform.origin,
      THEVORN_ROOM_URL: room.origin,
      THEVORN_VOICE_HOST: helpers.host,
      QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu',
    });
    const app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: `voice_two_programs_${name}` });
    await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
    await signIn(app, platform.origin);
    apps.push(app);
  }
});

after(async () => {
  for (const app of apps) await app?.stop();
  for (const child of fakes) {
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  }
  for (const profile of profiles) profile.remove();
});

test('two programs in one room connect voice through their hosts and list each other', async () => {
  const [first, second] = apps;
  await waitFor('the room websocket', async () => (await first.invoke('maproom_state')).ok.connected, { timeoutMs: 20000 });
  const created = await first.invoke('maproom_create');
  const code = await waitFor('the room code', async () => (await first.invoke('maproom_state')).ok.room, { timeoutMs: 20000 });
  assert.ok(created.ok !== undefined && code, JSON.stringify(created));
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
  assert.equal((serverLog().match(/ joined gateway/g) ?? []).length, 2, serverLog());

  // The room fake pairs them: each lists the other in the same list the room panel shows.
  for (const app of apps) {
    const list = await waitFor('the other program as a neighbour', async () => {
      const rows = await neighbours(app);
      return rows.some((r) => r.includes('Jugador')) ? rows : null;
    }, { timeoutMs: 20000 });
    assert.equal(list.length, 1, JSON.stringify(list));
  }
  await second.nextFrame();
  await second.screenshot('voice_two_programs_second_connected');

  // Leaving ends the first's host; the voice server sees it go.
  const hostPids = first.processes().filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('thevorn-voice-host');
    } catch {
      return false;
    }
  });
  assert.ok(hostPids.length >= 1, 'a voice host below the first program');
  await first.click('section[data-tab="voz"] button.main');
  await waitFor('the first left', async () => (await voiceStatus(first)) === 'Voz desconectada.', { timeoutMs: 20000 });
  await waitFor('the first host ended', async () => (await first.invoke('voice_host_state')).ok.running === false, { timeoutMs: 20000 });
  for (const pid of hostPids) assert.equal(alive(pid), false);
  await waitFor('the server saw the first leave', async () => / left gateway/.test(serverLog()), { timeoutMs: 20000 });
  await waitFor('the second has no neighbour', async () => (await neighbours(second)).every((r) => !r.includes('Jugador')), { timeoutMs: 20000 });
});
