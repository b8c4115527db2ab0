// The HUD's values and layout: percentages from the live-dinosaur snapshot, the nutrient rule,
// and the checked settings the page draws with. Settings come from hand edits and other windows,
// so every colour, size and position is checked before it is drawn.
import { colourOr } from '../lib/colour.js';

export const BOX = { width: 300, height: 240 };

export const VALUES = [
  { key: 'stamina', letter: 'E', x: 192, y: 171, color: '#a3e635', sample: 100 },
  { key: 'thirst', letter: 'A', x: 255, y: 155, color: '#3b82f6', sample: 64 },
  { key: 'hunger', letter: 'C', x: 232, y: 112, color: '#ef4444', sample: 82 },
  { key: 'lipid', letter: 'L', x: 272, y: 107, color: '#22d3ee', sample: 30 },
  { key: 'protein', letter: 'P', x: 257, y: 76, color: '#fb923c', sample: 55 },
  { key: 'carb', letter: 'Cb', x: 286, y: 74, color: '#a855f7', sample: 47 },
];

const NUTRIENTS = new Set(['protein', 'carb', 'lipid']);
const BLINK_AT = 15;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export function emptyValues() {
  return Object.fromEntries(VALUES.map((v) => [v.key, null]));
}

function fraction(v) {
  return finite(v) ? Math.round(clamp(v, 0, 1) * 100) : null;
}

// maxima: the running maxima of the nutrients, updated in place.
export function nutrientPercent(key, value, maximum, maxHunger, maxima) {
  if (!finite(value)) return null;
  let divisor;
  if (finite(maxHunger) && maxHunger > 0) divisor = maxHunger;
  else if (finite(maximum) && maximum > 0) divisor = maximum;
  else {
    if (!finite(maxima[key]) || value > maxima[key]) maxima[key] = value;
    divisor = maxima[key];
  }
  return divisor > 0 ? Math.round(clamp((value / divisor) * 100, 0, 100)) : 0;
}

// The values of a `corvanth_dino_state` answer; clears the maxima when there is no live dinosaur.
export function valuesFrom(state, maxima) {
  const live = state?.live;
  const dino = live?.dinosaur;
  if (!live || live.inGame !== true || live.hasLiveDino !== true || !dino || typeof dino !== 'object') {
    for (const k of Object.keys(maxima)) delete maxima[k];
    return emptyValues();
  }
  const n = dino.nutrients ?? {};
  return {
    stamina: fraction(dino.stamina),
    thirst: fraction(dino.thirst),
    hunger: fraction(dino.hunger),
    lipid: nutrientPercent('lipid', n.lipidValue, n.maxLipidValue, dino.maxHunger, maxima),
    protein: nutrientPercent('protein', n.proteinValue, n.maxProteinValue, dino.maxHunger, maxima),
    carb: nutrientPercent('carb', n.carbValue, n.maxCarbValue, dino.maxHunger, maxima),
  };
}

export function scaleFor(windowWidth) {
  return Math.max(0.1, (finite(windowWidth) ? windowWidth : BOX.width) / BOX.width);
}

// A position in box units, clamped to the box; null when not two finite numbers.
export function boxPosition(pos) {
  if (!pos || !finite(pos.x) || !finite(pos.y)) return null;
  return { x: clamp(pos.x, 0, BOX.width), y: clamp(pos.y, 0, BOX.height) };
}

// The pointer's place in box units, to the nearest whole unit.
export function dragPosition(offsetX, offsetY, scale) {
  return {
    x: Math.round(clamp(offsetX / scale, 0, BOX.width)),
    y: Math.round(clamp(offsetY / scale, 0, BOX.height)),
  };
}

export function textSize(hud) {
  const size = finite(hud?.size) ? clamp(hud.size, 0.7, 1.8) : 1;
  return 14 * size;
}

// What to draw: one entry per shown value.
export function layout(hud, values, editing) {
  const h = hud && typeof hud === 'object' ? hud : {};
  const out = [];
  for (const v of VALUES) {
    if (NUTRIENTS.has(v.key) && h.nutrients_enabled !== true) continue;
    if (h.show?.[v.key] === false) continue;
    const current = values[v.key];
    if (!editing && current === null) continue;
    const percent = current ?? v.sample;
    out.push({
      key: v.key,
      pos: boxPosition(h.pos?.[v.key]) ?? { x: v.x, y: v.y },
      color: colourOr(h.colors?.[v.key], v.color),
      text: editing ? `${v.letter} ${percent}%` : `${percent}%`,
      blink: !editing && h.alert_low !== false && percent <= BLINK_AT,
    });
  }
  return out;
}
