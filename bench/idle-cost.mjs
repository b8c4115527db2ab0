// What the program costs while it sits beside the game: idle CPU (the program's own process and
// WebKit's processes apart, as a share of one core) and memory (PSS of all of them) in four states
// of the real program under a virtual display of its own, with openbox, a compositor and the
// loopback fakes, on a fresh profile each run:
//   gate      the sign-in gate, just started;
//   map       signed in, the main window in front on the map tab;
//   overlays  the main window hidden to the tray, the fake game in front with the overlays over it;
//   six       the main window shown on the map behind the game, the five overlays over the game.
// Each run plays the states in that order once with the platform fake's live map feeds on (AI
// creatures gliding on the map) and once with them switched off (no creatures; the demo world
// still grows the dinosaur, sends its notices and walks the pack friend and the clan member);
// "--feeds still" adds a run with the feeds off and the demo world held at one moment. The
// medians of the runs are printed with their ranges. It reports, it never fails on its numbers.
//
// Usage (after building thevorn-overlay-e2e and the fakes in build/default, THEVORN_E2E=ON):
//   node bench/idle-cost.mjs [--runs 3] [--seconds 60] [--settle 10] [--feeds on,off,still]
//                            [--no-compositor] [--keep-screens DIR] [--program FILE]
//                            [--env NAME=VALUE]...
// (--program: another build of thevorn-overlay-e2e, e.g. a copy kept from before a change;
// --env: more environment for the program, e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1)
// Needs Xvfb, openbox, xcompmgr, xdotool and WebKitWebDriver.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.join(root, 'build', 'default');

const options = { runs: 3, seconds: 60, settle: 10, feeds: ['on', 'off'], compositor: true, keepScreens: null, program: null, env: {} };
for (let i = 2; i < process.argv.length; i += 1) {
  const flag = process.argv[i];
  const value = process.argv[i + 1];
  if (flag === '--runs') options.runs = Math.max(1, Number(value)), (i += 1);
  else if (flag === '--seconds') options.seconds = Math.max(1, Number(value)), (i += 1);
  else if (flag === '--settle') options.settle = Math.max(0, Number(value)), (i += 1);
  else if (flag === '--feeds') options.feeds = value.split(','), (i += 1);
  else if (flag === '--keep-screens') options.keepScreens = path.resolve(value), (i += 1);
  else if (flag === '--program') options.program = path.resolve(value), (i += 1);
  else if (flag === '--env') options.env[value.slice(0, value.indexOf('='))] = value.slice(value.indexOf('=') + 1), (i += 1);
  else if (flag === '--no-compositor') options.compositor = false;
  else {
    console.error(`idle-cost: unknown argument ${flag}`);
    process.exit(2);
  }
}

// A program of the build, wherever its folder put it (as scripts/run finds them).
function built(name, under = 'tests') {
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory() && entry.name !== 'CMakeFiles') {
        const found = walk(file);
        if (found) return found;
      } else if (entry.isFile() && entry.name === name && (fs.statSync(file).mode & 0o100) !== 0) {
        return file;
      }
    }
    return null;
  };
  const found = fs.existsSync(path.join(build, under)) ? walk(path.join(build, under)) : null;
  if (!found) {
    console.error(`idle-cost: no ${name} in ${path.join(build, under)}; build it first (cmake --preset default -DTHEVORN_E2E=ON)`);
    process.exit(2);
  }
  return found;
}
const helpers = {
  program: options.program ?? built('thevorn-overlay-e2e'),
  platform: built('platform_fake'),
  sites: built('map_sites_fake'),
  room: built('room_fake'),
  browser: built('thevorn-demo-browser', 'tools'),
  game: built('TheVornClient-Win64-Shipping.exe'),
};
const GAME_TITLE = 'The Vorn: Ostrel (fake game)';
// xdotool takes a pattern: the title with its brackets escaped.
const GAME_PATTERN = GAME_TITLE.replace(/[()]/g, '\\$&');

