// What the clan-war panel shows, without the page: settings with their clamps, the dismissal
// memory, the visible zones, one card's texts and the panel's placement in its 400x300 box.
import { clanLabel, countdownText } from '../lib/territory.js';

export const BOX = Object.freeze({ width: 400, height: 300 });
export const MAX_CARDS = 50;
export const DISMISS_KEY_PREFIX = 'thevorn-overlay:war-panel-dismissed:';

function clamped(value, min, max, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;
}

export function panelSettings(clock) {
  const c = clock && typeof clock === 'object' ? clock : {};
  const pos = c.pos;
  return {
    header: c.header === true,
    notifications: c.notifications && typeof c.notifications === 'object' ? c.notifications : {},
    width: clamped(c.width_px, 180, 390, 250),
    height: clamped(c.height_px, 100, 290, 160),
    fontSize: clamped(c.font_size_px, 7, 16, 9),
    opacity: clamped(c.opacity, 0.1, 1, 0.55),
    pos: pos && Number.isFinite(pos.x) && Number.isFinite(pos.y) && pos.x >= 0 && pos.y >= 0 ? { x: pos.x, y: pos.y } : null,
  };
}

export function kindOn(settings, kind) {
  const n = settings.notifications;
  return n.enabled !== false && n[kind] !== false;
}

/* ---------- dismissal memory, per clan ---------- */

export const emptyMemory = () => ({ dismissed: false, entryWindows: {}, attacks: {} });

function finiteEntries(object) {
  const out = {};
  if (object && typeof object === 'object') {
    for (const [k, v] of Object.entries(object)) if (typeof v === 'number' && Number.isFinite(v)) out[k] = v;
  }
  return out;
}

export function loadMemory(storage, clanId) {
  try {
    const text = storage.getItem(DISMISS_KEY_PREFIX + encodeURIComponent(clanId));
    if (text == null) return emptyMemory();
    const value = JSON.parse(text);
    if (!value || typeof value !== 'object' || typeof value.dismissed !== 'boolean' || !value.entryWindows || typeof value.entryWindows !== 'object') {
      throw new Error('Invalid saved panel dismissal');
    }
    return { dismissed: value.dismissed, entryWindows: finiteEntries(value.entryWindows), attacks: finiteEntries(value.attacks) };
  } catch (e) {
    console.error('Could not read the saved clan-war panel visibility:', e);
    return emptyMemory();
  }
}

export function saveMemory(storage, clanId, memory) {
  try {
    storage.setItem(DISMISS_KEY_PREFIX + encodeURIComponent(clanId), JSON.stringify(memory));
  } catch (e) {
    console.error('Could not save the clan-war panel visibility:', e);
  }
}

const zonesOf = (status) => (Array.isArray(status?.territories) ? status.territories.filter((z) => z && typeof z === 'object') : []);

// The memory at the moment the user hides the panel.
export function dismissalOf(status) {
  const memory = { dismissed: true, entryWindows: {}, attacks: {} };
  for (const z of zonesOf(status)) {
    if (z.phase === 'entry_window' && z.until != null) memory.entryWindows[z.id] = z.until;
    if (z.underAttack === true && z.attackStartedAt != null) memory.attacks[z.id] = z.attackStartedAt;
  }
  return memory;
}

// True when a new entry window or a new attack should bring a hidden panel back.
export function shouldRearm(memory, status, settings) {
  if (!memory.dismissed) return false;
  return zonesOf(status).some(
    (z) =>
      (kindOn(settings, 'entry_window') && z.phase === 'entry_window' && z.until != null && memory.entryWindows[z.id] !== z.until) ||
      (kindOn(settings, 'under_attack') && z.underAttack === true && z.attackStartedAt != null && memory.attacks[z.id] !== z.attackStartedAt),
  );
}

/* ---------- zones and cards ---------- */

const members = (v) => (Number.isFinite(v) ? v : 0);

export function visibleZones(status, settings, now) {
  if (!status || status.enabled !== true || !status.clanId) return [];
  return zonesOf(status)
    .filter(
      (z) =>
        (z.phase === 'holding' && members(z.members) > 0) ||
        (z.phase === 'entry_window' && kindOn(settings, 'entry_window')) ||
        (z.phase === 'pvp_locked' && kindOn(settings, 'pvp_locked')) ||
        (z.phase === 'cooldown' && kindOn(settings, 'cooldown') && z.until != null && Number(z.until) > now) ||
        (z.underAttack === true && kindOn(settings, 'under_attack')),
    )
    .slice(0, MAX_CARDS);
}

