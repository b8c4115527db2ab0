// A page's crash report through the real program: with the switch on and the telemetry fake as
// endpoint, the report reaches "/v1/crash" once, with the key header, scrubbed of the profile
// folder, a sign-in code and a cookie; the program's log never holds the key.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import { makeProfile, startProgram, waitFor } from './lib/program.mjs';

const telemetryFake = process.env.THEVORN_E2E_TELEMETRY_FAKE;
const KEY = 'e2e-telemetry-key-5f1';

let profile;
let fake;
let lines = [];
let app;

function startFake() {
  const child = spawn(telemetryFake, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
    lines = out.split('\n').filter(Boolean);
  });
  return new Promise((resolve, reject) => {
    child.stdout.once('data', () => setTimeout(() => resolve({ child, origin: lines[0].trim() }), 10));
    child.once('exit', (code) => reject(new Error(`telemetry fake ended (${code})`)));
  });
}

before(async () => {
  assert.ok(telemetryFake, 'no telemetry fake from the build');
  profile = makeProfile('crash');
  fake = await startFake();
  Object.assign(profile.env, { THEVORN_TELEMETRY_URL: fake.origin, THEVORN_TELEMETRY_KEY: KEY });
  app = await startProgram({ profile, logName: 'crash_report' });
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

test('with the switch off nothing is reported', async () => {
  const answer = await app.invoke('submit_crash', { message: 'Error: off', stack: null });
  assert.ok(!('err' in answer), `submit_crash failed: ${answer.err}`);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(lines.length, 1, lines.join('\n'));
});

test('a report arrives scrubbed with the key', async () => {
  const patched = await app.invoke('patch_settings', { patch: { telemetry: { enabled: true } } });
  assert.ok(!('err' in patched), `patch failed: ${patched.err}`);
  const home = profile.env.HOME;
  const answer = await app.invoke('submit_crash', {
    message: `[main] Error: open ${home}/notes.txt after thevornzandri-map://auth?code=SIGNINCODE77`,
    stack: `Cookie: sid=COOKIEVALUE88\nat f (${home}/app.js:1)`,
  });
  assert.ok(!('err' in answer), `submit_crash failed: ${answer.err}`);
  await waitFor('the report at the fake', () => lines.length >= 2);
  const report = lines[1];
  assert.match(report, /^telemetry fake: \/v1\/crash \(key\) \{/);
  for (const secret of [home, 'SIGNINCODE77', 'COOKIEVALUE88']) assert.ok(!report.includes(secret), `${secret} in ${report}`);
  const body = JSON.parse(report.slice(report.indexOf('{')));
  assert.deepEqual(Object.keys(body), ['client_id', 'fingerprint', 'message', 'stack']);
  assert.equal(body.message, '[main] Error: open %USERPROFILE%/notes.txt after thevornzandri-map://auth?[redacted]');
  assert.equal(body.stack, 'Cookie: [redacted]\nat f (%USERPROFILE%/app.js:1)');
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(lines.length, 2, 'one report, once');
  assert.deepEqual(profile.filesContaining(KEY), []);
});
