// What the minimap reads from the settings tree, each value checked: colours must pass the colour
// check, numbers must be finite and are clamped; anything else falls back.
import { colorOr, isFiniteNumber } from '../lib/prime.js';
import { languageOf } from './texts.js';

export const SIZE_MIN = 180;
export const SIZE_MAX = 600;

export const POI_COLORS = Object.freeze({
  water: '#4aa8d8',
  saltlick: '#d9a441',
  mudwallow: '#9c7b4f',
  gastrolith: '#b8b8b0',
  sanctuary: '#a855f7',
  migration: '#72d653',
  food: '#e2664a',
  animal: '#d66ba0',
  chaos: '#c084fc',
});
export const OTHER_POI_COLOR = '#e8a33d';
const CREATURE_COLOR = '#d5a858';

// A finite number clamped into lo..hi; anything else gives the fallback.
export function numberIn(value, lo, hi, fallback) {
  if (!isFiniteNumber(value)) return fallback;
  return Math.min(hi, Math.max(lo, value));
}

// The same for a size, except that an emptied size (null) reads as its lower bound.
export function sizeIn(value, lo, hi, fallback) {
  if (value === null) return lo;
  if (!isFiniteNumber(value)) return fallback;
  return Math.min(hi, Math.max(lo, value));
}

const positiveOr = (value, fallback) => (isFiniteNumber(value) && value > 0 ? value : fallback);
const objectOr = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : {});

// "1920x1080" from the game's client rectangle [x, y, w, h].
export const profileKey = (rect) => `${rect[2]}x${rect[3]}`;

export function isValidProfile(p) {
  return (
    p != null &&
    isFiniteNumber(p.leftPct) &&
    p.leftPct >= 0 &&
    p.leftPct <= 1 &&
    isFiniteNumber(p.topPct) &&
    p.topPct >= 0 &&
    p.topPct <= 1 &&
    isFiniteNumber(p.sizePx) &&
    p.sizePx >= SIZE_MIN &&
    p.sizePx <= SIZE_MAX
  );
}

// The stored layout for the game's current resolution, or null.
export function profileFor(tree, rect) {
  if (!rect) return null;
  const p = objectOr(tree?.minimap?.profiles)[profileKey(rect)];
  return isValidProfile(p) ? { leftPct: p.leftPct, topPct: p.topPct, sizePx: p.sizePx, anchored: p.anchored === true } : null;
}

export function readSettings(tree) {
  const m = objectOr(tree?.minimap);
  const layers = objectOr(tree?.layers);
  const alerts = objectOr(tree?.alerts);
  const corvanth = objectOr(tree?.corvanth);
  const vornpilot = objectOr(tree?.vornpilot);
  const map = objectOr(tree?.map);
  return {
    sizePx: positiveOr(m.size_px, 260),
    radiusM: positiveOr(m.radius_m, 600),
    rotationMode: m.rotation_mode === 'heading' ? 'heading' : 'north',
    opacity: numberIn(m.opacity, 0, 1, 0.85),
    showTrail: m.show_trail !== false,
    showWaypoints: m.show_waypoints !== false,
    playerColor: colorOr(m.player_color, '#ffe600'),
    arrowColor: colorOr(m.arrow_color, '#ffe600'),
    poiSizePx: sizeIn(m.poi_size_px, 1, 8, 3.5),
    creatureSizePx: sizeIn(m.creature_size_px, 10, 30, 18),
    creatureColor: colorOr(m.creature_color, CREATURE_COLOR),
    waypointSizePx: sizeIn(m.waypoint_size_px, 2, 10, 4),
    waypointColor: colorOr(m.waypoint_color, '#e8a33d'),
    friendSizePx: sizeIn(m.friend_size_px, 3, 12, 6),
    trailColor: colorOr(m.trail_color, '#ffcc55'),
    poiColors: objectOr(m.poi_colors),
    clickToExpand: m.click_to_expand === true,
    dragEnabled: m.click_through === false,
    clickThroughOff: m.click_through === false,
    layerShown: (key) => layers[key] !== false,
    basemap: typeof map.basemap === 'string' && map.basemap !== '' ? map.basemap : 'kestrow',
    nearbyAlert: alerts.nearby_creature === true,
    nearbyRadiusM: numberIn(alerts.nearby_radius_m, 100, 1000, 250),
    corvanthPanel: corvanth.dino_enabled !== false && corvanth.show_overlay_panel !== false,
    corvanthQuests: corvanth.dino_enabled !== false && corvanth.show_quests_panel !== false,
    vornpilotPanel: vornpilot.enabled === true && vornpilot.show_overlay_panel !== false,
    vornpilotQuests: vornpilot.enabled === true && vornpilot.show_quests_panel !== false,
    language: languageOf(tree),
  };
}