/* ---------- a display of our own ---------- */

const helpersToEnd = [];

function background(command, args, env = process.env) {
  const child = spawn(command, args, { stdio: 'ignore', env, detached: true });
  child.once('error', () => {});
  helpersToEnd.push(child);
  return child;
}

async function startDisplay() {
  const ready = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'thevorn-idle-')), 'display');
  const fd = fs.openSync(ready, 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
    detached: true,
  });
  fs.closeSync(fd);
  helpersToEnd.push(xvfb);
  for (let i = 0; i < 100 && !fs.readFileSync(ready, 'utf8').trim(); i += 1) await sleep(100);
  const number = fs.readFileSync(ready, 'utf8').trim();
  fs.rmSync(path.dirname(ready), { recursive: true, force: true });
  if (!number) throw new Error('Xvfb did not start');
  process.env.DISPLAY = `:${number}`;
  const wmHome = fs.mkdtempSync(path.join(os.tmpdir(), 'thevorn-idle-wm-'));
  background('openbox', ['--sm-disable'], { ...process.env, XDG_CACHE_HOME: wmHome });
  for (let i = 0; i < 100; i += 1) {
    try {
      if (execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).includes('window id')) break;
    } catch {
      // Not yet.
    }
    await sleep(100);
  }
  // Transparent overlays are drawn as users see them only with a compositing manager.
  if (options.compositor) background('xcompmgr', []);
  return () => fs.rmSync(wmHome, { recursive: true, force: true });
}

// The e2e library reads its paths from the environment when it is first loaded.
process.env.THEVORN_E2E_PROGRAM = helpers.program;
process.env.THEVORN_E2E_OUT ??= path.join(os.tmpdir(), 'thevorn-idle-cost-out');
const { makeProfile, startFake, startProgram, waitFor } = await import('../tests/e2e/lib/program.mjs');

/* ---------- what the kernel says about the processes ---------- */

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 after the name).
    return { ticks: Number(fields[11]) + Number(fields[12]), name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')) };
  } catch {
    return null;
  }
}

// PSS shares the pages of the WebKit libraries with every other process that maps them, so it
// drops while other WebKit programs run on the machine; USS (the pages no other process has) does
// not, and is printed beside it.
function memoryKib(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return { pss: 0, uss: 0 };
  }
}

// Every process below `pid`, from the parent of each process in /proc.
function below(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      found.push(child);
      walk(child);
    }
  };
  walk(pid);
  return found;
}

// The program and everything below it: the program itself and WebKit's helpers.
function programProcesses(app) {
  const driverPid = app.driver.child.pid;
  const programPid = below(driverPid).find((pid) => stat(pid)?.name.startsWith('thevorn-overlay'));
  if (!programPid) throw new Error('the program is not running');
  return { programPid, all: [programPid, ...below(programPid)] };
}

async function measure(app, seconds) {
  const { programPid, all } = programProcesses(app);
  const before = new Map(all.map((pid) => [pid, stat(pid)]));
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  let appTicks = 0;
  let webkitTicks = 0;
  const perProcess = [];
  for (const pid of new Set([...all, ...programProcesses(app).all])) {
    const now = stat(pid);
    if (!now) continue;
    const used = now.ticks - (before.get(pid)?.ticks ?? 0);
    perProcess.push({ pid, name: now.name, percent: (100 * used) / TICKS / elapsed });
    if (pid === programPid) appTicks += used;
    else webkitTicks += used;
  }
  const memory = programProcesses(app).all.map(memoryKib);
  return {
    app: (100 * appTicks) / TICKS / elapsed,
    webkit: (100 * webkitTicks) / TICKS / elapsed,
    pssMiB: memory.reduce((sum, m) => sum + m.pss, 0) / 1024,
    ussMiB: memory.reduce((sum, m) => sum + m.uss, 0) / 1024,
    perProcess,
  };
}

