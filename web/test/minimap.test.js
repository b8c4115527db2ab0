import { describe, it, expect, afterEach, vi } from 'vitest';
import { createScriptedBridge } from './scripted-bridge.js';
import { minimapAnswers, miniPlatform, miniPosition, miniCm } from './minimap-fixtures.js';
import { MinimapPage, buildLines, voiceRows } from '../src/minimap/page.js';
import { readSettings, profileFor, numberIn, panelHeights } from '../src/minimap/settings.js';
import { distanceText, inGameRange, poiAge, project, truncate, weightText, wrapWords } from '../src/minimap/render.js';
import { headingLabel } from '../src/minimap/texts.js';

const pages = [];
afterEach(() => {
  for (const p of pages.splice(0)) p.stop();
  vi.useRealTimers();
});

function fakeWindow() {
  const win = new EventTarget();
  Object.assign(win, { innerWidth: 700, innerHeight: 640, devicePixelRatio: 1, screenX: 100, screenY: 50, outerWidth: 260, outerHeight: 260, document: { visibilityState: 'visible' } });
  return win;
}

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await vi.advanceTimersByTimeAsync(0);
}

async function startPage(answers = {}, { start = true } = {}) {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
  const core = createScriptedBridge({ answers: minimapAnswers(answers) });
  const win = fakeWindow();
  const canvas = document.createElement('canvas');
  const button = document.createElement('button');
  const closed = [];
  const page = new MinimapPage({
    window: win,
    canvas,
    button,
    fetch: async (url) => ({ ok: true, blob: async () => new Blob([url]) }),
    createImageBitmap: async (_blob, options) => {
      const bitmap = { width: options?.resizeWidth ?? 2000, height: 1600, close: () => closed.push(bitmap) };
      return bitmap;
    },
  });
  pages.push(page);
  const started = start ? page.start() : null;
  await settle(20);
  return { core, page, win, canvas, button, closed, started };
}

