import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, waitFor, fireEvent } from '@testing-library/svelte';
import { tick } from 'svelte';
import L from 'leaflet';
import MapTab from '../src/main/map/MapTab.svelte';
import { localeStore } from '../src/lib/i18n/index.js';
import { createScriptedBridge, coreMap } from './scripted-bridge.js';
import { mapAnswers, position } from './fixtures.js';
import { edgeArrow, toLatLng, zoomRange } from '../src/main/map/geometry.js';
import { availableKeys, layerShown, poiLayers } from '../src/main/map/poi-model.js';

// A waypoint as list_waypoints_px answers it: every field, in the core's order.
const waypointPx = (fields) => ({ id: '', name: '', x: 0, y: 0, z: 0, color: null, created: null, px: 0, py: 0, ...fields });

// The map library measures its container; happy-dom lays nothing out.
Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 900 });
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 });

let core;
function start(extra = {}, props = {}) {
  core = createScriptedBridge({ answers: { get_settings: { language: 'es', map: {} }, ...mapAnswers(extra) } });
  return render(MapTab, { props: { visible: true, ...props } });
}
const started = () => waitFor(() => expect(core.callsOf('get_current_position')).toHaveLength(1));
const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  localeStore.set('es');
});

describe('map geometry and model', () => {
  it('zoom range and edge arrow', () => {
    const z = zoomRange(0.7);
    expect(z.min).toBeCloseTo(-4.64, 2);
    expect(z.max).toBeCloseTo(1.59, 2);
    const size = { x: 800, y: 600 };
    expect(edgeArrow({ x: 400, y: 300 }, size)).toBeNull();
    expect(edgeArrow({ x: 1600, y: 300 }, size)).toEqual({ x: 772, y: 300, angle: 0 });
    expect(edgeArrow({ x: 400, y: -900 }, size)).toMatchObject({ x: 400, y: 28, angle: -90 });
    expect(edgeArrow({ x: NaN, y: 1 }, size)).toBeNull();
  });

  it('POI model: colours, shapes, dropped points, available keys', () => {
    const layers = poiLayers(
      [
        { key: 'patrol', kind: 'zone', items: [{ label: 'P', px: 1, py: 2, radiusPx: 5, labelPx: 1, labelPy: 2 }, { label: 'bad', px: NaN, py: 1 }] },
        { key: 'water', kind: 'point', items: [{ label: '', px: 1, py: 1 }] },
        { key: 'landmark', kind: 'point', items: [{ label: 'L', px: 1, py: 1 }] },
        { key: 'unknown', kind: 'point', items: [{ label: 'U', px: 1, py: 1 }] },
      ],
      { minimap: { zone_colors: { patrol: 'red;background:url(http://x)' } } },
    );
    expect(layers.map((l) => [l.key, l.color, l.items.map((i) => i.shape)])).toEqual([
      ['patrol', '#b91c1c', ['circle']],
      ['water', '#5a9a8a', ['icon']],
      ['landmark', '#899486', ['dot']],
    ]);
    expect(layers[0].items[0].glyph.glyph).toBe('⚔️');
    expect(availableKeys([{ key: 'water' }], ['freshwater'])).toEqual(['freshwater', 'chaos', 'water', 'animal', 'territory']);
    expect([layerShown({}, 'water'), layerShown({}, 'vornpilot'), layerShown({ water: false }, 'water')]).toEqual([true, false, false]);
  });
});

