import { describe, it, expect, afterEach, vi } from 'vitest';
import L from 'leaflet';
import { createScriptedBridge, coreMap } from './scripted-bridge.js';
import { AiHistory } from '../src/main/map/ai-glide.js';
import { startLiveLayers, territoryStatus, territoryStyle, tipLines } from '../src/main/map/live-layers.js';
import { LineDraft, attachRoomTools, drawRoom } from '../src/main/map/room-layers.js';
import { boundRoomState } from '../src/main/map/room-model.js';
import { resetTerritoryRules } from '../src/lib/territory.js';
import { toLatLng } from '../src/main/map/geometry.js';

Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 900 });
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });

let maps = [];
function makeMap() {
  const div = document.createElement('div');
  document.body.append(div);
  const map = L.map(div, { crs: L.CRS.Simple, minZoom: -4, maxZoom: 2 }).setView([0, 0], 0);
  const groups = {};
  for (const name of ['room', 'roomPlayers', 'pack', 'clan', 'bounty', 'ai', 'territory']) groups[name] = L.layerGroup().addTo(map);
  maps.push(map);
  return { map, groups, div };
}

afterEach(() => {
  for (const m of maps) m.remove();
  maps = [];
  vi.useRealTimers();
  resetTerritoryRules();
});

describe('AI creatures shown late', () => {
  it('interpolates at the display time and holds the last place for 6 s', () => {
    const ai = new AiHistory();
    ai.sample([{ id: 1, px: 0, py: 0, species: 'Rex' }], 0);
    ai.sample([{ id: 1, px: 30, py: 60 }], 3000);
    expect(ai.placeAt('1', -5)).toEqual({ x: 0, y: 0 });
    expect(ai.placeAt('1', 1000)).toEqual({ x: 10, y: 20 });
    expect(ai.placeAt('1', 9000)).toEqual({ x: 30, y: 60 });
    expect(ai.placeAt('1', 9001)).toBeNull();
  });

  it('a creature sampled once stays at its place; the first poll after 46 s removes it', () => {
    const ai = new AiHistory();
    ai.sample([{ id: 'a', px: 5, py: 5 }], 0);
    expect(ai.sample([], 45_000).removed).toEqual([]);
    expect(ai.placeAt('a', 45_000 - 40_000)).toEqual({ x: 5, y: 5 });
    expect(ai.sample([], 46_001).removed).toEqual(['a']);
  });

  it('keeps at most two samples older than the display time and caps the table', () => {
    const ai = new AiHistory();
    for (let t = 0; t <= 60_000; t += 3000) ai.sample([{ id: 'a', px: t, py: 0 }], t);
    expect(ai.creatures.get('a').samples[1].t).toBeGreaterThan(60_000 - 40_000);
    const many = Array.from({ length: 6000 }, (_, i) => ({ id: i, px: 1, py: 1 }));
    ai.sample(many, 61_000);
    expect(ai.creatures.size).toBe(5000);
  });
});

