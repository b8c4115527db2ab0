// The minimap over the game as scripts/run shows it: the program against the loopback platform and
// map sites, signed in as a guild member through the demo browser, the map data downloaded, the
// fake game in front and the demo walk playing. The minimap window carries the live disc, which
// turns and moves with the walk, and the platform fake sees the minimap's feed polls. The minimap
// follows the game window when it moves, hides while it is minimised and comes back with it.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { decodePng } from './lib/png.mjs';
import { config, makeProfile, mapSitesEnv, startFake, startProgram, stopFakes, waitFor } from './lib/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WALK = path.join(here, '..', '..', 'demo', 'replay', 'gateway_walk.txt');
const helpers = {
  platform: process.env.THEVORN_E2E_PLATFORM_FAKE,
  sites: process.env.THEVORN_E2E_MAP_SITES_FAKE,
  browser: process.env.THEVORN_E2E_DEMO_BROWSER,
  game: process.env.THEVORN_E2E_FAKE_GAME,
  click: process.env.THEVORN_E2E_XTEST_CLICK,
};
const GAME_TITLE = 'The Vorn: Ostrel (fake game)';

let profile;
let requestLog;
const children = [];
let app;

// The canvas as a data address, its CSS size, and whether the start sequence ended.
const minimapState = () =>
  app.execute(`
    const c = document.getElementById('minimap');
    if (!c || c.dataset.started !== 'true') return null;
    return { w: c.style.width, h: c.style.height, picture: c.toDataURL('image/png') };`);

before(async () => {
  for (const [name, file] of Object.entries(helpers)) assert.ok(file, `no ${name} helper from the build`);
  profile = makeProfile('minimap-demo');
  requestLog = path.join(profile.root ?? path.dirname(profile.env.HOME), 'platform-requests.txt');
  const [platform, sites] = (
    await Promise.all([
      startFake(helpers.platform, ['--request-log', requestLog], { children }),
      startFake(helpers.sites, [], { children }),
    ])
  ).map((fake) => fake.origin);
  Object.assign(profile.env, {
    THEVORN_PLATFORM_URL: platform,
    ...mapSitesEnv(sites),
    BROWSER: helpers.browser,
    THEVORN_DEMO_PROGRAM: config.program,
  });
  // A compositing manager, as scripts/run starts one: the transparent overlay shows the game
  // through it only with one.
  children.push(spawn('xcompmgr', [], { stdio: 'ignore', env: process.env }));
  const game = spawn(helpers.game, ['--x', '0', '--y', '0', '--width', '1600', '--height', '900', '--activate-after', '3000'], {
    stdio: 'ignore',
    env: { ...process.env, HOME: profile.env.HOME },
  });
  children.push(game);
  app = await startProgram({ profile, args: ['--automation', '--replay', WALK], logName: 'minimap_demo' });
  await app.switchToPage(/^thevorn:\/\/[^/]*\/index\.html/);
});

after(async () => {
  await app?.stop();
  // The platform's view of the run, kept beside the screenshots.
  if (requestLog && fs.existsSync(requestLog)) fs.copyFileSync(requestLog, path.join(config.outDir, 'minimap_demo_requests.txt'));
  await stopFakes(children);
  profile?.remove();
});

test('signed in as a guild member, with the map data downloaded', async () => {
  await app.click('[data-gate="signin"] button.primary');
  await waitFor('the shell', async () => (await app.execute('return !!document.querySelector("nav")')) === true, { timeoutMs: 20000 });
  assert.deepEqual(await app.invoke('fetch_data', { force: false }), { ok: null });
  await waitFor(
    'the map data on disk',
    async () => {
      const status = (await app.invoke('data_status')).ok;
      return status?.basemapMinimap === true && status?.pois === true;
    },
    { timeoutMs: 30000 },
  );
});