describe('map tab', () => {
  it('start: subscribes first, reads everything, draws and places the player', async () => {
    const { container } = start();
    await started();
    const names = core.calls.map((c) => c.cmd);
    expect(names.indexOf('plugin:event|listen')).toBeLessThan(names.indexOf('get_settings'));
    for (const cmd of ['get_map_info', 'get_basemap_paths', 'get_pois_render', 'vornpilot_overlay_map', 'get_previous_trail', 'get_current_trail', 'list_waypoints_px', 'local_lines_px']) {
      expect(core.callsOf(cmd).length, cmd).toBeGreaterThan(0);
    }
    await settle();
    expect(container.querySelector('.map-player')).not.toBeNull();
    // The player stands above every label: its pane stacks over Leaflet's tooltip pane (650).
    expect(Number(container.querySelector('.map-player').closest('.leaflet-pane').style.zIndex)).toBeGreaterThan(650);
    expect([...container.querySelectorAll('.map-label--region')].map((e) => e.textContent)).toEqual(['Valle Sur', 'Cumbres']);
    expect(container.querySelector('.map-wp-glyph').textContent).toBe('💧');
    expect(container.textContent).toContain('Vincula Discord con VornPilot');
  });

  it("the tracking service's sign-in reloads its layer", async () => {
    start();
    await started();
    await settle();
    const before = core.callsOf('vornpilot_overlay_map').length;
    core.push('dino://login-ok', null);
    await settle();
    expect(core.callsOf('vornpilot_overlay_map')).toHaveLength(before + 1);
  });

  it('zone labels off hides the zone names and keeps the glyphs; the layer pass runs only on a change', async () => {
    const { container } = start();
    await started();
    await settle();
    expect(container.querySelectorAll('.map-label--zone')).toHaveLength(2);
    const glyphs = container.querySelectorAll('.map-glyph').length;
    core.push('settings://changed', { map: { zone_labels: false } });
    await settle();
    expect(container.querySelectorAll('.map-label--zone')).toHaveLength(0);
    expect(container.querySelectorAll('.map-glyph')).toHaveLength(glyphs);
    core.push('settings://changed', { layers: { region: false }, map: { zone_labels: false } });
    await settle();
    expect(container.querySelectorAll('.map-label--region')).toHaveLength(0);
  });

  it('layer memo: a settings change that leaves the layer switches alone does no visibility pass', async () => {
    start();
    await started();
    await settle();
    const probe = vi.spyOn(L.Map.prototype, 'hasLayer');
    core.push('settings://changed', { language: 'es', map: {}, hud: { size: 2 } });
    await settle();
    expect(probe).not.toHaveBeenCalled();
    core.push('settings://changed', { language: 'es', map: {}, layers: { water: false } });
    await settle();
    expect(probe).toHaveBeenCalled();
  });

  it('hidden tab keeps only the latest position and applies it when shown', async () => {
    const { container, rerender } = start({}, { visible: false });
    await started();
    await settle();
    core.push('position://update', { ...position, px: 100, py: 100 });
    core.push('position://update', { ...position, px: 200, py: 200, headingDeg: null });
    await settle();
    expect(container.querySelector('.map-player circle')).toBeNull();
    const nearestBefore = core.callsOf('nearest_waypoint').length;
    await rerender({ visible: true });
    await settle();
    expect(container.querySelector('.map-player circle')).not.toBeNull();
    expect(core.callsOf('nearest_waypoint').length).toBeGreaterThan(nearestBefore);
  });

  it('a hidden page draws nothing and catches up when shown again', async () => {
    let state = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    try {
      const { container } = start();
      await started();
      await settle();
      expect(container.querySelector('.map-player circle')).toBeNull();
      state = 'hidden';
      document.dispatchEvent(new Event('visibilitychange'));
      core.push('position://update', { ...position, px: 200, py: 200, headingDeg: null });
      await settle();
      expect(container.querySelector('.map-player circle')).toBeNull();
      state = 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
      await settle();
      expect(container.querySelector('.map-player circle')).not.toBeNull();
    } finally {
      delete document.visibilityState;
    }
  });

  it('waypoints: an empty name is saved as the default, and Enter twice adds one waypoint', async () => {
    const { container } = start();
    await started();
    await settle();
    const map = container.querySelector('[data-part="fullmap"]');
    fireEvent.contextMenu(map, { clientX: 100, clientY: 100 });
    await settle();
    const input = container.querySelector('[role="dialog"] input');
    expect(input).not.toBeNull();
    await fireEvent.keyDown(input, { key: 'Enter' });
    await fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(core.callsOf('add_waypoint_at_pixel').map((c) => c.args.name)).toEqual(['Nuevo punto']);

  });

  it.each([
    ['es', 'Sí', 'No', '¿Eliminar el punto «💧 Charca»?'],
    ['en', 'Yes', 'No', 'Delete waypoint “💧 Charca”?'],
  ])('the delete question in %s: its answer buttons speak the interface language', async (language, yes, no, question) => {
    localeStore.set(language);
    const { container } = start();
    await started();
    await settle();
    const remove = [...container.querySelectorAll('button.icon')].find((b) => b.textContent === '✕');
    await fireEvent.click(remove);
    await settle();
    const [asked] = core.callsOf('plugin:dialog|message');
    expect(asked.args).toMatchObject({ message: question, buttons: 'YesNo', okLabel: yes, cancelLabel: no });
  });

  it('an older waypoint answer that arrives after a newer one is dropped', async () => {
    const { container } = start();
    await started();
    await settle();
    const pending = [];
    core.answer('list_waypoints_px', () => new Promise((resolve) => pending.push(resolve)));
    core.push('waypoints://changed');
    core.push('waypoints://changed');
    await settle();
    expect(pending).toHaveLength(2);
    pending[1]([waypointPx({ id: 'n', name: 'Nuevo', px: 10, py: 10 })]);
    await settle();
    pending[0]([waypointPx({ id: 'o', name: 'Viejo', px: 10, py: 10 })]);
    await settle();
    expect([...container.querySelectorAll('.wp-name')].map((e) => e.textContent)).toEqual(['Nuevo']);
  });

  it('hostile names and colours stay text; non-finite points are not drawn', async () => {
    const { container } = start({
      list_waypoints_px: [
        waypointPx({ id: 'x', name: '<img src=x onerror=alert(1)>', color: 'red;background:url(http://evil)', px: 500, py: 500 }),
        waypointPx({ id: 'y', name: 'NaN', px: NaN, py: 1 }),
      ],
      get_current_position: { ...position, px: Infinity },
    });
    await started();
    await settle();
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect([...container.querySelectorAll('.wp-name')].map((e) => e.textContent)).toEqual(['<img src=x onerror=alert(1)>']);
    expect(container.querySelector('.wp-color').getAttribute('style')).not.toContain('url(');
    expect(container.querySelector('.map-player')).toBeNull();
  });

  it('unmount leaves no listener', async () => {
    start();
    await started();
    await settle();
    cleanup();
    await settle();
    for (const e of ['position://update', 'trail://changed', 'settings://changed', 'waypoints://changed', 'locallines://changed', 'fullmap://center', 'fetch://finished']) {
      expect(core.listening(e), e).toBe(false);
    }
  });
});