describe('AI creatures gliding on the map', () => {
  const FRAME_TIMERS = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame'];
  let pageState = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => pageState });
  afterEach(() => {
    pageState = 'visible';
  });

  // A live map whose clock the test moves; `at(x)` is the world place the core puts at px = x, py = 0.
  const at = (x) => {
    const cal = coreMap().calibration;
    return { lat: 1000 * cal.min_X, long: 1000 * (cal.min_Y + (x * (cal.max_Y - cal.min_Y)) / cal.image_width_px) };
  };
  async function glidingMap(t0) {
    vi.useFakeTimers({ toFake: FRAME_TIMERS });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const clock = { now: t0 };
    let creatures = [];
    createScriptedBridge({
      answers: {
        ...coreMap().answers,
        friends_api: ({ path }) => {
          if (path === '/api/public/ai-live') return { stale: false, ai: structuredClone(creatures) };
          throw 'NOT_FOUND';
        },
      },
    });
    const { map, groups } = makeMap();
    const poll = async (list, at) => {
      creatures = list;
      clock.now = at;
      await vi.advanceTimersByTimeAsync(3000);
    };
    creatures = [
      { id: 'near', species: 'Rex', ...at(0) },
      { id: 'far', species: 'Rex', ...at(5000) },
    ];
    const live = startLiveLayers({ map, groups, renderer: undefined, settings: () => ({}), isVisible: () => true, now: () => clock.now });
    await vi.advanceTimersByTimeAsync(10);
    const placed = {};
    for (const [id, marker] of live.aiMarkers) {
      placed[id] = 0;
      const set = marker.setLatLng.bind(marker);
      marker.setLatLng = (at) => {
        placed[id] += 1;
        return set(at);
      };
    }
    // Second samples 3 s later: "near" walks 3 px east, "far" 100 px east, far out of view.
    await poll(
      [
        { id: 'near', species: 'Rex', ...at(3) },
        { id: 'far', species: 'Rex', ...at(5100) },
      ],
      t0 + 3000,
    );
    const px = (id) => live.aiMarkers.get(id).getLatLng().lng;
    const show = async (displayTime) => {
      clock.now = displayTime + 40_000;
      await vi.advanceTimersByTimeAsync(20);
    };
    return { map, live, placed, px, show, poll };
  }

  it('a marker moves when its whole-pixel place changes and only then; out of view it waits', async () => {
    const t0 = 1_000_000;
    const { map, live, placed, px, show } = await glidingMap(t0);
    await show(t0 + 100); // 0.1 px along: the same pixel
    expect(placed.near).toBe(0);
    await show(t0 + 1000); // 1 px along
    expect(placed.near).toBe(1);
    expect(px('near')).toBeCloseTo(1, 9);
    await show(t0 + 1100); // 1.1 px: still the same pixel
    expect(placed.near).toBe(1);
    await show(t0 + 2000);
    expect(px('near')).toBeCloseTo(2, 9);
    // "far" glided 66 px meanwhile, all of it out of view: never placed.
    expect(placed.far).toBe(0);
    expect(px('far')).toBeCloseTo(5000, 6);
    // Panned to it, it takes its place at once.
    map.setView(L.latLng(0, 5060), 0, { animate: false });
    await vi.advanceTimersByTimeAsync(20);
    expect(px('far')).toBeCloseTo(5066.67, 1);
    live.stop();
  });

  it('a hidden page draws nothing; shown again, the markers catch up', async () => {
    const t0 = 2_000_000;
    const { live, placed, px, show } = await glidingMap(t0);
    pageState = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    await show(t0 + 1000);
    await show(t0 + 2000);
    expect(placed.near).toBe(0);
    pageState = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(20);
    expect(px('near')).toBeCloseTo(2, 9);
    expect(placed.near).toBe(1);
    live.stop();
  });

  it('the loop ends when nothing can glide and starts again with the next poll', async () => {
    const t0 = 3_000_000;
    const { live, placed, px, show, poll } = await glidingMap(t0);
    await show(t0 + 5000); // past the last samples: resting
    const frames = vi.getTimerCount();
    await show(t0 + 5100);
    expect(vi.getTimerCount()).toBe(frames);
    expect(px('near')).toBeCloseTo(3, 9);
    const before = placed.near;
    await show(t0 + 5200);
    expect(placed.near).toBe(before);
    // A new sample: the loop runs again and the marker glides towards it.
    await poll([{ id: 'near', species: 'Rex', ...at(10) }], t0 + 45_300);
    await show(t0 + 24_150); // half way from the sample at 3 s to the new one
    expect(px('near')).toBeCloseTo(6.5, 9);
    live.stop();
  });
});

describe('live layers redraw on change', () => {
  it('an answer equal to the drawn one keeps its markers; after a clearing failure the next draws again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let clan = { clan: { tag: 'RX' }, members: [{ name: 'On', role: 'leader', online: true, lat: 10, long: 20 }] };
    createScriptedBridge({
      answers: {
        ...coreMap().answers,
        friends_api: ({ path }) => {
          if (path !== '/api/me/clans/map') throw 'NOT_FOUND';
          if (typeof clan === 'string') throw clan;
          return structuredClone(clan);
        },
      },
    });
    const { map, groups } = makeMap();
    const live = startLiveLayers({ map, groups, renderer: undefined, settings: () => ({}), isVisible: () => true });
    await vi.advanceTimersByTimeAsync(10);
    const [first] = groups.clan.getLayers();
    await vi.advanceTimersByTimeAsync(5000);
    expect(groups.clan.getLayers()).toEqual([first]);
    clan = 'LOGIN_REQUIRED';
    await vi.advanceTimersByTimeAsync(5000);
    expect(groups.clan.getLayers()).toEqual([]);
    clan = { clan: { tag: 'RX' }, members: [{ name: 'On', role: 'leader', online: true, lat: 10, long: 20 }] };
    await vi.advanceTimersByTimeAsync(5000);
    expect(groups.clan.getLayers()).toHaveLength(1);
    clan.members[0].long = 21;
    await vi.advanceTimersByTimeAsync(5000);
    expect(groups.clan.getLayers()[0].getLatLng().lng).toBeCloseTo(coreMap().worldToPx(10, 21)[0], 9);
    live.stop();
  });
});

