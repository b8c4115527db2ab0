// Two real voice clients (livekit-client in Debian's chromium, with Chromium's fake microphone)
// join one room of the loopback voice server and hear each other; muting stops the speaker
// flag, a listener the publisher does not allow gets nothing, and leaving ends the media.
// Run: node --test tests/fakes/voice_server/voice_server.test.mjs (needs web/node_modules).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { WebSocket } from 'ws';
import { signToken } from './token.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../../web');
const requireWeb = createRequire(path.join(web, 'package.json'));
const { chromium } = requireWeb('playwright-core');
const livekitFile = path.join(web, 'node_modules/livekit-client/dist/livekit-client.esm.mjs');
const SECRET = 'voice-test-' + process.pid;

let server;
let voiceUrl;
let pages;
let browser;

function startServer() {
  const child = spawn(process.execPath, [path.join(here, 'voice_server.mjs')], {
    env: { ...process.env, THEVORN_VOICE_SECRET: SECRET },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (line) => resolve({ child, url: String(line).trim() }));
    child.once('exit', (code) => reject(new Error('voice server exited with ' + code)));
  });
}

function servePages() {
  const lib = fs.readFileSync(livekitFile);
  const s = http.createServer((req, res) => {
    if (req.url === '/livekit.mjs') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      return res.end(lib);
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>voice client</title><body></body>');
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

const token = (identity, room = 'gateway', exp = Math.floor(Date.now() / 1000) + 600) =>
  signToken(SECRET, { sub: identity, name: identity, exp, video: { room, roomJoin: true } });

// Joins the room in the page and keeps a record of what the client sees in `globalThis.seen`.
async function join(page, identity, listeners) {
  await page.evaluate(
    async ([url, tok, allowed]) => {
      const lk = await import('/livekit.mjs');
      const room = new lk.Room({ adaptiveStream: true, dynacast: true });
      const seen = { speakers: [], subscribed: [], left: [], muted: [] };
      globalThis.seen = seen;
      globalThis.room = room;
      room.on(lk.RoomEvent.TrackPublished, (pub) => pub.setSubscribed(true));
      room.on(lk.RoomEvent.TrackSubscribed, (track, pub, p) => {
        seen.subscribed.push(p.identity);
        document.body.append(track.attach());
      });
      room.on(lk.RoomEvent.ActiveSpeakersChanged, (list) => seen.speakers.push(list.map((p) => p.identity)));
      room.on(lk.RoomEvent.ParticipantDisconnected, (p) => seen.left.push(p.identity));
      room.on(lk.RoomEvent.TrackMuted, (pub, p) => seen.muted.push(p.identity));
      await room.connect(url, tok, { autoSubscribe: false });
      await room.localParticipant.setMicrophoneEnabled(true, { echoCancellation: true, noiseSuppression: true, autoGainControl: true });
      await room.localParticipant.setTrackSubscriptionPermissions(false, allowed.map((id) => ({ participantIdentity: id, allowAll: true })));
      for (const p of room.remoteParticipants.values()) for (const pub of p.audioTrackPublications.values()) pub.setSubscribed(true);
    },
    [voiceUrl, token(identity), listeners],
  );
}

// Audio received from `identity`: packets and energy of its track's receiver.
const heard = (page, identity) =>
  page.evaluate(async (who) => {
    const p = [...globalThis.room.remoteParticipants.values()].find((x) => x.identity === who);
    const track = p && [...p.audioTrackPublications.values()][0]?.track;
    if (!track?.receiver) return { packets: 0, energy: 0 };
    let packets = 0;
    let energy = 0;
    (await track.receiver.getStats()).forEach((r) => {
      if (r.type === 'inbound-rtp') {
        packets = r.packetsReceived ?? 0;
        energy = r.totalAudioEnergy ?? 0;
      }
    });
    return { packets, energy };
  }, identity);

async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(`${what} (last: ${JSON.stringify(last)})`);
}

const speaking = (page, identity) => page.evaluate((who) => (globalThis.seen.speakers.at(-1) ?? []).includes(who), identity);

let pageServer;
before(async () => {
  ({ child: server, url: voiceUrl } = await startServer());
  pageServer = await servePages();
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--disable-background-networking', '--autoplay-policy=no-user-gesture-required'],
  });
  pages = {};
  for (const name of ['alpha', 'beta', 'gamma']) {
    const context = await browser.newContext();
    pages[name] = await context.newPage();
    await pages[name].goto(`http://127.0.0.1:${pageServer.address().port}/`);
  }
});