// The map library made by the tab, for screen points of what it draws.
const madeMaps = [];
L.Map.addInitHook(function keep() {
  madeMaps.push(this);
});

describe('right-click on what the map shows', () => {
  const world = coreMap();
  const at = (px, py) => {
    const [lat, long] = world.pxToWorld(px, py);
    return { lat, long };
  };
  // Each target far from the others, so a click finds only it.
  const P = {
    ownMark: [300, 300],
    otherMark: [500, 300],
    otherNote: [700, 300],
    roomPlayer: [900, 300],
    friend: [300, 700],
    clanMember: [500, 700],
    bounty: [700, 700],
    creature: [900, 700],
    territory: [1400, 1200],
    bare: [1500, 300],
  };
  const room = {
    connected: true,
    room: 'ABC123',
    playerId: 'me',
    ownerDiscordId: 'u1',
    allowSavedOverlays: true,
    error: null,
    players: [
      { id: 'me', name: 'Yo', color: '#c8e476', px: 1, py: 1, dinosaur: 'Rex' },
      { id: 'p2', name: 'Bea', color: '#e07a5f', px: P.roomPlayer[0], py: P.roomPlayer[1], dinosaur: 'Raptor' },
    ],
    marks: [
      { id: 'mine', px: P.ownMark[0], py: P.ownMark[1], label: 'mía', playerId: 'me' },
      { id: 'theirs', px: P.otherMark[0], py: P.otherMark[1], label: 'suya', playerId: 'p2' },
    ],
    notes: [{ id: 'note', px: P.otherNote[0], py: P.otherNote[1], text: 'agua', playerId: 'p2' }],
    lines: [],
  };
  const platform = ({ path }) => {
    if (path === '/api/manada/map') return { friends: [{ id: 'f1', name: 'Kaida', ...at(...P.friend) }] };
    if (path === '/api/me/clans/map') return { clan: { tag: 'RX' }, members: [{ name: 'Toro', role: 'member', online: true, ...at(...P.clanMember) }] };
    if (path === '/api/public/bounties') {
      const { lat, long } = at(...P.bounty);
      return { bounties: [{ id: 'b1', online: true, targetName: 'Presa', species: 'Rex', pot: 500, expiresAt: Date.now() + 60_000, location: { x: long, y: lat } }] };
    }
    if (path === '/api/public/ai-live') return { stale: false, ai: [{ id: 'a1', species: 'Raptor', ...at(...P.creature) }] };
    if (path === '/api/public/territories') return { enabled: true, territories: [{ id: 't1', name: 'Cumbre Alta', ...at(...P.territory), radiusM: 300, enabled: true, owner: null, capturing: null, contested: false }] };
    if (path === '/api/public/chaos-portals') return { portals: [] };
    if (path === '/api/public/territory-rules') return { enabled: false };
    throw 'NOT_FOUND';
  };

  const cases = [
    ['the bare map', 'bare', 'dialog'],
    ['a territory (a place on the map)', 'territory', 'dialog'],
    ["one's own mark", 'ownMark', 'removes'],
    ["another player's mark", 'otherMark', 'nothing'],
    ["another player's note", 'otherNote', 'nothing'],
    ['another player in the room', 'roomPlayer', 'nothing'],
    ['a pack friend', 'friend', 'nothing'],
    ['a clan member', 'clanMember', 'nothing'],
    ['a bounty target', 'bounty', 'nothing'],
    ['an AI creature', 'creature', 'nothing'],
  ];

  it.each(cases)('%s', async (_, target, outcome) => {
    madeMaps.length = 0;
    const { container } = start({
      ...world.answers,
      maproom_state: room,
      maproom_remove_overlay: null,
      corvanth_auth_state: { loggedIn: true, user: { id: 'u1' } },
      friends_api: platform,
    });
    await started();
    await waitFor(() => expect(core.callsOf('friends_api').some((c) => c.args.path === '/api/public/territories')).toBe(true));
    await settle();
    await settle();
    const map = madeMaps.at(-1);
    map.setView(toLatLng(1000, 800), 0, { animate: false });
    await settle();
    const point = map.latLngToContainerPoint(toLatLng(...P[target]));
    const element = target === 'otherNote' ? container.querySelector('.map-note') : container.querySelector('.leaflet-overlay-pane canvas');
    element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: point.x, clientY: point.y, button: 2 }));
    await settle();
    const dialog = container.querySelector('[role="dialog"] input');
    const removed = core.callsOf('maproom_remove_overlay').map((c) => c.args);
    if (outcome === 'dialog') expect(dialog, 'the waypoint dialog opens').not.toBeNull();
    else expect(dialog, 'no waypoint dialog').toBeNull();
    expect(removed).toEqual(outcome === 'removes' ? [{ kind: 'mark', id: 'mine' }] : []);
  });
});