describe('territories and tooltips', () => {
  it.each([
    [{ owner: null }, 'Libre'],
    [{ owner: { tag: 'RX', name: 'Raptors' } }, '[RX] Raptors'],
    [{ owner: { name: 'Sin tag' } }, '[?] Sin tag'],
    [{ owner: null, capturing: { name: 'Alfa' }, contested: true }, 'En disputa · Capturando: Alfa'],
    [{ owner: null, capturing: {} }, 'Capturando: clan'],
  ])('status of %j', (zone, text) => expect(territoryStatus(zone)).toBe(text));

  it('styles: owner colour only when valid, hot stroke while captured, dashed when free', () => {
    expect(territoryStyle({ owner: { color: 'red' } })).toMatchObject({ color: '#9ca3af', fillOpacity: 0.22, dashArray: null });
    expect(territoryStyle({ owner: null, contested: true })).toMatchObject({ color: '#f59e0b', weight: 3, dashArray: '6 5', fillOpacity: 0.1 });
  });

  it('tooltip text is text, never markup', () => {
    const el = tipLines(['<img src=x onerror=alert(1)>', 'b & c']);
    expect(el.querySelector('img')).toBeNull();
    expect(el.textContent).toBe('<img src=x onerror=alert(1)>b & c');
  });

  it('rules disabled: hovering opens nothing and asks again only after 30 s', async () => {
    vi.useFakeTimers();
    const bridge = createScriptedBridge({
      answers: {
        friends_api: (a) => {
          if (a.path === '/api/public/territories') return { enabled: true, territories: [{ id: 't', name: 'Colmillo', lat: 0, long: 0, radiusM: 10 }] };
          if (a.path === '/api/public/territory-rules') return { enabled: false };
          return {};
        },
        ...coreMap().answers,
      },
    });
    const { map, groups } = makeMap();
    const live = startLiveLayers({ map, groups, renderer: undefined, settings: () => ({}), isVisible: () => true });
    await vi.advanceTimersByTimeAsync(50);
    const rules = () => bridge.callsOf('friends_api').filter((c) => c.args.path === '/api/public/territory-rules').length;
    expect(rules()).toBe(1);
    const circle = groups.territory.getLayers()[0];
    circle.fire('mouseover', { latlng: L.latLng(0, 0) });
    expect(document.querySelector('.territory-rules-tip')).toBeNull();
    await vi.advanceTimersByTimeAsync(20_000);
    circle.fire('mouseover', { latlng: L.latLng(0, 0) });
    expect(rules()).toBe(1);
    // The territory poll at 40 s is the first to come 30 s after the disabled answer.
    await vi.advanceTimersByTimeAsync(21_000);
    expect(rules()).toBe(2);
    live.stop();
  });
});

const roomState = (extra = {}) =>
  boundRoomState({
    connected: true,
    room: 'ABC123',
    playerId: 'me',
    players: [
      { id: 'me', name: 'Yo', color: '#c8e476', px: 1, py: 1 },
      { id: 'p2', name: 'Bea', color: '#e07a5f', px: 50, py: 60, dinosaur: 'Raptor' },
    ],
    marks: [
      { id: 'own', px: 10, py: 10, playerId: 'me' },
      { id: 'other', px: 20, py: 20, playerId: 'p2', label: 'x'.repeat(80) },
    ],
    notes: [{ id: 'n', px: 30, py: 30, text: 'agua', playerId: 'p2' }],
    lines: [],
    ...extra,
  });

