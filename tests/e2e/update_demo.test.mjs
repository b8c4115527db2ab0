// The update demo as the README shows it: `scripts/run --demo-update` on a built tree makes a
// release-like copy of the shipped program (without its debug sections), the loopback update site
// signs and offers that copy as 0.2.115, the program downloads, checks and installs it, and the
// updated program takes over at the same path with its main window. Ending the updated program
// ends the demo and everything it started.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { decodePng } from './lib/png.mjs';
import { alive, config, descendants, makeProfile, waitFor, waitGone } from './lib/program.mjs';

const root = path.resolve(import.meta.dirname, '..', '..');
const LIMIT_MB = 256;

const profile = makeProfile('update-demo');
let demo;
let below = [];
after(async () => {
  if (demo && demo.exitCode === null) process.kill(demo.pid, 'SIGTERM');
  await waitGone(below.filter(alive));
  profile.remove();
});

// Pixels of the sign-in button's colour (#5865f2, give or take the scaling's blending).
function buttonPixels(picture) {
  let count = 0;
  for (let y = 0; y < picture.height; y += 1) {
    for (let x = 0; x < picture.width; x += 1) {
      const [r, g, b] = picture.at(x, y);
      if (Math.abs(r - 0x58) < 12 && Math.abs(g - 0x65) < 12 && Math.abs(b - 0xf2) < 12) count += 1;
    }
  }
  return count;
}

// The windows of process `pid` with their names, from the window manager's client list.
function windowsOf(pid) {
  const list = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST'], { encoding: 'utf8' });
  const ids = list.match(/0x[0-9a-f]+/g) ?? [];
  const found = [];
  for (const id of ids) {
    let props = '';
    try {
      props = execFileSync('xprop', ['-id', id, '_NET_WM_PID', '_NET_WM_NAME'], { encoding: 'utf8' });
    } catch {
      continue;  // gone meanwhile
    }
    if (new RegExp(`_NET_WM_PID\\(CARDINAL\\) = ${pid}\\b`).test(props)) found.push(props.match(/_NET_WM_NAME.* = "(.*)"/)?.[1]);
  }
  return found;
}

test('the update demo installs the release-like program and the new one takes over', async () => {
  fs.mkdirSync(config.outDir, { recursive: true });
  const logPath = path.join(config.outDir, 'update_demo.log');
  let output = '';
  // As a user runs it, on a tree that is already built; no game window, so the capture shows the
  // program.
  demo = spawn(path.join(root, 'scripts', 'run'), ['--demo-update'], {
    cwd: root,
    env: { ...profile.env, THEVORN_RUN_NO_BUILD: '1', THEVORN_NO_FAKE_GAME: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => demo.once('exit', (code, signal) => resolve({ code, signal })));
  for (const stream of [demo.stdout, demo.stderr]) {
    stream.on('data', (chunk) => {
      output += chunk;
      fs.writeFileSync(logPath, output);
    });
  }
  const line = (pattern) => output.match(pattern);
  const seen = (what, pattern, timeoutMs) => waitFor(what, () => {
    below = [...new Set([...below, ...descendants(demo.pid)])];
    return line(pattern);
  }, { timeoutMs });

  const offer = await seen('the update site', /run: update site at \S+ offers 0\.2\.115 \(this program, (\d+) MB\) to (\S+)/, 60000);
  const [, megabytes, program] = offer;
  assert.ok(Number(megabytes) < LIMIT_MB, `the offered program weighs ${megabytes} MB`);
  // What a release ships: no debug sections.
  const sections = execFileSync('readelf', ['-S', '-W', program], { encoding: 'utf8' });
  assert.doesNotMatch(sections, /\.debug_info/);

  await seen('the first program to hand over', /run: the first program exited with code (\d+)/, 120000);
  assert.equal(line(/exited with code (\d+)/)[1], '0', output);
  const [, pid] = await seen('the updated program', /run: the updated program runs as (\d+) from (\S+)/, 15000);
  assert.equal(fs.readlinkSync(`/proc/${pid}/exe`), program);
  const folder = path.dirname(program);
  // Its own check removes the former program's file; it shows its main window.
  await waitFor('thevorn-overlay.exe.old to go', () => !fs.existsSync(path.join(folder, 'thevorn-overlay.exe.old')), { timeoutMs: 60000 });
  await waitFor('the updated program\'s main window', () => windowsOf(pid).includes('The Vorn Zandri Overlay'), { timeoutMs: 60000 });
  // Only the program (and its start-up log) remain: no download or former program left over.
  assert.deepEqual(fs.readdirSync(folder).filter((f) => f !== 'startup.log'), ['thevorn-overlay']);
  // The updated program shows the sign-in gate: its "Entrar con Discord" button is on the screen.
  const picture = path.join(config.outDir, 'update_demo.png');
  await waitFor('the sign-in gate on the screen', () => {
    execFileSync('import', ['-window', 'root', `PNG24:${picture}`]);
    return buttonPixels(decodePng(fs.readFileSync(picture))) > 2000;
  }, { timeoutMs: 30000, intervalMs: 1000 });
  assert.doesNotMatch(output, /\[error\]|\bERROR\b/, 'the terminal shows no error line');

  // Ending the updated program ends the demo, its helpers and its temporary folder.
  process.kill(Number(pid), 'SIGTERM');
  const how = await exited;
  assert.deepEqual(how, { code: 0, signal: null }, output);
  await waitFor('every helper to end', () => !below.some(alive), { timeoutMs: 10000 });
  assert.ok(!fs.existsSync(folder), 'the temporary folder is removed');
});
