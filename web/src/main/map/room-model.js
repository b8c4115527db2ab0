// The shared map room as the page sees it: the room state cut to sane sizes, the derived flags of
// the room panel and the profile payload built from the user's own overlays.
import { isColor } from '../../lib/prime.js';

export const MAX_PLAYERS = 100;
export const MAX_MARKS = 1000;
export const MAX_NOTES = 1000;
export const MAX_LINES = 500;
export const MAX_LINE_POINTS = 180;
export const LABEL_CHARS = 40;
export const NOTE_CHARS = 180;

export const ROOM_COLORS = Object.freeze(['#c8e476', '#d5a858', '#e07a5f', '#7eb8a0', '#e8c98a', '#94ad68', '#c86355', '#9bb8c9']);

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const text = (v) => (typeof v === 'string' ? v : null);
export const colorOrNull = (v) => (isColor(v) ? v : null);
export const cut = (value, n) => {
  const s = typeof value === 'string' ? value : '';
  return s.length > n ? s.slice(0, n - 1) + '…' : s;
};

const list = (v, n) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object').slice(0, n) : []);

// The room state with every list bounded and every colour checked; what the peers send is never
// trusted to be small or well formed.
export function boundRoomState(state) {
  const s = state && typeof state === 'object' ? state : {};
  return {
    connected: s.connected === true,
    room: text(s.room),
    playerId: text(s.playerId),
    ownerDiscordId: text(s.ownerDiscordId),
    allowSavedOverlays: s.allowSavedOverlays,
    error: text(s.error),
    status: s.status === 'creating' || s.status === 'joining' ? s.status : null,
    players: list(s.players, MAX_PLAYERS).map((p) => ({
      id: text(p.id),
      name: text(p.name) ?? '',
      color: colorOrNull(p.color),
      px: finite(p.px) ? p.px : null,
      py: finite(p.py) ? p.py : null,
      dinosaur: text(p.dinosaur),
      lastUpdate: p.lastUpdate,
    })),
    marks: list(s.marks, MAX_MARKS).filter((m) => finite(m.px) && finite(m.py)),
    notes: list(s.notes, MAX_NOTES).filter((m) => finite(m.px) && finite(m.py)),
    lines: list(s.lines, MAX_LINES).map((l) => ({
      ...l,
      points: list(l.points, MAX_LINE_POINTS).filter((p) => finite(p.px) && finite(p.py)),
    })),
  };
}

export const roomBusy = (s) => s?.status === 'creating' || s?.status === 'joining';
export const inRoom = (s) => s?.connected === true && Boolean(s?.room) && !roomBusy(s);
export const ownPlayer = (s) => s?.players?.find((p) => p.id === s.playerId) ?? null;

// The form `maproom_set_profile_loaded` accepts, which is also the only form put into a path.
export const isProfileId = (id) => typeof id === 'string' && /^[0-9a-fA-F-]{36}$/.test(id);

export function errorText(e) {
  const t = (typeof e === 'string' ? e : String(e?.message ?? e ?? '')).replace(/^Error: /, '');
  return t === '' ? 'Error desconocido' : t;
}

export function roomErrorText(e) {
  const t = errorText(e);
  return t.includes('invalid-room') ? 'El código debe tener 6 caracteres.' : t;
}

// The user's own overlays that did not come from a profile, in world coordinates.
export async function profilePayload(state, name, pxToWorld) {
  const own = (o) => o.playerId === state.playerId && !o.profileId;
  const world = async (px, py) => {
    const [lat, long] = await pxToWorld(px, py);
    return { lat, long };
  };
  const marks = await Promise.all(state.marks.filter(own).map(async (m) => ({ ...(await world(m.px, m.py)), label: m.label ?? '' })));
  const notes = await Promise.all(state.notes.filter(own).map(async (n) => ({ ...(await world(n.px, n.py)), text: n.text ?? '' })));
  const lines = await Promise.all(
    state.lines.filter(own).map(async (l) => ({ color: l.color ?? null, points: await Promise.all(l.points.map((p) => world(p.px, p.py))) })),
  );
  return { name: name.trim().slice(0, 32), marks, notes, lines };
}

export const countText = (n, word) => (finite(n) ? n : 0) + ' ' + word;
