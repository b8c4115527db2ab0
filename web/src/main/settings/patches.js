// Pure parts of the settings tab: reading a key of the tree, the patch each control sends, the
// resets and the minimap size shown for the current game resolution.

// The value at a dotted key, or undefined.
export function valueAt(tree, key) {
  let node = tree;
  for (const part of key.split('.')) {
    if (node === null || typeof node !== 'object') return undefined;
    node = node[part];
  }
  return node;
}

// The value at a dotted key, else the control's page default (undefined means none).
export function shown(tree, key, fallback) {
  const value = valueAt(tree, key);
  return value === undefined || value === null ? fallback : value;
}

// A patch that holds only one key, nested by section: patchFor('hud.show.thirst', false) gives
// {hud: {show: {thirst: false}}}.
export function patchFor(key, value) {
  return key
    .split('.')
    .reverse()
    .reduce((inner, part) => ({ [part]: inner }), value);
}

function merge(a, b) {
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) {
    out[k] = v && typeof v === 'object' && !Array.isArray(v) && out[k] && typeof out[k] === 'object' ? merge(out[k], v) : v;
  }
  return out;
}

// Keys that change together with another one.
const COMPANIONS = {
  // The tracking service's quests panel follows the platform's.
  'corvanth.show_quests_panel': (value) => patchFor('vornpilot.show_quests_panel', value),
  // A new width puts the war panel back in its default place.
  'clock.width_px': () => patchFor('clock.pos', { x: -1, y: -1 }),
};

// The patch a control sends for a new value. `scale` divides a slider shown in other units
// (the war panel's opacity slider is in percent, the key a fraction).
export function controlPatch(control, value) {
  const stored = control.scale ? value / control.scale : value;
  let patch = patchFor(control.key, stored);
  const companion = COMPANIONS[control.key];
  if (companion) patch = merge(patch, companion(stored));
  return patch;
}

/* ---------- defaults and resets ---------- */

export const HUD_VALUES = [
  { key: 'stamina', name: ['Estamina (E)', 'Stamina (E)'], color: '#a3e635', pos: { x: 192, y: 171 } },
  { key: 'thirst', name: ['Agua (A)', 'Water (A)'], color: '#3b82f6', pos: { x: 255, y: 155 } },
  { key: 'hunger', name: ['Comida / hambre (C)', 'Food / hunger (C)'], color: '#ef4444', pos: { x: 232, y: 112 } },
  { key: 'lipid', name: ['Lípidos (L)', 'Lipids (L)'], color: '#22d3ee', pos: { x: 272, y: 107 } },
  { key: 'protein', name: ['Proteína (P)', 'Protein (P)'], color: '#fb923c', pos: { x: 257, y: 76 } },
  { key: 'carb', name: ['Carbohidratos (Cb)', 'Carbs (Cb)'], color: '#a855f7', pos: { x: 286, y: 74 } },
];

export const FEED_CATEGORIES = [
  { key: 'economy', name: ['Monedas', 'Coins'], color: '#4ade80' },
  { key: 'quest', name: ['Misiones', 'Quests'], color: '#60a5fa' },
  { key: 'clan', name: ['Clan', 'Clan'], color: '#fb923c' },
  { key: 'territory', name: ['Territorios', 'Territories'], color: '#2dd4bf' },
  { key: 'combat', name: ['Combate', 'Combat'], color: '#f87171' },
  { key: 'event', name: ['Eventos y sorteos', 'Events & giveaways'], color: '#c084fc' },
  { key: 'server', name: ['Servidor', 'Server'], color: '#9ca3af' },
  { key: 'dino', name: ['Dinosaurio (crecimiento, mutaciones, Prime)', 'Dinosaur (growth, mutations, Prime)'], color: '#facc15' },
];

export const CLOCK_NOTIFICATIONS = ['entry_window', 'under_attack', 'pvp_locked', 'cooldown', 'capture'];

export function hudReset() {
  return {
    hud: {
      pos: Object.fromEntries(HUD_VALUES.map((v) => [v.key, { ...v.pos }])),
      colors: Object.fromEntries(HUD_VALUES.map((v) => [v.key, v.color])),
      size: 1,
    },
  };
}

export function clockReset() {
  return {
    clock: {
      pos: { x: -1, y: -1 },
      width_px: 250,
      height_px: 160,
      font_size_px: 9,
      opacity: 0.55,
      header: false,
      notifications: Object.fromEntries(['enabled', ...CLOCK_NOTIFICATIONS].map((k) => [k, true])),
    },
  };
}

export function feedColoursReset() {
  return { feed: { colors: Object.fromEntries(FEED_CATEGORIES.map((c) => [c.key, c.color])) } };
}

/* ---------- minimap size per game resolution ---------- */

// "1920x1080" from the game's client rectangle [x, y, width, height], or null.
export function resolutionText(rect) {
  if (!Array.isArray(rect) || rect.length < 4) return null;
  const [, , w, h] = rect;
  if (!Number.isFinite(w) || !Number.isFinite(h)) return null;
  return `${w}x${h}`;
}

// The size the size slider shows: the profile stored for the resolution when it holds a size in
// the slider's range, else `minimap.size_px`.
export function shownMinimapSize(tree, resolution, fallback = undefined) {
  const profile = resolution ? valueAt(tree, 'minimap.profiles')?.[resolution] : undefined;
  const size = profile?.sizePx;
  if (typeof size === 'number' && Number.isFinite(size) && size >= 180 && size <= 600) return size;
  return shown(tree, 'minimap.size_px', fallback);
}
