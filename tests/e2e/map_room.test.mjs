// The map room as the program uses it: signed in to the loopback platform, the first room
// command opens the websocket to the room fake (THEVORN_ROOM_URL); the replayed walk reaches it
// as presence, never more than twice a second; a created room gets the fake's demo member, whose
// walk and mark reach the page's room state.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = { platform: process.env.THEVORN_E2E_PLATFORM_FAKE, room: process.env.THEVORN_E2E_ROOM_FAKE };
const REPLAY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../demo/replay/gateway_walk.txt');

let profile;
let platform;
let room;
let frameLog;
let app;

async function stopFake(fake) {
  if (!fake) return;
  fake.child.kill('SIGTERM');
  await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
}

function frames() {
  return fs.existsSync(frameLog) ? fs.readFileSync(frameLog, 'utf8').split('\n').filter(Boolean) : [];
}

const presenceCount = () => frames().filter((f) => f.startsWith('{"type":"presence_update"')).length;

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} fake from the build`);
  profile = makeProfile('map-room');
  frameLog = path.join(profile.root, 'room-frames.txt');
  platform = await startFake(helpers.platform);
  room = await startFake(helpers.room, ['--frame-log', frameLog]);
  Object.assign(profile.env, { THEVORN_PLATFORM_URL: platform.origin, THEVORN_ROOM_URL: room.origin });
  app = await startProgram({ profile, args: ['--automation', '--replay', REPLAY], logName: 'map_room' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  await app?.stop();
  await stopFake(room);
  await stopFake(platform);
  profile?.remove();
});

test('signed out, asking for the room state opens nothing', async () => {
  const state = await app.invoke('maproom_state');
  assert.equal(state.ok.connected, false);
  assert.equal(state.ok.room, null);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.deepEqual(frames(), []);
});

test('signed in, the room websocket opens and the walk goes out as presence', async () => {
  const login = await fetch(`${platform.origin}/discord/login`, { redirect: 'manual' });
  const code = new URL(login.headers.get('location')).searchParams.get('code');
  const signed = await app.invoke('corvanth_exchange_code', { code });
  assert.equal(signed.ok?.loggedIn, true, JSON.stringify(signed));
  await waitFor('the room websocket', async () => (await app.invoke('maproom_state')).ok.connected, { timeoutMs: 20000 });
  assert.equal(frames()[0], '{"type":"presence_hello"}');
  await waitFor('presence from the replay', async () => presenceCount() >= 2, { timeoutMs: 20000 });
  const before = presenceCount();
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const sent = presenceCount() - before;
  assert.ok(sent >= 1 && sent <= 7, `${sent} presence texts in 3 s`);
  assert.match(frames().find((f) => f.startsWith('{"type":"presence_update"')), /^\{"type":"presence_update","lat":-?[\d.]+,"long":-?[\d.]+/);
});

test('a created room gets the demo member with its mark', async () => {
  const created = await app.invoke('maproom_create');
  assert.ok(created.ok, JSON.stringify(created));
  const state = await waitFor(
    'the demo member and its mark',
    async () => {
      const s = (await app.invoke('maproom_state')).ok;
      return s.room && s.players.some((p) => p.id === 'demo-peer') && s.marks.some((m) => m.label === 'Nido de la rastreadora')
        ? s
        : null;
    },
    { timeoutMs: 20000 },
  );
  assert.match(state.room, /^[A-Z0-9]{6}$/);
  const peer = state.players.find((p) => p.id === 'demo-peer');
  assert.equal(typeof peer.px, 'number');
  // Inside a room each accepted position goes out twice: presence and position.
  await waitFor('a position in the room', async () => frames().some((f) => f.startsWith(`{"type":"presence_update"`) && f.includes(`"roomCode":"${state.room}"`)), {
    timeoutMs: 10000,
  });
  await app.screenshot('map_room');
});