const STATES = {
  entry_window: { style: 'entry', label: 'VENTANA DE ENTRADA', detail: (z, now) => `Cierra en ${countdownText(z.until, now)}` },
  pvp_locked: { style: 'locked', label: 'PVP ACTIVO · BLOQUEADO', detail: () => 'No pueden entrar más miembros' },
  cooldown: { style: 'cooldown', label: 'TERRITORIO EN ESPERA', detail: (z, now) => `Disponible en ${countdownText(z.until, now)}` },
  under_attack: { style: 'under-attack', label: 'TERRITORIO BAJO ATAQUE', detail: () => 'Un clan rival entro en la zona' },
};
const HOLDING = { style: 'holding', label: 'CLAN EN TERRITORIO', detail: () => 'Sin rival · sin temporizador' };

const SPECIES_SHORT = {
  stegosaurus: 'Stego',
  tyrannosaurus: 'Tyrannosaur',
  triceratops: 'Trike',
  diabloceratops: 'Diablo',
  deinosuchus: 'Deino',
  pachycephalosaurus: 'Pachy',
  dilophosaurus: 'Dilo',
  gallimimus: 'Galli',
  austroraptor: 'Austro',
  herrerasaurus: 'Herrera',
  hypsilophodon: 'Hypsi',
  beipiaosaurus: 'Beipi',
};

export function speciesShortName(key) {
  const k = String(key ?? '');
  return SPECIES_SHORT[k] ?? k.charAt(0).toUpperCase() + k.slice(1);
}

const plural = (n, one, many) => (n === 1 ? one : many);

// The texts of one card; every platform text stays text (the view never parses markup).
export function cardModel(zone, settings, now) {
  const state = STATES[zone.phase] ?? HOLDING;
  const n = members(zone.members);
  const card = {
    style: state.style,
    name: String(zone.name ?? ''),
    members: `${n} ${plural(n, 'MIEMBRO', 'MIEMBROS')}`,
    control: zone.owner ? `CONTROLADO POR ${clanLabel(zone.owner)}` : 'TERRITORIO SIN DUEÑO',
    label: state.label,
    detail: state.detail(zone, now),
    attack: null,
    capture: null,
    species: [],
  };
  if (zone.underAttack === true && kindOn(settings, 'under_attack')) {
    const rivals = (Array.isArray(zone.attackers) ? zone.attackers : []).reduce((sum, a) => sum + members(a?.members), 0);
    card.attack = `⚠ RIVAL EN LA ZONA · ${rivals} ${plural(rivals, 'MIEMBRO', 'MIEMBROS')}`;
  }
  if (zone.capturing && kindOn(settings, 'capture')) {
    const pct = Number.isFinite(zone.capturing.pct) ? Math.round(Math.min(100, Math.max(0, zone.capturing.pct))) : null;
    card.capture = { clan: clanLabel(zone.capturing), pct };
  }
  for (const s of Array.isArray(zone.species) ? zone.species : []) {
    const count = members(s?.count);
    const text =
      s?.cap == null
        ? `${count} dentro`
        : `${count}/${s.cap} · ${members(s.remaining)} ${plural(members(s.remaining), 'espacio', 'espacios')}`;
    card.species.push({ name: speciesShortName(s?.key), text });
  }
  return card;
}

/* ---------- placement ---------- */

export function clampPos(x, y, settings) {
  return {
    x: Math.min(BOX.width - settings.width - 4, Math.max(4, x)),
    y: Math.min(BOX.height - settings.height - 4, Math.max(4, y)),
  };
}

export function panelPlacement(settings, sideLeft, innerWidth) {
  const scale = Math.max(0.1, innerWidth / BOX.width);
  const pos = settings.pos ? clampPos(settings.pos.x, settings.pos.y, settings) : { x: sideLeft ? 4 : BOX.width - settings.width - 4, y: 4 };
  const listMax = Math.max(40, settings.height - (settings.header ? 38 : 8));
  return { scale, ...pos, listMax };
}

export function syncText(at) {
  if (at == null) return '';
  const d = new Date(typeof at === 'number' ? at : String(at));
  if (Number.isNaN(d.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  return `SYNC ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