describe('room layers', () => {
  it('draws overlays and other players; right-click removes only own marks', () => {
    const { map, groups } = makeMap();
    const removed = [];
    drawRoom(groups, undefined, roomState(), (kind, id) => removed.push([kind, id]));
    expect(groups.roomPlayers.getLayers()).toHaveLength(1);
    const [own, other] = groups.room.getLayers().filter((l) => l instanceof L.CircleMarker);
    other.fire('contextmenu', { originalEvent: new MouseEvent('contextmenu') });
    own.fire('contextmenu', { originalEvent: new MouseEvent('contextmenu') });
    expect(removed).toEqual([['mark', 'own']]);
    expect(groups.room.getLayers().find((l) => l instanceof L.Marker).options.icon.options.html).toContain('border-color:#e07a5f');
    map.remove();
    maps = [];
  });

  it('line points: none for a still pointer, at most 180', () => {
    const d = new LineDraft({ px: 0, py: 0 });
    expect(d.add({ px: 1, py: 1 }, 0)).toBe(false);
    for (let i = 1; i < 200; i++) d.add({ px: i * 10, py: 0 }, 0);
    expect(d.points).toHaveLength(180);
    expect(d.finish()).toHaveLength(180);
    expect(d.finish()).toBeNull();
    expect(new LineDraft({ px: 0, py: 0 }).finish()).toBeNull();
  });

  function drawLine(map, div, tools, toX = 100) {
    map.fire('mousedown', { latlng: L.latLng(...toLatLng(0, 0)) });
    map.fire('mousemove', { latlng: L.latLng(...toLatLng(toX, 0)) });
    map.fire('mouseup', {});
    div.dispatchEvent(new MouseEvent('mouseleave'));
  }

  it('a line ends once and goes to the room, or to the local lines outside a room', () => {
    const { map, div } = makeMap();
    let state = roomState();
    const sent = [];
    const tools = attachRoomTools(map, {
      addMark: () => {},
      addNote: () => {},
      sendLine: (points, toRoom) => sent.push([points.length, toRoom]),
      room: () => state,
      ownColor: () => '#c8e476',
      onend: () => {},
    });
    tools.setTool('line');
    expect(map.dragging.enabled()).toBe(false);
    expect(div.style.cursor).toBe('crosshair');
    drawLine(map, div, tools);
    state = roomState({ connected: false });
    drawLine(map, div, tools);
    map.fire('mousedown', { latlng: L.latLng(0, 0) });
    map.fire('mouseup', {});
    expect(sent).toEqual([
      [2, true],
      [2, false],
    ]);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    tools.detach();
  });

  it('mark and note tools report the clicked pixel; Escape ends the tool', () => {
    const { map } = makeMap();
    const got = [];
    let ended = 0;
    const tools = attachRoomTools(map, {
      addMark: (px, py) => got.push(['mark', px, py]),
      addNote: (px, py) => got.push(['note', px, py]),
      sendLine: () => {},
      room: () => null,
      ownColor: () => null,
      onend: () => ended++,
    });
    tools.setTool('mark');
    map.fire('click', { latlng: L.latLng(...toLatLng(12, 34)) });
    tools.setTool('note');
    map.fire('click', { latlng: L.latLng(...toLatLng(5, 6)) });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    map.fire('click', { latlng: L.latLng(0, 0) });
    expect(got).toEqual([
      ['mark', 12, 34],
      ['note', 5, 6],
    ]);
    expect(ended).toBe(1);
    tools.detach();
  });
});

describe('room tools in the map tab', () => {
  it('a mark dialog confirms once; a failing room command goes to the message box', async () => {
    const { render, cleanup, fireEvent, waitFor } = await import('@testing-library/svelte');
    const { default: MapTab } = await import('../src/main/map/MapTab.svelte');
    const { mapAnswers } = await import('./fixtures.js');
    const bridge = createScriptedBridge({
      answers: {
        get_settings: { language: 'es', map: {} },
        ...mapAnswers(),
        maproom_state: { connected: true, room: 'ABC123', playerId: 'me', players: [], marks: [], notes: [], lines: [] },
        corvanth_auth_state: { loggedIn: true, user: { id: 'u1' } },
        maproom_add_mark_px: null,
        maproom_add_note_px: () => {
          throw 'Error: La nota está vacía.';
        },
      },
    });
    const view = render(MapTab, { props: { visible: true } });
    await waitFor(() => expect(bridge.callsOf('get_current_position')).toHaveLength(1));
    await waitFor(() => expect(view.container.querySelector('[data-part="room-panel"] .title').textContent).toBe('Sala ABC123'));
    await fireEvent.click(view.getByText('📍 Marca'));
    const mapEl = view.container.querySelector('.leaflet-container');
    await fireEvent.click(mapEl, { clientX: 300, clientY: 200 });
    const field = await waitFor(() => view.container.querySelector('[role="dialog"] input'));
    expect(view.getByText('Marca compartida')).toBeTruthy();
    await fireEvent.input(field, { target: { value: 'Nido' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    await fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(bridge.callsOf('maproom_add_mark_px')).toHaveLength(1));
    expect(bridge.callsOf('maproom_add_mark_px')[0].args.label).toBe('Nido');
    await fireEvent.click(view.getByText('📝 Nota'));
    await fireEvent.click(mapEl, { clientX: 320, clientY: 220 });
    const noteField = await waitFor(() => view.container.querySelector('[role="dialog"] input'));
    await fireEvent.input(noteField, { target: { value: 'agua' } });
    await fireEvent.keyDown(noteField, { key: 'Enter' });
    await waitFor(() => expect(bridge.callsOf('plugin:dialog|message').map((c) => c.args.message)).toContain('La nota está vacía.'));
    cleanup();
  });
});
