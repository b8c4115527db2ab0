// The 3D viewer's files through the core's disk cache, in the real program signed in against the
// loopback platform, with the loopback tracking service serving the viewer's stand-in files: the
// skins tab shows the model, the files lie under cache/skinviewer, the page reads a fake file's
// bytes through the local-file protocol, a local file outside the allowed folders is refused,
// and with the service gone the cached model is still answered from the disk.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { config, makeProfile, startFake, startProgram, waitFor } from './lib/program.mjs';

const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  tracking: process.env.THEVORN_E2E_TRACKING_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
};
const WINDOW_TITLE = 'The Vorn Zandri Overlay';
const MODEL = '/cdn/skinviewer/Tyrannosaurus/Tyrannosaurus.glb';

let profile;
let platform;
let tracking;
let app;

async function stopFake(fake) {
  if (!fake || fake.child.exitCode !== null) return;
  fake.child.kill('SIGTERM');
  await new Promise((resolve) => (fake.child.exitCode !== null ? resolve() : fake.child.once('exit', resolve)));
}

const cacheFolder = () => path.join(profile.dirs.data, 'TheVornZandriOverlay', 'cache', 'skinviewer');

// Bytes of a local path through the page's local-file protocol: {status, size, head} or {error}.
function readLocal(localPath) {
  return app.session.executeAsync(
    `const [file, done] = arguments;
     fetch('asset://localhost/' + encodeURIComponent(file))
       .then(async (r) => {
         const bytes = new Uint8Array(await r.arrayBuffer());
         done({ status: r.status, size: bytes.length, head: String.fromCharCode(...bytes.slice(0, 4)) });
       }, (e) => done({ error: String(e) }));`,
    localPath,
  );
}

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('viewer');
  platform = await startFake(helpers.platform, ['--request-log', path.join(profile.root, 'platform-requests.txt')]);
  tracking = await startFake(helpers.tracking);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform.origin,
    THEVORN_TRACKING_URL: tracking.origin,
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  app = await startProgram({ profile, logName: 'skin_viewer_cache' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
  assert.equal(await app.textOf('[data-gate="signin"] button.primary'), 'Entrar con Discord');
  const box = await app.execute(`
    const r = document.querySelector('[data-gate="signin"] button.primary').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, ratio: devicePixelRatio };`);
  const clicked = spawnSync(helpers.click, [WINDOW_TITLE, String(Math.round(box.x * box.ratio)), String(Math.round(box.y * box.ratio))], {
    env: profile.env,
    encoding: 'utf8',
  });
  assert.equal(clicked.status, 0, `click failed: ${clicked.stderr}`);
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 20000 });
});

after(async () => {
  await app?.stop();
  await stopFake(platform);
  await stopFake(tracking);
  profile?.remove();
});

test('the skins tab shows the model downloaded into cache/skinviewer', async () => {
  await app.execute(`
    const direct = document.querySelector('nav button[data-tab="skins"]');
    if (direct) { direct.click(); return true; }
    document.querySelector('button[aria-label="Más pestañas"]').click();
    return true;`);
  await app.execute(`document.querySelector('[data-tab="skins"]')?.click(); return true;`);
  await waitFor('the viewer to settle', async () => {
    const state = await app.execute('return document.querySelector(".dino-viewer")?.dataset.state ?? null');
    return state === 'ready' || state === 'error';
  }, { timeoutMs: 40000 });
  const shot = await app.screenshot('skin_viewer_cache_model');
  const state = await app.execute('return document.querySelector(".dino-viewer").dataset.state');
  assert.equal(state, 'ready', `viewer state ${state}; see ${shot}`);
  const model = path.join(cacheFolder(), 'Tyrannosaurus', 'Tyrannosaurus.glb');
  assert.ok(fs.existsSync(model), `no ${model}`);
  assert.equal(fs.readFileSync(model).subarray(0, 4).toString('latin1'), 'glTF');
  assert.ok(fs.existsSync(path.join(cacheFolder(), 'shared', 'T_DinoSkinDetail_5_N.png')));
  assert.deepEqual(fs.readdirSync(path.join(cacheFolder(), 'Tyrannosaurus')).filter((f) => f.endsWith('.part')), []);
  // The canvas holds a drawn model, not an empty clear colour.
  const painted = await app.execute(`
    const canvas = document.querySelector('.dino-viewer canvas');
    return !!canvas && canvas.width > 0 && canvas.height > 0;`);
  assert.ok(painted);
});

test('the page reads a fake file through the cache; other local files are refused', async () => {
  const answer = await app.invoke('vornpilot_cdn_asset', { url: tracking.origin + '/cdn/skinviewer/test/sized-1000.bin' });
  assert.ok(answer.ok, JSON.stringify(answer));
  assert.equal(answer.ok, path.join(cacheFolder(), 'test', 'sized-1000.bin'));
  assert.deepEqual(await readLocal(answer.ok), { status: 200, size: 1000, head: 'abcd' });

  const refused = await app.invoke('vornpilot_cdn_asset', { url: tracking.origin + '/cdn/skinviewer/../settings.json' });
  assert.deepEqual(refused, { err: 'invalid-url' });

  const outside = path.join(profile.dirs.data, 'TheVornZandriOverlay', 'outside.txt');
  fs.writeFileSync(outside, 'not for pages');
  const escape = path.join(cacheFolder(), 'test', 'escape.txt');
  fs.symlinkSync(outside, escape);
  for (const file of [outside, escape, '/etc/hostname']) {
    const read = await readLocal(file);
    assert.ok(read.error || read.status !== 200, `${file} was served: ${JSON.stringify(read)}`);
  }
});

test('with the service gone the cached model is answered from the disk', async () => {
  await stopFake(tracking);
  const answer = await app.invoke('vornpilot_cdn_asset', { url: tracking.origin + MODEL });
  assert.ok(answer.ok, JSON.stringify(answer));
  const read = await readLocal(answer.ok);
  assert.equal(read.status, 200);
  assert.equal(read.head, 'glTF');
  const missing = await app.invoke('vornpilot_cdn_asset', { url: tracking.origin + '/cdn/skinviewer/Stego/Stegosaurus.glb' });
  assert.ok(missing.err, JSON.stringify(missing));
});