after(async () => {
  await browser?.close();
  pageServer?.close();
  server?.kill('SIGTERM');
});

test('the server refuses tokens it did not sign, without a room, or expired', async () => {
  const http = voiceUrl.replace(/^ws/, 'http');
  const cases = [
    ['another secret', signToken('other-secret', { sub: 'x', exp: 9e9, video: { room: 'gateway', roomJoin: true } }), 401],
    ['no room grant', signToken(SECRET, { sub: 'x', exp: 9e9, video: {} }), 401],
    ['expired', token('x', 'gateway', 1), 401],
    ['garbage', 'not-a-token', 401],
    ['valid', token('x'), 200],
  ];
  for (const [name, tok, status] of cases) {
    const answer = await fetch(`${http}/rtc/validate?access_token=${encodeURIComponent(tok)}`);
    assert.equal(answer.status, status, name);
    const upgraded = await new Promise((resolve) => {
      const ws = new WebSocket(`${voiceUrl}/rtc?access_token=${encodeURIComponent(tok)}`);
      ws.on('open', () => resolve(ws.close() ?? 101));
      ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
      ws.on('error', () => {});
    });
    assert.equal(upgraded, status === 200 ? 101 : 401, name + ' (websocket)');
  }
  // The single-connection path is absent, so clients use the two-connection signalling.
  assert.equal((await fetch(`${http}/rtc/v1/validate?access_token=${encodeURIComponent(token('x'))}`)).status, 404);
});

test('two clients hear each other; muting stops the speaker; a listener not allowed hears nothing; leaving ends the media', async () => {
  await join(pages.alpha, 'alpha', ['beta']);
  await join(pages.beta, 'beta', ['alpha', 'gamma']);
  await join(pages.gamma, 'gamma', ['beta']);

  // Audio with energy and a steady stream of packets: the first packets can carry energy before
  // more than a handful have arrived on a loaded machine.
  const hearsSteadily = async (page, from) => {
    const got = await heard(page, from);
    return got.energy > 0 && got.packets > 10 ? got : null;
  };
  await until('beta hears alpha', () => hearsSteadily(pages.beta, 'alpha'));
  await until('alpha hears beta', () => hearsSteadily(pages.alpha, 'beta'));
  await until('beta sees alpha speaking', () => speaking(pages.beta, 'alpha'));
  await until('gamma hears beta', async () => (await heard(pages.gamma, 'beta')).energy > 0);

  // alpha allowed only beta: gamma never gets alpha's audio.
  const gammaFromAlpha = await heard(pages.gamma, 'alpha');
  assert.equal(gammaFromAlpha.packets, 0);
  assert.ok(!(await pages.gamma.evaluate(() => globalThis.seen.subscribed.includes('alpha'))));

  // Muting (what push-to-talk does on release): beta sees alpha stop speaking and the track muted.
  await pages.alpha.evaluate(() => globalThis.room.localParticipant.getTrackPublication('microphone').mute());
  await until('beta sees alpha muted', () => pages.beta.evaluate(() => globalThis.seen.muted.includes('alpha')));
  await until('beta sees alpha stop speaking', async () => !(await speaking(pages.beta, 'alpha')));
  await pages.alpha.evaluate(() => globalThis.room.localParticipant.getTrackPublication('microphone').unmute());
  await until('beta sees alpha speak again', () => speaking(pages.beta, 'alpha'));

  // Leaving: the others see alpha go, and alpha's track ends on beta's side.
  await pages.alpha.evaluate(() => globalThis.room.disconnect());
  await until('beta sees alpha leave', () => pages.beta.evaluate(() => globalThis.seen.left.includes('alpha')));
  await until('beta has no track of alpha', () =>
    pages.beta.evaluate(() => ![...globalThis.room.remoteParticipants.values()].some((p) => p.identity === 'alpha')),
  );
});