// The colour a point of layer `key` is drawn in.
export function poiColor(key, settings) {
  if (key === 'animal') return settings.creatureColor;
  return colorOr(settings.poiColors[key], POI_COLORS[key] ?? OTHER_POI_COLOR);
}

// Drawable POIs: the point layers, then the chaos portals, without hidden layers.
export function buildPois(layers, portals, settings, cap = 20000) {
  const out = [];
  for (const layer of Array.isArray(layers) ? layers : []) {
    if (layer?.kind !== 'point' || typeof layer.key !== 'string' || !settings.layerShown(layer.key)) continue;
    const color = poiColor(layer.key, settings);
    for (const item of Array.isArray(layer.items) ? layer.items : []) {
      if (out.length >= cap) return out;
      if (!isFiniteNumber(item?.px) || !isFiniteNumber(item?.py) || !isFiniteNumber(item?.xCm) || !isFiniteNumber(item?.yCm)) continue;
      out.push({ xCm: item.xCm, yCm: item.yCm, px: item.px, py: item.py, color, layerKey: layer.key });
    }
  }
  if (settings.layerShown('chaos')) {
    const color = poiColor('chaos', settings);
    for (const p of Array.isArray(portals) ? portals : []) {
      if (out.length >= cap) break;
      if (!isFiniteNumber(p?.px) || !isFiniteNumber(p?.py) || !isFiniteNumber(p?.lat) || !isFiniteNumber(p?.long)) continue;
      out.push({ xCm: p.lat, yCm: p.long, px: p.px, py: p.py, color, layerKey: 'chaos', label: String(p.name ?? '') });
    }
  }
  return out;
}

// The data set's time: the first finite `updatedAtMs` of any layer.
export function datasetTime(layers) {
  for (const layer of Array.isArray(layers) ? layers : []) {
    if (isFiniteNumber(layer?.updatedAtMs)) return layer.updatedAtMs;
  }
  return null;
}

// Heights of the dinosaur and quest panels.
export function panelHeights(settings, onServer, dino, prime) {
  const dinoShown = (onServer && settings.corvanthPanel) || settings.vornpilotPanel;
  const questsShown = (onServer && settings.corvanthQuests) || settings.vornpilotQuests;
  const panelH = dinoShown ? 108 + (dino?.stamina ? 16 : 0) : 0;
  const questsH = questsShown && prime ? 18 + prime.missing.length * 14 + 8 : 0;
  return { panelH, questsH };
}

const meter = (m) => ({
  current: isFiniteNumber(m?.current) ? m.current : null,
  max: isFiniteNumber(m?.max) ? m.max : null,
});
const finiteOr = (v) => (isFiniteNumber(v) ? v : null);

// The stats the dinosaur panel shows, from the `player` of a dinosaur update.
export function dinoFromPlayer(player) {
  return {
    hp: meter(player.health),
    hunger: meter(player.hunger),
    thirst: meter(player.thirst),
    stamina: player.stamina ? meter(player.stamina) : null,
    growthPct: finiteOr(player.growthPct),
    weightKg: finiteOr(player.weightKg),
    biteForce: finiteOr(player.biteForce),
    sprintKmh: finiteOr(player.sprintKmh),
    bloodLoss: finiteOr(player.bloodLoss),
    fracture: finiteOr(player.fracture),
  };
}

const MAX_MISSING = 12;
export function primeFromPlayer(player) {
  const p = player?.primeStatus;
  if (!p || typeof p !== 'object') return null;
  const missing = Array.isArray(p.missing) ? p.missing.filter((k) => typeof k === 'string').slice(0, MAX_MISSING) : [];
  return { state: typeof p.state === 'string' ? p.state : 'pending', missing };
}