test('the minimap over the game draws the moving disc and polls the platform feeds', async () => {
  // The user goes back to the game: a real click on its window brings it to the front.
  const clicked = spawnSync(helpers.click, [GAME_TITLE, '200', '500'], { env: process.env, encoding: 'utf8' });
  assert.equal(clicked.status, 0, clicked.stderr);
  await app.switchToPage(/\/minimap\.html/, { timeoutMs: 30000 });
  // After the download the page reloads its map; wait for a started page with a position.
  const first = await waitFor('the minimap started', () => minimapState(), { timeoutMs: 20000 });
  assert.equal(first.w, '260px');
  const moved = await waitFor(
    'the disc changing with the walk',
    async () => {
      const now = await minimapState();
      return now && now.picture !== first.picture ? now : null;
    },
    { timeoutMs: 20000 },
  );
  assert.ok(moved);
  // The whole screen: the minimap window at the game window's corner, 16 pixels in, its disc
  // (the underlay blue or the basemap) where the game alone shows its flat green.
  const rect = (await app.invoke('minimap_game_client_rect')).ok;
  assert.ok(Array.isArray(rect), JSON.stringify(rect));
  fs.mkdirSync(config.outDir, { recursive: true });
  const file = path.join(config.outDir, 'minimap_demo_screen.png');
  execFileSync('import', ['-window', 'root', file], { env: process.env });
  const screen = decodePng(fs.readFileSync(file));
  const game = screen.at(Math.round(rect[0] + rect[2] / 2), Math.round(rect[1] + rect[3] / 2));
  const disc = screen.at(Math.round(rect[0] + 16 + 60), Math.round(rect[1] + 16 + 130));
  assert.notDeepEqual(disc, game, `the disc at the game's corner shows the game's own colour ${game}`);
  // Outside the disc the window is transparent: its top-left corner shows the game through it.
  const corner = screen.at(Math.round(rect[0] + 16 + 4), Math.round(rect[1] + 16 + 4));
  assert.deepEqual(corner, game, `the minimap window's corner outside the disc shows ${corner}, not the game's ${game}`);
  const paths = await waitFor(
    'the four feed polls at the platform',
    () => {
      const seen = fs.existsSync(requestLog) ? fs.readFileSync(requestLog, 'utf8') : '';
      const wanted = ['/api/manada/map', '/api/public/ai-live', '/api/public/territories', '/api/public/chaos-portals'];
      return wanted.every((p) => seen.includes(p)) ? wanted : null;
    },
    { timeoutMs: 20000 },
  );
  assert.equal(paths.length, 4);
});

// xdotool's view of the screen, apart from the program's own answers.
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', env: process.env, stdio: ['ignore', 'pipe', 'ignore'] }).trim();
const visibleWindow = (name) => {
  try {
    return xdotool('search', '--onlyvisible', '--name', name).split('\n').filter(Boolean)[0] ?? null;
  } catch {
    return null; // xdotool ends with status 1 when nothing matches
  }
};
const windowPosition = (id) => {
  const shell = xdotool('getwindowgeometry', '--shell', id);
  return { x: Number(/X=(-?\d+)/.exec(shell)[1]), y: Number(/Y=(-?\d+)/.exec(shell)[1]) };
};
const GAME_PATTERN = GAME_TITLE.replace(/[()]/g, '\\$&');

test('the minimap follows the game window, hides while it is minimised and comes back with it', async () => {
  const game = visibleWindow(GAME_PATTERN);
  const minimap = visibleWindow('^minimap$');
  assert.ok(game && minimap, `game ${game}, minimap ${minimap}`);
  const offset = (at) => {
    const g = windowPosition(game);
    const m = windowPosition(minimap);
    return { dx: m.x - g.x, dy: m.y - g.y, game: g, at };
  };
  const start = offset('start');

  xdotool('windowmove', '--sync', game, '180', '120');
  const moved = await waitFor('the minimap at the moved game', () => {
    const now = offset('moved');
    return now.game.x >= 180 && now.game.y >= 120 && now.dx === start.dx && now.dy === start.dy ? now : null;
  });
  assert.ok(moved);
  const rect = (await app.invoke('minimap_game_client_rect')).ok;
  assert.ok(rect[0] >= 180 && rect[1] >= 120, `the core's game rectangle ${rect}`);
  fs.mkdirSync(config.outDir, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(config.outDir, 'minimap_demo_moved.png')], { env: process.env });

  xdotool('windowminimize', '--sync', game);
  await waitFor('the minimap hidden with the game minimised', () => visibleWindow('^minimap$') === null);
  execFileSync('import', ['-window', 'root', path.join(config.outDir, 'minimap_demo_minimised.png')], { env: process.env });

  xdotool('windowactivate', '--sync', game);
  const back = await waitFor('the minimap back over the restored game', () => {
    if (visibleWindow('^minimap$') !== minimap) return null;
    const now = offset('restored');
    return now.dx === start.dx && now.dy === start.dy ? now : null;
  });
  assert.ok(back);
});
