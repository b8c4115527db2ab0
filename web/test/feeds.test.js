import { describe, it, expect, beforeEach } from 'vitest';
import { createScriptedBridge, coreMap } from './scripted-bridge.js';
import * as api from '../src/lib/api.js';
import { isColor, isFinitePoint, waypointGlyph } from '../src/lib/prime.js';

// The core's own conversion on the default basemap: px from long, py from lat.
const toPx = ({ lat, long }) => coreMap().worldToPx(lat, long);
const at = (lat, long) => {
  const [px, py] = toPx({ lat, long });
  return { px, py };
};

let core;
let platform;
function setup(routes) {
  platform = routes;
  core = createScriptedBridge({
    answers: {
      maproom_world_to_px: toPx,
      friends_api: ({ path }) => {
        const r = platform[path];
        if (r === undefined) throw 'NOT_FOUND';
        if (typeof r === 'function') return r();
        return structuredClone(r);
      },
    },
  });
}
const conversions = () => core.callsOf('maproom_world_to_px').length;

describe('map feeds', () => {
  beforeEach(() => setup({}));

  it('chaos portals: every field kept, one conversion per portal, bad entries fail the whole feed', async () => {
    platform['/api/public/chaos-portals'] = { portals: [{ id: 'p1', name: 'Grieta', lat: 100, long: 400, tier: 2 }] };
    expect(await api.loadChaosPortals()).toEqual([{ id: 'p1', name: 'Grieta', lat: 100, long: 400, tier: 2, ...at(100, 400) }]);
    const cases = [
      [{ portals: {} }, 'Invalid chaos portal response'],
      [{}, 'Invalid chaos portal response'],
      [{ portals: [{ id: 'a', lat: 1, long: 2 }] }, 'Invalid chaos portal coordinates'],
      [{ portals: [{ id: 'a', name: 'x', lat: '1', long: 2 }] }, 'Invalid chaos portal coordinates'],
      [{ portals: [{ id: 'a', name: 'x', lat: 1, long: Infinity }] }, 'Invalid chaos portal coordinates'],
    ];
    for (const [answer, error] of cases) {
      platform['/api/public/chaos-portals'] = answer;
      await expect(api.loadChaosPortals()).rejects.toBe(error);
    }
  });

  it('pack friends and clan members skip entries without a finite position', async () => {
    platform['/api/manada/map'] = {
      friends: [
        { id: 'f1', name: 'Ana', lat: 0, long: 0 },
        { id: 'f2', name: 'Bo', lat: 'text', long: 0 },
        { id: 'f3', name: 'Cy', lat: null, long: 5 },
      ],
    };
    expect(await api.loadPackFriends()).toEqual([{ id: 'f1', name: 'Ana', ...at(0, 0) }]);
    platform['/api/manada/map'] = {};
    expect(await api.loadPackFriends()).toEqual([]);

    platform['/api/me/clans/map'] = {
      clan: { tag: 'RX' },
      members: [
        { name: 'On', role: 'leader', online: true, lat: 200, long: 0 },
        { name: 'Off', role: 'member', online: false, lat: 0, long: 0 },
        { name: 'Text', role: 'member', online: true, lat: '5', long: 0 },
        { name: 'Sp', role: 'member', online: true, species: 'Trike', lat: 0, long: 400 },
      ],
    };
    expect(await api.loadClanMembersOnMap()).toEqual([
      { name: 'On', role: 'leader', species: '', clanTag: 'RX', ...at(200, 0) },
      { name: 'Sp', role: 'member', species: 'Trike', clanTag: 'RX', ...at(0, 400) },
    ]);
  });

  it('AI creatures: the affine conversion matches the per-point one with three calls; stale gives none', async () => {
    platform['/api/public/ai-live'] = {
      stale: false,
      ai: [
        { id: 1, species: 'Rex', lat: 12345, long: -67890 },
        { id: 2, species: 'Trike', lat: NaN, long: 0 },
        { id: 3, species: 'Trike', lat: -500000, long: 250000 },
      ],
    };
    const list = await api.loadAiCreatures();
    expect(conversions()).toBe(3);
    expect(list.map((c) => c.id)).toEqual([1, 3]);
    const [px, py] = toPx({ lat: 12345, long: -67890 });
    expect(list[0].px).toBeCloseTo(px, 9);
    expect(list[0].py).toBeCloseTo(py, 9);
    const far = at(-500000, 250000);
    expect(list[1].px).toBeCloseTo(far.px, 9);
    expect(list[1].py).toBeCloseTo(far.py, 9);

    platform['/api/public/ai-live'] = { stale: true, ai: [{ id: 1, species: 'Rex', lat: 0, long: 0 }] };
    expect(await api.loadAiCreatures()).toEqual([]);
    platform['/api/public/ai-live'] = { stale: false, ai: [] };
    expect(await api.loadAiCreatures()).toEqual([]);
    expect(conversions()).toBe(3);
  });

  it('a world position whose pixel overflows (the core answers null) gives no map point', async () => {
    platform['/api/public/chaos-portals'] = { portals: [{ id: 'p1', name: 'Lejos', lat: 1e308, long: 0, tier: 1 }] };
    await expect(api.loadChaosPortals()).rejects.toBe('No map point for a world position');
    expect(toPx({ lat: 1e308, long: 0 })[1]).toBeNull();
  });

  it('bounties: only complete online entries, location y is the latitude; none left asks no conversion', async () => {
    const ok = { id: 'b1', targetName: 'Zed', species: 'Rex', pot: 300, expiresAt: 1e12, online: true, location: { x: 400, y: 100 } };
    platform['/api/public/bounties'] = {
      bounties: [ok, { ...ok, id: 'b2', online: false }, { ...ok, id: 'b3', pot: 1.5 }, { ...ok, id: 'b4', location: { x: 1 } }],
    };
    const [target] = await api.loadBountyTargets();
    expect(target).toMatchObject({ id: 'b1', targetName: 'Zed', species: 'Rex', pot: 300, expiresAt: 1e12 });
    expect(target.px).toBeCloseTo(at(100, 400).px, 6);
    expect(target.py).toBeCloseTo(at(100, 400).py, 6);
    platform['/api/public/bounties'] = { bounties: [{ ...ok, online: false }] };
    const before = conversions();
    expect(await api.loadBountyTargets()).toEqual([]);
    expect(conversions()).toBe(before);
    platform['/api/public/bounties'] = { bounties: null };
    await expect(api.loadBountyTargets()).rejects.toBe('Invalid bounty response');
  });

  it('territories: radius from the edge point, at least 8 px, disabled zones and lists dropped', async () => {
    platform['/api/public/territories'] = {
      enabled: true,
      territories: [
        { id: 't1', name: 'Norte', lat: 0, long: 0, radiusM: 40, owner: { tag: 'RX' } },
        { id: 't2', name: 'Cero', lat: 0, long: 0, radiusM: 0 },
        { id: 't3', name: 'Sin radio', lat: 0, long: 0 },
        { id: 't4', name: 'Apagada', lat: 0, long: 0, radiusM: 10, enabled: false },
        { id: 't5', name: 'Sin sitio', lat: 'x', long: 0, radiusM: 10 },
      ],
    };
    const zones = await api.loadTerritories();
    // 40 m east of the centre is 4000 cm along long, across the image.
    expect(zones.map((z) => [z.id, z.rPx])).toEqual([
      ['t1', at(0, 4000).px - at(0, 0).px],
      ['t2', 8],
      ['t3', 8],
    ]);
    expect(zones[0]).toMatchObject({ ...at(0, 0), owner: { tag: 'RX' }, capturing: null, contested: false });
    platform['/api/public/territories'] = { enabled: false, territories: [{ id: 't1', lat: 0, long: 0 }] };
    expect(await api.loadTerritories()).toEqual([]);
  });

  it('per-point feeds stop at 500 entries', async () => {
    platform['/api/manada/map'] = { friends: Array.from({ length: 600 }, (_, i) => ({ id: `f${i}`, name: 'n', lat: i, long: 0 })) };
    expect(await api.loadPackFriends()).toHaveLength(500);
    expect(conversions()).toBe(500);
  });

  it('a platform failure rejects the feed with its code; a running feed is shared', async () => {
    platform['/api/manada/map'] = () => {
      throw 'LOGIN_REQUIRED';
    };
    await expect(api.loadPackFriends()).rejects.toBe('LOGIN_REQUIRED');
    platform['/api/manada/map'] = { friends: [] };
    const held = core.hold('friends_api');
    const a = api.loadPackFriends();
    const b = api.loadPackFriends();
    expect(a).toBe(b);
    await Promise.resolve();
    expect(held.pending).toBe(1);
    held.resolve({ friends: [] });
    expect(await a).toEqual([]);
    held.release();
  });
});

describe('map checks', () => {
  it('colours and points', () => {
    const colours = [
      ['#a1B2c3', true],
      ['#fff', false],
      ['red;background:url(http://x)', false],
      ['#12345g', false],
      [null, false],
      ['#1234567', false],
    ];
    for (const [value, ok] of colours) expect(isColor(value), String(value)).toBe(ok);
    expect(isFinitePoint(1, 2)).toBe(true);
    expect(isFinitePoint(NaN, 2)).toBe(false);
    expect(isFinitePoint('1', 2)).toBe(false);
    expect(waypointGlyph('💧 Lago')).toBe('💧');
    expect(waypointGlyph('Lago 💧')).toBeNull();
  });
});