/* ---------- driving the program ---------- */

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', env: process.env, stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

function windowIds(name) {
  try {
    return xdotool('search', '--onlyvisible', '--name', name).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Brings the first window of these that the window manager takes to the front.
function activate(ids) {
  for (const id of ids) {
    try {
      xdotool('windowactivate', '--sync', id);
      return true;
    } catch {
      // Not a window the manager activates (a helper window of the toolkit); the next one.
    }
  }
  return false;
}

async function activateGame() {
  await waitFor('the fake game window in front', () => activate(windowIds(GAME_PATTERN)), { timeoutMs: 20000 });
}

async function screenshot(name) {
  if (!options.keepScreens) return;
  fs.mkdirSync(options.keepScreens, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(options.keepScreens, `${name}.png`)], { env: process.env });
}

const MAIN_PAGE = /^thevorn:\/\/[^/]*\/index\.html/;

// Overlay windows are titled by their label.
const minimapShown = () => waitFor('the minimap over the game', () => windowIds('^minimap$').length > 0, { timeoutMs: 30000 });

// The processes of the run under way, for an interruption to end.
const active = { children: [], driverPid: null };

async function oneRun(feeds, run, results) {
  const profile = makeProfile(`idle-${feeds}`);
  const children = [];
  active.children = children;
  let app;
  try {
    // "still": the feeds off and the demo world held at one moment (no growth, no notices, no
    // friend or clan member walking): what is left is the program's own cost of sitting there.
    const platformArgs = [
      '--live-dino',
      'idle',
      ...(feeds === 'off' || feeds === 'still' ? ['--map-feeds', 'disabled'] : []),
      ...(feeds === 'still' ? ['--world-still', '65'] : []),
    ];
    const [platform, sites] = (
      await Promise.all([startFake(helpers.platform, platformArgs, { children }), startFake(helpers.sites, [], { children })])
    ).map((fake) => fake.origin);
    // The room websocket's fake, as scripts/run starts it beside the platform.
    const { origin: room } = await startFake(helpers.room, [], { children });
    Object.assign(profile.env, options.env, {
      THEVORN_ROOM_URL: room,
      THEVORN_PLATFORM_URL: platform,
      THEVORN_COMMUNITY_MAP_URL: sites,
      THEVORN_MAP_DATA_URL: sites,
      THEVORN_IMAGERY_URL: sites,
      BROWSER: helpers.browser,
      THEVORN_DEMO_PROGRAM: helpers.program,
    });
    // The game runs from the start, as it would; the program's own window comes in front of it.
    children.push(
      spawn(helpers.game, ['--x', '0', '--y', '0', '--width', '1280', '--height', '720'], {
        stdio: 'ignore',
        env: { ...process.env, HOME: profile.env.HOME },
      }),
    );
    await waitFor('the fake game window', () => windowIds(GAME_PATTERN).length > 0, { timeoutMs: 20000 });
    app = await startProgram({ profile, args: ['--automation'], logName: `idle-${feeds}-${run}` });
    active.driverPid = app.driver.child.pid;
    await app.switchToPage(MAIN_PAGE);
    const record = (state, value) => {
      (results[`${state}`] ??= []).push(value);
      console.log(
        `  run ${run} feeds ${feeds} ${state}: app ${value.app.toFixed(2)} %, webkit ${value.webkit.toFixed(2)} %, PSS ${value.pssMiB.toFixed(0)} MiB, USS ${value.ussMiB.toFixed(0)} MiB`,
      );
    };

    // The gate.
    await waitFor('the sign-in gate', () => app.execute('return !!document.querySelector(\'[data-gate="signin"] button.primary\')'));
    if (feeds === options.feeds[0]) {
      await sleep(options.settle * 1000);
      record('gate', await measure(app, options.seconds));
      await screenshot(`gate-${run}`);
    }

    // Signed in, with the map data, on the map tab in front.
    await app.click('[data-gate="signin"] button.primary');
    await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 30000 });
    await app.invoke('fetch_data', { force: false });
    await waitFor(
      'the map data on disk',
      async () => {
        const status = (await app.invoke('data_status')).ok;
        return status?.basemapMinimap === true && status?.pois === true;
      },
      { timeoutMs: 60000 },
    );
    await app.invoke('open_main_tab', { tab: 'map' });
    await waitFor('the map', () => app.execute('return !!document.querySelector(\'[data-part="fullmap"].leaflet-container\')'), {
      timeoutMs: 30000,
    });
    await sleep(options.settle * 1000);
    record(`map, feeds ${feeds}`, await measure(app, options.seconds));
    await screenshot(`map-${feeds}-${run}`);

    // The main window closed to the tray, the game in front: the overlays show over it.
    // As a user closes it: openbox's own Alt+F4 on the focused window (a real key press).
    await waitFor(
      'the main window hidden',
      async () => {
        const ids = windowIds('The Vorn Zandri Overlay');
        if (ids.length === 0) return true;
        if (activate(ids)) xdotool('key', 'alt+F4');
        await sleep(1000);
        return windowIds('The Vorn Zandri Overlay').length === 0;
      },
      { timeoutMs: 20000 },
    );
    await activateGame();
    await minimapShown();
    await sleep(options.settle * 1000);
    record(`overlays, feeds ${feeds}`, await measure(app, options.seconds));
    await screenshot(`overlays-${feeds}-${run}`);

    // All six: the main window shown again on the map, then the game back in front of it.
    await app.invoke('open_main_tab', { tab: 'map' });
    await waitFor('the main window shown', () => windowIds('The Vorn Zandri Overlay').length > 0, { timeoutMs: 10000 });
    await sleep(2000);
    await activateGame();
    await sleep(options.settle * 1000);
    record(`six, feeds ${feeds}`, await measure(app, options.seconds));
    await screenshot(`six-${feeds}-${run}`);
  } finally {
    await app?.stop();
    for (const child of children) {
      if (child.exitCode !== null) continue;
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    }
    profile.remove();
  }
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const cleanDisplay = await startDisplay();
// Interrupted: the display and its helpers go too (the program ends with its driver's session).
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    const program = active.driverPid ? [active.driverPid, ...below(active.driverPid)] : [];
    for (const pid of [...program, ...active.children.map((c) => c.pid)]) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // Gone already.
      }
    }
    for (const child of helpersToEnd) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // Gone already.
      }
    }
    process.exit(130);
  });
}
const results = {};
try {
  console.log(
    `idle-cost: ${options.runs} run(s), ${options.seconds} s per state, compositor ${options.compositor ? 'xcompmgr' : 'none'}, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`,
  );
  for (let run = 1; run <= options.runs; run += 1) {
    for (const feeds of options.feeds) await oneRun(feeds, run, results);
  }
} finally {
  for (const child of helpersToEnd.reverse()) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // Gone already.
    }
  }
  cleanDisplay();
}

const range = (list, f) => `${f(Math.min(...list))}-${f(Math.max(...list))}`;
const pct = (v) => v.toFixed(2);
console.log(`\nmedians of ${options.runs} (ranges), CPU as % of one core, load at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}:`);
console.log('| state | app CPU % | WebKit CPU % | PSS MiB | USS MiB |');
console.log('|---|---|---|---|---|');
const mib = (v) => v.toFixed(0);
for (const [state, list] of Object.entries(results)) {
  const app = list.map((r) => r.app);
  const webkit = list.map((r) => r.webkit);
  const pss = list.map((r) => r.pssMiB);
  const uss = list.map((r) => r.ussMiB);
  console.log(
    `| ${state} | ${pct(median(app))} (${range(app, pct)}) | ${pct(median(webkit))} (${range(webkit, pct)}) | ${mib(median(pss))} (${range(pss, mib)}) | ${mib(median(uss))} (${range(uss, mib)}) |`,
  );
}