const emitted = (core, event) => core.callsOf('plugin:event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);
const logged = (core) => core.callsOf('plugin:log|log').map((c) => c.args.message);

describe('minimap helpers', () => {
  it('projection, ranges, distances and POI ages', () => {
    // 600 m at 0.7 px/m is 420 map pixels from the centre to the disc edge of R = 115.
    expect(project(960, 760, 960, 760, 260, 600, 0.7)).toEqual([130, 130]);
    expect(project(960 + 420, 760, 960, 760, 260, 600, 0.7)[0]).toBeCloseTo(245);
    expect(project(960, 760 - 210, 960, 760, 260, 600, 0.7)[1]).toBeCloseTo(72.5);
    const player = { xCm: 0, yCm: 0 };
    expect(inGameRange({ xCm: 96000, yCm: 0 }, player, 600)).toBe(true);
    expect(inGameRange({ xCm: 96100, yCm: 0 }, player, 600)).toBe(false);
    expect(inGameRange({ xCm: NaN, yCm: 0 }, player, 600)).toBe(false);
    for (const [d, text] of [[1000, '1.0 km'], [999.6, '1000 m'], [1234.5, '1.2 km'], [12, '12 m']]) expect(distanceText(d)).toBe(text);
    const now = 1_800_000_000_000;
    const cases = [
      [10_000, 'POI 1m', false],
      [45 * 60_000, 'POI 45m', false],
      [23.9 * 3_600_000, 'POI 23h', false],
      [24 * 3_600_000, 'POI 24h', true],
      [47.9 * 3_600_000, 'POI 47h', true],
      [48 * 3_600_000, 'POI 2d', true],
      [-5000, 'POI 1m', false],
    ];
    for (const [age, text, old] of cases) expect(poiAge(now - age, now), text).toEqual({ text, old });
  });

  it('weights, truncation, wrapping and heading labels', () => {
    for (const [kg, text] of [[5400, '5400'], [100, '100'], [12.04, '12'], [12.34, '12.3'], [3.5, '3.5'], [3.456, '3.46'], [0.5, '0.5'], [2, '2']]) expect(weightText(kg), String(kg)).toBe(text);
    const measure = (s) => s.length * 10;
    expect(truncate('Tyrannosaurus', 200, measure)).toBe('Tyrannosaurus');
    expect(truncate('Tyrannosaurus', 60, measure)).toBe('Tyran…');
    expect(truncate('ab cd', 40, measure)).toBe('ab…');
    expect(truncate('Tyrannosaurus', 5, measure)).toBe('T…');
    expect(wrapWords('uno dos tres cuatro', 80, measure)).toEqual(['uno dos', 'tres', 'cuatro']);
    const cases = [
      [45, 'dir.NE', 'es', 'NE 45°'],
      [225, 'dir.SW', 'es', 'SO 225°'],
      [225, 'dir.SW', 'en', 'SW 225°'],
      [271.6, null, 'es', 'O 272°'],
      [-90, 'bogus', 'en', 'W -90°'],
      [359, null, 'en', 'N 359°'],
      [null, 'dir.N', 'es', ''],
      [NaN, null, 'es', ''],
    ];
    for (const [h, key, lang, text] of cases) expect(headingLabel(h, key, lang)).toBe(text);
  });

  it('settings checks: sizes, colours and per-resolution profiles', () => {
    const cases = [
      [{}, { poiSizePx: 3.5, playerColor: '#ffe600', waypointSizePx: 4, friendSizePx: 6, nearbyRadiusM: 250 }],
      [{ minimap: { poi_size_px: null } }, { poiSizePx: 1 }],
      [{ minimap: { poi_size_px: 20 } }, { poiSizePx: 8 }],
      [{ minimap: { poi_size_px: 8 } }, { poiSizePx: 8 }],
      [{ minimap: { poi_size_px: '5' } }, { poiSizePx: 3.5 }],
      [{ minimap: { player_color: 'red;x:1', arrow_color: '#ABCDEF', trail_color: '#12345' } }, { playerColor: '#ffe600', arrowColor: '#ABCDEF', trailColor: '#ffcc55' }],
      [{ minimap: { creature_color: 'url(x)' } }, { creatureColor: '#d5a858' }],
      [{ minimap: { radius_m: Infinity, opacity: 7 } }, { radiusM: 600, opacity: 1 }],
      [{ minimap: { opacity: null, friend_size_px: null } }, { opacity: 0.85, friendSizePx: 3 }],
      [{ alerts: { nearby_radius_m: 5000 } }, { nearbyRadiusM: 1000 }],
      [{ language: 'en' }, { language: 'en' }],
      [{ language: 'fr' }, { language: 'es' }],
    ];
    for (const [tree, expected] of cases) expect(readSettings(tree), JSON.stringify(tree)).toMatchObject(expected);
    expect(numberIn(undefined, 1, 8, 3.5)).toBe(3.5);
    const rect = [0, 0, 1920, 1080];
    const tree = (p) => ({ minimap: { profiles: { '1920x1080': p } } });
    expect(profileFor(tree({ leftPct: 0.1, topPct: 0.2, sizePx: 300 }), rect)).toEqual({ leftPct: 0.1, topPct: 0.2, sizePx: 300, anchored: false });
    expect(profileFor(tree({ leftPct: 0.1, topPct: 0.2, sizePx: 170 }), rect)).toBeNull();
    expect(profileFor(tree({ leftPct: 1.2, topPct: 0.2, sizePx: 300 }), rect)).toBeNull();
    expect(profileFor(tree({ leftPct: 0.1, topPct: 0.2, sizePx: 300 }), [0, 0, 1280, 720])).toBeNull();
    expect(profileFor(tree({ leftPct: 0.1, topPct: 0.2, sizePx: 300 }), null)).toBeNull();
  });

  it('panel heights, lines and speaker rows', () => {
    const s = readSettings({});
    const prime = { state: 'pending', missing: ['diet', 'patrol'] };
    expect(panelHeights(s, true, null, prime)).toEqual({ panelH: 108, questsH: 54 });
    expect(panelHeights(s, true, { stamina: { current: 1, max: 2 } }, null)).toEqual({ panelH: 124, questsH: 0 });
    expect(panelHeights(s, false, null, prime)).toEqual({ panelH: 0, questsH: 0 });
    expect(panelHeights(readSettings({ vornpilot: { enabled: true, show_quests_panel: false } }), false, null, prime)).toEqual({ panelH: 108, questsH: 0 });
    const lines = buildLines(
      { players: [{ id: 'p', color: '#112233' }, { id: 'q', color: 'bad' }], lines: [{ playerId: 'p', color: null, points: [{ px: 1, py: 2 }, { px: NaN, py: 1 }] }, { playerId: 'q', color: 'nope', points: [] }, { playerId: 'p', color: '#aabbcc', points: [] }] },
      [{ color: 'javascript:', points: [{ px: 3, py: 4 }] }],
    );
    expect(lines.map((l) => l.color)).toEqual(['#112233', '#e8a33d', '#aabbcc', '#e8a33d']);
    expect(lines[0].points).toEqual([[1, 2]]);
    const many = { lines: Array.from({ length: 700 }, () => ({ points: Array.from({ length: 400 }, (_, i) => ({ px: i, py: i })) })) };
    const capped = buildLines(many, []);
    expect(capped).toHaveLength(500);
    expect(capped[0].points).toHaveLength(180);
    const seven = Array.from({ length: 7 }, (_, i) => ({ label: `P${i}`, speaking: i === 0 }));
    expect(voiceRows({ active: true, rows: seven, micState: 'weird' })).toMatchObject({ mic: 'ready' });
    expect(voiceRows({ active: true, rows: seven }).rows).toHaveLength(6);
    expect(voiceRows({ active: false, rows: seven, micState: 'muted' })).toEqual({ rows: [], mic: 'off' });
  });
});

describe('minimap page', () => {
  it('starts in order and sends one ready even when optional reads fail', async () => {
    const { core, page } = await startPage({
      vornpilot_state: () => {
        throw 'not-implemented';
      },
      maproom_state: () => {
        throw 'not-implemented';
      },
      corvanth_auth_state: () => {
        throw 'not-implemented';
      },
      minimap_game_client_rect: () => {
        throw 'no game window';
      },
    });
    const order = core.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && c !== 'friends_api' && c !== 'maproom_world_to_px');
    const first = (cmd) => order.indexOf(cmd);
    expect(first('get_settings')).toBe(0);
    expect(first('minimap_game_client_rect')).toBeLessThan(first('get_map_info'));
    expect(first('get_map_info')).toBeLessThan(first('maproom_state'));
    expect(first('maproom_state')).toBeLessThan(first('local_lines_px'));
    expect(first('corvanth_auth_state')).toBeLessThan(first('vornpilot_state'));
    expect(first('vornpilot_state')).toBeLessThan(first('get_current_position'));
    expect(first('get_current_position')).toBeLessThan(first('get_pois_render'));
    expect(first('get_pois_render')).toBeLessThan(first('list_waypoints_px'));
    expect(emitted(core, 'minimap://ready')).toEqual([{}]);
    const logs = logged(core);
    expect(logs).toContain('[minimap] game client rectangle failed: no game window');
    expect(logs).toContain('[minimap] vornpilot state failed: not-implemented');
    expect(logs).toContain('[minimap] maproom state failed: not-implemented');
    // Map, POIs, position and waypoints loaded all the same.
    expect(page.view.position).toMatchObject({ px: 960, py: 760 });
    expect(page.view.pois.length).toBeGreaterThan(5);
    expect(page.view.waypoints).toHaveLength(3);
    expect(page.view.basemap).not.toBeNull();
    expect(page.view.freshwater).toMatchObject({ x: 0, y: 0, w: 2000, h: 1600 });
    expect(page.view.nearestWaypoint).toMatchObject({ distanceM: 1180.4, glyph: '🏠', color: '#7eb8a0' });
    for (const event of ['position://update', 'settings://changed', 'minimap://voice', 'maproom://state', 'dino://update', 'minimap://expanded']) {
      expect(core.listening(event), event).toBe(true);
    }
  });

  it('a failed settings read still loads the map, and a failed trail still gives the position', async () => {
    const { core, page } = await startPage({
      get_settings: () => {
        throw 'settings locked';
      },
      get_current_trail: () => {
        throw 'no trail';
      },
    });
    expect(emitted(core, 'minimap://ready')).toEqual([{}]);
    expect(logged(core)).toEqual(expect.arrayContaining(['[minimap] init failed: settings: settings locked', '[minimap] init failed: trail read: no trail']));
    expect(page.view.position).toMatchObject({ px: 960 });
    expect(page.view.basemap).not.toBeNull();
    expect(page.view.pxPerM).toBe(0.7);
  });

  it('a read answer overtaken by an event is dropped', async () => {
    vi.useFakeTimers();
    const { core, page } = await startPage({}, { start: false });
    const settings = core.hold('get_settings');
    const dino = core.hold('vornpilot_state');
    page.start();
    await settle();
    core.push('settings://changed', { language: 'en', minimap: { radius_m: 900 } });
    settings.resolve({ language: 'es' });
    await settle(30);
    expect(page.view.radiusM).toBe(900);
    expect(page.view.questLang).toBe('en');
    core.push('dino://update', { player: { growthPct: 80, health: { current: 10, max: 20 }, primeStatus: { state: 'eligible', missing: [] } } });
    dino.resolve({ lastUpdate: { player: { growthPct: 5 } } });
    await settle(30);
    expect(page.view.dino.growthPct).toBe(80);
    expect(page.view.prime).toEqual({ state: 'eligible', missing: [] });
  });

  it('size: profile, fallback, expanded', async () => {
    const { core, page, win } = await startPage({
      get_settings: { minimap: { size_px: 300, radius_m: 800, profiles: { '1920x1080': { leftPct: 0.5, topPct: 0.5, sizePx: 170 } } } },
      corvanth_auth_state: { onCorvanthServer: false },
    });
    expect(page.view.sizePx).toBe(300);
    core.push('settings://changed', { minimap: { size_px: 300, radius_m: 800, profiles: { '1920x1080': { leftPct: 0.5, topPct: 0.5, sizePx: 420 } } } });
    await settle();
    expect(page.view.sizePx).toBe(420);
    expect(page.view.radiusM).toBe(800);
    core.push('minimap://expanded', true);
    await settle();
    expect(page.view.sizePx).toBe(Math.min(win.innerWidth, win.innerHeight));
    expect(page.view.radiusM).toBe(1400);
    core.push('minimap://voice', { active: true, rows: [{ label: 'a' }, { label: 'b' }], micState: 'muted' });
    await settle();
    expect(page.view.sizePx).toBe(640 - 48);
    core.push('minimap://expanded', false);
    await settle();
    expect(page.view.sizePx).toBe(420);
  });

  it('wheel: 590 up twice gives 600 and one save 140 ms after the last notch', async () => {
    const { core, page, canvas } = await startPage({
      get_settings: { minimap: { click_through: false, profiles: { '1920x1080': { leftPct: 0.25, topPct: 0.75, sizePx: 590 } } } },
    });
    expect(page.view.sizePx).toBe(590);
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, cancelable: true }));
    await vi.advanceTimersByTimeAsync(100);
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, cancelable: true }));
    expect(page.view.sizePx).toBe(600);
    await vi.advanceTimersByTimeAsync(139);
    expect(core.callsOf('patch_settings')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(core.callsOf('patch_settings').map((c) => c.args.patch)).toEqual([{ minimap: { profiles: { '1920x1080': { leftPct: 0.25, topPct: 0.75, sizePx: 600, anchored: false } } } }]);
    expect(page.view.sizePx).toBe(600);
  });

  it('wheel and drag stay off unless click-through is off, and a failed resize shows the badge', async () => {
    const { core, page, canvas } = await startPage({ get_settings: { minimap: {} } });
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100 }));
    expect(page.view.sizePx).toBe(260);
    core.push('settings://changed', { minimap: { click_through: false } });
    await settle();
    core.fail('patch_settings', 'disk full');
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: 100 }));
    expect(page.view.sizePx).toBe(240);
    await vi.advanceTimersByTimeAsync(200);
    await settle();
    expect(page.view.sizePx).toBe(260);
    expect(page.view.profileSaveError).toBe(true);
    expect(logged(core)).toContain('[minimap] profile resize failed: disk full');
    expect(canvas.title).toContain('No se pudo guardar el perfil del minimapa');
  });

  it('drag: moves throttled to 45 ms, never overlapping, then the final move and one save', async () => {
    const { core, page, canvas, win } = await startPage({ get_settings: { minimap: { click_through: false } } });
    const moves = core.hold('minimap_move_to');
    const pointer = (type, x, y) => canvas.dispatchEvent(new PointerEvent(type, { button: 0, pointerId: 1, screenX: x, screenY: y }));
    pointer('pointerdown', 500, 500);
    for (let i = 1; i <= 10; i++) {
      pointer('pointermove', 500 + i * 10, 500);
      await vi.advanceTimersByTimeAsync(10);
    }
    await settle();
    // 100 ms of moves every 10 ms: sends at 0, 50 and 100 ms at most, one at a time.
    expect(moves.pending).toBe(1);
    moves.resolve(null);
    await settle();
    expect(moves.pending).toBe(1);
    pointer('pointerup', 600, 500);
    moves.resolve(null);
    await settle();
    while (moves.pending) {
      moves.resolve(null);
      await settle();
    }
    const sent = core.callsOf('minimap_move_to');
    expect(sent.length).toBeGreaterThanOrEqual(3);
    expect(sent.length).toBeLessThanOrEqual(4);
    // The window started at x 100 of a 1920-wide game: leftPct = (100 + 100) / (1920 - 260).
    expect(sent.at(-1).args.leftPct).toBeCloseTo(200 / 1660);
    expect(sent.at(-1).args.topPct).toBeCloseTo(50 / 820);
    const saves = core.callsOf('patch_settings');
    expect(saves).toHaveLength(1);
    expect(saves[0].args.patch.minimap.profiles['1920x1080']).toMatchObject({ sizePx: 260, anchored: false });
    expect(core.calls.findIndex((c) => c.cmd === 'patch_settings')).toBeGreaterThan(core.calls.lastIndexOf(sent.at(-1)));
    expect(page.view.profileSaveError).toBe(false);
    expect(win).toBeTruthy();
  });

  it('a save answered after a newer one was applied does not put the old size back', async () => {
    const answers = [];
    const tree = (sizePx) => ({ minimap: { click_through: false, profiles: { '1920x1080': { leftPct: 0, topPct: 0, sizePx, anchored: false } } } });
    const { core, page, canvas } = await startPage({
      get_settings: tree(300),
      patch_settings: ({ patch }) => new Promise((resolve) => answers.push({ patch, resolve })),
    });
    const pointer = (type) => canvas.dispatchEvent(new PointerEvent(type, { button: 0, pointerId: 1, screenX: 10, screenY: 10 }));
    pointer('pointerdown');
    pointer('pointerup');
    await settle();
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -100 }));
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    expect(answers.map((a) => a.patch.minimap.profiles['1920x1080'].sizePx)).toEqual([300, 320]);
    answers[1].resolve(tree(320));
    await settle();
    answers[0].resolve(tree(300));
    await settle();
    expect(page.view.sizePx).toBe(320);
    expect(core.callsOf('patch_settings')).toHaveLength(2);
  });

  it('territories: the first list only records; leaving A comes before entering B', async () => {
    const { core, page } = await startPage();
    expect(emitted(core, 'feed://events')).toEqual([]);
    expect(page.view.territories.map((z) => [z.id, z.owned, z.fighting, z.color])).toEqual([
      ['t1', true, false, '#d65a4a'],
      ['t2', false, true, '#f59e0b'],
    ]);
    // The start position lies outside both: the first check only records that.
    core.push('position://update', miniPosition(960, 760));
    await settle();
    expect(emitted(core, 'feed://events')).toEqual([]);
    core.push('position://update', miniPosition(1040, 800));
    await settle();
    core.push('position://update', miniPosition(880, 700));
    await settle();
    const texts = emitted(core, 'feed://events').map((list) => [list[0].text, list[0].severity, list[0].id < 0]);
    expect(texts).toEqual([
      ['Entraste en territorio: Fuerte Rojo [RX]', 'warn', true],
      ['Saliste del territorio: Fuerte Rojo', 'info', true],
      ['Entraste en territorio: Paso Libre', 'info', true],
    ]);
  });

  it('one nearby-creature alert per entry into the radius', async () => {
    const [xCm, yCm] = miniCm(1500, 800);
    const { core } = await startPage({
      get_settings: { alerts: { nearby_creature: true, nearby_radius_m: 100 } },
      get_current_position: miniPosition(1200, 800),
      get_pois_render: [{ key: 'animal', kind: 'point', items: [{ xCm, yCm, px: 1500, py: 800 }] }],
    });
    // 100 m is 70 map pixels: in at 1440 (86 m), still in at 1450, out at 1300, in again at 1465.
    const walk = [1200, 1440, 1450, 1300, 1465];
    for (const px of walk) {
      core.push('position://update', miniPosition(px, 800));
      await settle();
    }
    expect(emitted(core, 'alert://nearby-creature')).toEqual([{ distanceM: 86 }, { distanceM: 50 }]);
  });

  it('a redraw that would paint the frame on show again is left out; any change draws', async () => {
    const { core, page, win } = await startPage({ get_current_position: miniPosition(960, 760) });
    // Every feed answered once (the creatures wait for the position).
    await vi.advanceTimersByTimeAsync(30_000);
    // Each frame sizes the canvas once with the device ratio first.
    let frames = 0;
    const ctx = page.ctx;
    page.ctx = new Proxy(ctx, {
      get: (target, name) => (name === 'setTransform' ? (...args) => ((frames += 1), target.setTransform(...args)) : target[name]),
      set: (target, name, value) => ((target[name] = value), true),
    });
    const dino = (growthPct) => ({ player: { growthPct, health: { current: 10, max: 20 }, primeStatus: { state: 'eligible', missing: [] } } });
    const bitmap = () => ({ width: 2000, height: 1600, close: () => {} });
    const steps = [
      ['the same position again', () => core.push('position://update', miniPosition(960, 760)), 0],
      ['moved', () => core.push('position://update', miniPosition(961, 760)), 1],
      ['turned', () => core.push('position://update', miniPosition(961, 760, 50)), 1],
      ['a dinosaur', () => core.push('dino://update', dino(80)), 1],
      ['the same dinosaur again', () => core.push('dino://update', dino(80)), 0],
      ['grown', () => core.push('dino://update', dino(81)), 1],
      ['a new basemap picture of the same size', () => ((page.view.basemap = bitmap()), page.redraw()), 1],
      ['POI data set from now', () => ((page.view.poiDatasetUpdatedAtMs = Date.now()), page.redraw()), 1],
      ['twenty seconds of polls answering as before: still "1m"', async () => (await vi.advanceTimersByTimeAsync(20_000), page.redraw()), 0],
      ['a minute and a half on: "2m"', async () => (await vi.advanceTimersByTimeAsync(90_000), page.redraw()), 1],
      ['the device ratio', () => ((win.devicePixelRatio = 2), page.redraw()), 1],
    ];
    for (const [name, act, drawn] of steps) {
      const before = frames;
      await act();
      await settle();
      expect(frames - before, name).toBe(drawn);
    }
  });

  it('seven speakers: six rows and the core told 6', async () => {
    const { core, page } = await startPage();
    const rows = Array.from({ length: 7 }, (_, i) => ({ label: `Jugador ${i}`, speaking: i % 2 === 0 }));
    core.push('minimap://voice', { active: true, rows, micState: 'transmitting' });
    await settle();
    expect(page.view.voice).toHaveLength(6);
    expect(page.view.voiceH).toBe(6 * 22 + 4);
    expect(page.view.voiceMic).toBe('transmitting');
    expect(core.callsOf('set_minimap_voice_rows').at(-1).args).toEqual({ rows: 6 });
    core.push('minimap://voice', { active: false });
    await settle();
    expect(page.view.voiceH).toBe(0);
    expect(core.callsOf('set_minimap_voice_rows').at(-1).args).toEqual({ rows: 0 });
  });

  it('a basemap change reloads the map; an image of an older reload is closed, not shown', async () => {
    const { core, page, closed } = await startPage();
    const before = core.callsOf('get_map_info').length;
    const paths = core.hold('get_basemap_paths');
    core.push('settings://changed', { map: { basemap: 'vornmaps_dark' } });
    await settle();
    core.answer('get_map_info', { ...minimapAnswers().get_map_info, source: 'vornmaps_dark' });
    core.push('fetch://finished', null);
    await settle();
    expect(core.callsOf('get_map_info').length).toBeGreaterThan(before);
    const old = page.view.basemap;
    paths.resolve({ minimap: '/old.png', fullmap: '/old.png', source: 'kestrow', minimapDecodeWidth: null });
    await settle();
    paths.resolve({ minimap: '/dark.png', fullmap: '/dark.png', source: 'vornmaps_dark', minimapDecodeWidth: 1250 });
    await settle();
    expect(page.view.basemap.width).toBe(1250);
    expect(page.view.miniScale).toBeCloseTo(1250 / 2000);
    expect(closed).toContain(old);
    expect(closed.filter((b) => b.width === 2000).length).toBeGreaterThanOrEqual(2);
  });

  it('held answers settled out of order: the latest nearest waypoint wins', async () => {
    const { core, page } = await startPage();
    const nearest = core.hold('nearest_waypoint');
    core.push('position://update', miniPosition(961, 760));
    await settle();
    core.push('position://update', miniPosition(962, 760));
    await settle();
    expect(nearest.pending).toBe(2);
    const first = nearest;
    first.resolve({ id: 'w3', name: 'x', bearingDeg: 10, distanceM: 2000 });
    await settle();
    expect(page.view.nearestWaypoint.distanceM).toBe(1180.4);
    first.resolve({ id: 'w3', name: 'x', bearingDeg: 20, distanceM: 3000 });
    await settle();
    expect(page.view.nearestWaypoint.distanceM).toBe(3000);
  });

  it('non-finite data is never drawn: bad position, feeds and room entries are dropped', async () => {
    const platform = miniPlatform();
    const { core, page } = await startPage({
      friends_api: ({ path }) => (path === '/api/manada/map' ? { friends: [{ id: 'f', name: 'x', lat: NaN, long: 1 }, ...platform[path].friends] } : platform[path]),
      maproom_state: { playerId: 'me', players: [{ id: 'a', px: null, py: 3 }, { id: 'b', px: 1, py: 2, color: 'red' }], lines: [] },
    });
    core.push('position://update', { xCm: NaN, yCm: 0, px: 1, py: 1, headingDeg: 0 });
    await settle();
    expect(page.view.position.px).toBe(960);
    core.push('position://update', { ...miniPosition(), headingDeg: Infinity });
    await settle();
    expect(page.view.position.headingDeg).toBeNull();
    expect(page.view.headingLabel).toBe('');
    expect(page.view.manadaFriends).toHaveLength(1);
    expect(page.view.roomPlayers).toEqual([{ id: 'b', name: undefined, px: 1, py: 2, color: null }]);
  });

  it('chaos portals: signed out is logged at debug level, another failure as an error', async () => {
    const records = (core) => core.callsOf('plugin:log|log').map((c) => [c.args.level, c.args.message]);
    for (const [failure, level] of [
      ['LOGIN_REQUIRED', 2],
      ['REQUEST_FAILED', 5],
    ]) {
      const platform = miniPlatform();
      const { core } = await startPage({
        friends_api: ({ path }) => {
          if (path === '/api/public/chaos-portals') throw failure;
          return platform[path];
        },
      });
      expect(records(core)).toContainEqual([level, `[minimap] chaos portals failed: ${failure}`]);
      for (const page of pages.splice(0)) page.stop();
    }
  });

  it('the expand button and the canvas click', async () => {
    const { core, button, canvas, page } = await startPage({ get_settings: { minimap: { click_to_expand: true } } });
    expect(button.hidden).toBe(false);
    expect(button.title).toBe('Abrir mapa grande');
    button.click();
    await settle();
    expect(core.callsOf('toggle_map_view')).toHaveLength(1);
    canvas.dispatchEvent(new MouseEvent('click', { clientX: 50, clientY: 50 }));
    await settle();
    expect(core.callsOf('toggle_minimap_expand').length).toBeLessThanOrEqual(1);
    core.push('minimap://expanded', true);
    await settle();
    expect(button.classList.contains('expanded')).toBe(true);
    expect(button.title).toBe('Cerrar mapa grande');
    core.push('settings://changed', { language: 'en' });
    await settle();
    expect(button.hidden).toBe(true);
    expect(page.view.expanded).toBe(true);
  });

  it('"pagehide" ends every listener, timer and poll', async () => {
    const { core, win, page } = await startPage();
    const events = ['position://update', 'settings://changed', 'minimap://voice', 'maproom://state', 'dino://update', 'minimap://expanded', 'auth://changed', 'fetch://finished', 'trail://changed', 'waypoints://changed', 'locallines://changed'];
    for (const e of events) expect(core.listening(e), e).toBe(true);
    win.dispatchEvent(new Event('pagehide'));
    expect(page.stopped).toBe(true);
    await settle();
    for (const e of events) expect(core.listening(e), e).toBe(false);
    const calls = core.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.calls.length).toBe(calls);
    expect(vi.getTimerCount()).toBe(0);
  });
});
