// The six platform map feeds: each reads one platform path through `friends_api` and converts the
// game positions (centimetres; `lat` is the game X, `long` the game Y) to map pixels of the
// selected basemap with `maproom_world_to_px`. Re-exported by the page command layer.
import { invoke } from './platform.js';
import { isFiniteNumber } from './mapChecks.js';

// Caps on what one answer may cost in bridge calls: per-point feeds make one call per entry, the
// bulk feeds three calls in all.
export const MAX_POINT_ENTRIES = 500;
export const MAX_BULK_ENTRIES = 5000;
const AFFINE_SPAN = 1_000_000;

const friendsGet = (path) => invoke('friends_api', { method: 'GET', path, body: null });

async function worldToPx(lat, long) {
  const point = await invoke('maproom_world_to_px', { lat, long });
  if (!Array.isArray(point) || !isFiniteNumber(point[0]) || !isFiniteNumber(point[1])) {
    throw 'No map point for a world position';
  }
  return { px: point[0], py: point[1] };
}

// A mapping function built from three conversions; the calibration is linear.
export async function affineWorldToPx() {
  const [p0, p1, p2] = await Promise.all([worldToPx(0, 0), worldToPx(AFFINE_SPAN, 0), worldToPx(0, AFFINE_SPAN)]);
  const a = (p1.px - p0.px) / AFFINE_SPAN;
  const b = (p1.py - p0.py) / AFFINE_SPAN;
  const c = (p2.px - p0.px) / AFFINE_SPAN;
  const d = (p2.py - p0.py) / AFFINE_SPAN;
  return (lat, long) => ({ px: p0.px + a * lat + c * long, py: p0.py + b * lat + d * long });
}

const hasWorldPoint = (e) => e != null && isFiniteNumber(e.lat) && isFiniteNumber(e.long);

// One conversion per entry, all at once; the feed fails when any gives no point.
function convertEach(entries, make) {
  return Promise.all(entries.slice(0, MAX_POINT_ENTRIES).map(async (e) => make(e, await worldToPx(e.lat, e.long))));
}

// One running request per feed: a second caller shares the first one's answer.
const running = new Map();
function singleFlight(name, load) {
  return () => {
    const current = running.get(name);
    if (current) return current;
    const promise = load().finally(() => running.delete(name));
    running.set(name, promise);
    return promise;
  };
}

export const loadChaosPortals = singleFlight('chaos', async () => {
  const answer = await friendsGet('/api/public/chaos-portals');
  const portals = answer?.portals;
  if (!Array.isArray(portals)) throw 'Invalid chaos portal response';
  for (const p of portals) {
    if (p == null || typeof p.id !== 'string' || typeof p.name !== 'string' || !hasWorldPoint(p)) {
      throw 'Invalid chaos portal coordinates';
    }
  }
  return convertEach(portals, (p, at) => ({ ...p, ...at }));
});

export const loadPackFriends = singleFlight('pack', async () => {
  const answer = await friendsGet('/api/manada/map');
  const friends = Array.isArray(answer?.friends) ? answer.friends.filter(hasWorldPoint) : [];
  return convertEach(friends, (f, at) => ({ id: f.id, name: f.name, ...at }));
});

export const loadClanMembersOnMap = singleFlight('clan', async () => {
  const answer = await friendsGet('/api/me/clans/map');
  const clanTag = typeof answer?.clan?.tag === 'string' ? answer.clan.tag : '';
  const members = Array.isArray(answer?.members) ? answer.members.filter((m) => m?.online === true && hasWorldPoint(m)) : [];
  return convertEach(members, (m, at) => ({
    name: m.name,
    role: m.role,
    species: typeof m.species === 'string' ? m.species : '',
    clanTag,
    ...at,
  }));
});

export const loadAiCreatures = singleFlight('ai', async () => {
  const answer = await friendsGet('/api/public/ai-live');
  if (answer?.stale === true || !Array.isArray(answer?.ai)) return [];
  const creatures = answer.ai.filter(hasWorldPoint).slice(0, MAX_BULK_ENTRIES);
  if (creatures.length === 0) return [];
  const toPx = await affineWorldToPx();
  return creatures.map((c) => ({ id: c.id, species: c.species, ...toPx(c.lat, c.long) }));
});

function isOnlineBounty(b) {
  return (
    b != null &&
    b.online === true &&
    typeof b.id === 'string' &&
    typeof b.targetName === 'string' &&
    typeof b.species === 'string' &&
    Number.isSafeInteger(b.pot) &&
    isFiniteNumber(b.expiresAt) &&
    isFiniteNumber(b.location?.x) &&
    isFiniteNumber(b.location?.y)
  );
}

export const loadBountyTargets = singleFlight('bounties', async () => {
  const answer = await friendsGet('/api/public/bounties');
  if (!Array.isArray(answer?.bounties)) throw 'Invalid bounty response';
  const targets = answer.bounties.filter(isOnlineBounty).slice(0, MAX_BULK_ENTRIES);
  if (targets.length === 0) return [];
  const toPx = await affineWorldToPx();
  // The platform's location names the axes the other way round: y is the latitude.
  return targets.map((b) => ({
    id: b.id,
    targetName: b.targetName,
    species: b.species,
    pot: b.pot,
    expiresAt: b.expiresAt,
    ...toPx(b.location.y, b.location.x),
  }));
});

const MIN_TERRITORY_RADIUS_PX = 8;

export const loadTerritories = singleFlight('territories', async () => {
  const answer = await friendsGet('/api/public/territories');
  if (answer?.enabled === false || !Array.isArray(answer?.territories)) return [];
  const zones = answer.territories.filter((z) => z?.enabled !== false && hasWorldPoint(z)).slice(0, MAX_POINT_ENTRIES / 2);
  return Promise.all(
    zones.map(async (z) => {
      const radiusCm = isFiniteNumber(z.radiusM) ? z.radiusM * 100 : 0;
      const [centre, edge] = await Promise.all([worldToPx(z.lat, z.long), worldToPx(z.lat, z.long + radiusCm)]);
      const rPx = Math.max(MIN_TERRITORY_RADIUS_PX, Math.hypot(edge.px - centre.px, edge.py - centre.py));
      return {
        id: z.id,
        name: z.name,
        px: centre.px,
        py: centre.py,
        rPx,
        owner: z.owner ?? null,
        capturing: z.capturing ?? null,
        contested: z.contested === true,
      };
    }),
  );
});
