// Colour tools of the skin editor: pure functions from a design to a new design (palettes,
// harmonies, the seeded dice, global adjust, inversion, greys, gradient, colour lists, copy and
// swap), the image palette and the readability warnings.
import { CHANNELS, CHANNEL_KEYS, DEFAULT_COLORS, PART_KEYS, channelLabel, copySkinState, normalizeHex } from './skinCode.js';

const clamp = (x, a, b) => Math.max(a, Math.min(b, x));

export function hexToRgb(hex) {
  const h = normalizeHex(hex);
  if (!h) return [0, 0, 0];
  return [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
}

export function rgbToHex(r, g, b) {
  return '#' + [r, g, b].map((c) => clamp(Math.round(c), 0, 255).toString(16).padStart(2, '0')).join('');
}

export function rgbToHsl(r, g, b) {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return [0, 0, l];
  const s = clamp(d / (1 - Math.abs(2 * l - 1)), 0, 1);
  let h;
  if (max === r) h = 60 * (((g - b) / d) % 6);
  else if (max === g) h = 60 * ((b - r) / d + 2);
  else h = 60 * ((r - g) / d + 4);
  if (h < 0) h += 360;
  return [h, s, l];
}

export function hslToHex(h, s, l) {
  h = ((h % 360) + 360) % 360;
  s = clamp(s, 0, 1);
  l = clamp(l, 0, 1);
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - c / 2;
  let rgb;
  if (h < 60) rgb = [c, x, 0];
  else if (h < 120) rgb = [x, c, 0];
  else if (h < 180) rgb = [0, c, x];
  else if (h < 240) rgb = [0, x, c];
  else if (h < 300) rgb = [x, 0, c];
  else rgb = [c, 0, x];
  return rgbToHex((rgb[0] + m) * 255, (rgb[1] + m) * 255, (rgb[2] + m) * 255);
}

const hexToHsl = (hex) => rgbToHsl(...hexToRgb(hex));

export function luminance(hex) {
  const lin = (c) => {
    c = clamp(c / 255, 0, 1);
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const [r, g, b] = hexToRgb(hex);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function colourDistance(a, b) {
  const [r1, g1, b1] = hexToRgb(a);
  const [r2, g2, b2] = hexToRgb(b);
  return Math.hypot(r1 - r2, g1 - g2, b1 - b2);
}

export function mix(a, b, t) {
  t = clamp(t, 0, 1);
  const x = hexToRgb(a);
  const y = hexToRgb(b);
  return rgbToHex(x[0] + (y[0] - x[0]) * t, x[1] + (y[1] - x[1]) * t, x[2] + (y[2] - x[2]) * t);
}

export function adjustColour(hex, { hue = 0, sat = 0, light = 0, contrast = 0 }) {
  const [h, s, l] = hexToHsl(hex);
  let l2 = l + light / 100;
  if (contrast !== 0) l2 = 0.5 + (l2 - 0.5) * (1 + contrast / 100);
  const s2 = sat >= 0 ? s + (1 - s) * (sat / 100) : s * (1 + sat / 100);
  return hslToHex(h + hue, s2, l2);
}

/* ---------- tables ---------- */

export const HARMONIES = [
  { id: 'mono', label: 'Monocromática', offsets: [0, 0, 0] },
  { id: 'analogous', label: 'Análoga', offsets: [-30, 30, 15] },
  { id: 'complementary', label: 'Complementaria', offsets: [180, 180, 0] },
  { id: 'split', label: 'Complementaria dividida', offsets: [150, 210, 180] },
  { id: 'triad', label: 'Tríada', offsets: [120, 240, 120] },
  { id: 'tetrad', label: 'Tétrada', offsets: [90, 180, 270] },
];

export const ADJUST_SLIDERS = [
  { key: 'hue', label: 'Matiz', min: -180, max: 180, unit: '°' },
  { key: 'sat', label: 'Saturación', min: -100, max: 100, unit: '%' },
  { key: 'light', label: 'Luminosidad', min: -100, max: 100, unit: '%' },
  { key: 'contrast', label: 'Contraste', min: -100, max: 100, unit: '%' },
];

export const PALETTE_GROUPS = ['Naturales', 'Oscuros', 'Vistosos', 'Patrones'];
const PALETTE_ROWS = [
  ['selva', 'Selva', 'Naturales', '#4f7a3a #1d3b1b #6c8f45 #c9c78a #2a2415 #f2c230 #8c3b2a'],
  ['pantano', 'Pantano', 'Naturales', '#56603a #2c3320 #6f7448 #a9a373 #1d1f12 #d8c43a #6a4a2a'],
  ['desierto', 'Desierto', 'Naturales', '#c9a36a #7a5a34 #b58a4f #ead7aa #4a3420 #e0a020 #9a4a2a'],
  ['sabana', 'Sabana', 'Naturales', '#b88a4a #5c3d1c #a36f33 #e2c88a #3a2814 #f0b020 #7c3b1b'],
  ['bosque', 'Bosque', 'Naturales', '#6b5238 #2f2218 #7f6544 #bda883 #1b130c #e0b030 #7a3a24'],
  ['artico', 'Ártico', 'Naturales', '#dfe8ee #8aa0b0 #c4d3dc #f6fafc #4d6070 #4ab0e0 #5a8fb0'],
  ['oceano', 'Océano', 'Naturales', '#2f6f8f #143a52 #3f8aa8 #a9d3dc #0c2433 #3ae0d0 #1d5a7a'],
  ['volcanico', 'Volcánico', 'Naturales', '#3a2f2c #a03a1c #4d3a33 #7a5a4a #e0641c #ff8a1c #c84a14'],
  ['albino', 'Albino', 'Naturales', '#efe7df #d3c3b7 #e6d9cd #fbf6f1 #b9a99c #e0405a #d98a8a'],
  ['melanico', 'Melánico', 'Oscuros', '#1c1a1c #0b0a0b #272427 #3a3538 #050405 #e0c030 #401820'],
  ['ceniza', 'Ceniza', 'Oscuros', '#6f6b6a #3a3736 #85807e #b8b3b0 #1f1d1c #d0d0d0 #5a3a3a'],
  ['carmesi', 'Carmesí', 'Vistosos', '#a01c28 #4a0a10 #c0303c #e8a8a8 #1c0408 #ffd040 #ff4a30'],
  ['esmeralda', 'Esmeralda', 'Vistosos', '#1f8a5a #0c3a26 #2fa874 #a8e0c4 #08241a #f0e030 #e04a8a'],
  ['zafiro', 'Zafiro', 'Vistosos', '#2a4aa8 #101e50 #3d62c8 #a8bce8 #080f2c #40e0ff #e0a020'],
  ['amatista', 'Amatista', 'Vistosos', '#7a3aa8 #2c0f48 #9552c8 #d6b8ea #160828 #ffe040 #e0408a'],
  ['oro', 'Oro viejo', 'Vistosos', '#c8a02a #6a4a0c #dcb84a #f4e4a8 #3a2806 #ff5a20 #a02a14'],
  ['tigre', 'Tigre', 'Patrones', '#d98a2a #1c1208 #e8a548 #f8e8c8 #0c0804 #a0d030 #c04a14'],
  ['cebra', 'Cebra', 'Patrones', '#e8e8e8 #111111 #cfcfcf #f8f8f8 #000000 #303030 #707070'],
  ['camuflaje', 'Camuflaje', 'Patrones', '#5a6b3a #2b3320 #756a3c #9aa070 #1a1d10 #c8c040 #4a3a24'],
  ['crepusculo', 'Crepúsculo', 'Vistosos', '#7a3a6a #2a1230 #d86a5a #f6b58a #180a1c #ffe060 #ff7a4a'],
  ['neon', 'Neón', 'Vistosos', '#1af0c8 #0a2f3a #a020f0 #f0f0ff #101030 #ff30a0 #f0f020'],
  ['hueso', 'Hueso', 'Oscuros', '#d8cfb8 #6a604c #c4b99c #eee8d6 #3a3426 #c03020 #8a4a3a'],
];
export const PALETTES = PALETTE_ROWS.map(([id, name, group, list]) => {
  const colours = list.split(' ');
  const channels = { ...DEFAULT_COLORS };
  CHANNEL_KEYS.slice(0, 7).forEach((k, i) => (channels[k] = colours[i]));
  return { id, name, group, channels };
});

/* ---------- eligibility ---------- */

function eligible(key, locked, includeParts) {
  if (locked?.includes(key)) return false;
  return includeParts || !PART_KEYS.includes(key);
}

function mapEligible(state, locked, includeParts, fn) {
  const next = copySkinState(state);
  for (const key of CHANNEL_KEYS) {
    if (eligible(key, locked, includeParts)) next.channels[key] = fn(next.channels[key], key);
  }
  return next;
}

/* ---------- tools ---------- */

export function applyPalette(state, colours, locked = [], includeParts = false) {
  const next = copySkinState(state);
  for (const key of CHANNEL_KEYS) {
    if (!eligible(key, locked, includeParts) || !Object.hasOwn(colours ?? {}, key)) continue;
    const colour = normalizeHex(colours[key]);
    if (colour) next.channels[key] = colour;
  }
  return next;
}

export function harmonyPalette(base, type, includeParts = false) {
  const [h, s, l] = hexToHsl(base);
  const [d, h2, v] = (HARMONIES.find((x) => x.id === type) ?? HARMONIES[1]).offsets;
  const out = { ...DEFAULT_COLORS };
  out.body = normalizeHex(base) ?? '#000000';
  out.markings = hslToHex(h + d, clamp(0.9 * s + 0.05, 0, 1), clamp(0.45 * l, 0.06, 0.4));
  out.flank = hslToHex(h + 0.5 * d, clamp(0.9 * s, 0, 1), clamp(0.85 * l, 0.1, 0.7));
  out.underbelly = hslToHex(h, clamp(0.45 * s, 0, 1), clamp(l + 0.22, 0.45, 0.88));
  out.detail1 = hslToHex(h + h2, clamp(0.8 * s, 0, 1), clamp(0.35 * l, 0.05, 0.3));
  out.eyes = hslToHex(h + v + 40, 0.95, 0.55);
  out.maleDisplay = hslToHex(h + 0.8 * h2, clamp(s + 0.15, 0.4, 1), clamp(0.7 * l, 0.2, 0.55));
  if (includeParts) {
    out.teeth = hslToHex(h, 0.18, 0.86);
    out.mouth = hslToHex(h + d, clamp(0.5 * s, 0.2, 0.6), 0.32);
    out.claws = hslToHex(h, clamp(0.3 * s, 0, 0.4), 0.16);
  }
  return out;
}

// The published mulberry32 generator; every seed, 0 included, gives a fixed sequence.
export function mulberry32(seed) {
  let x = seed >>> 0;
  return function draw() {
    x = (x + 0x6d2b79f5) >>> 0;
    let t = x;
    t = Math.imul(t ^ (t >>> 15), t | 1) >>> 0;
    t = (t ^ (t + (Math.imul(t ^ (t >>> 7), t | 61) >>> 0))) >>> 0;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const NATURAL_HUES = [20, 35, 50, 80, 110, 160, 200, 12];
const DICE_HARMONIES = ['analogous', 'complementary', 'split', 'mono', 'triad'];

export function randomizeSkin(state, mode, locked = [], includeParts = false, random = Math.random) {
  if (mode === 'drift') {
    return mapEligible(state, locked, includeParts, (hex) => {
      const a = random();
      const b = random();
      const c = random();
      return adjustColour(hex, { hue: (a - 0.5) * 40, sat: (b - 0.5) * 30, light: (c - 0.5) * 20 });
    });
  }
  const wild = mode === 'wild';
  let hue;
  if (wild) hue = random() * 360;
  else {
    hue = NATURAL_HUES[Math.floor(random() * 8)];
    hue += (random() - 0.5) * 16;
  }
  const sat = wild ? 0.55 + random() * 0.45 : 0.18 + random() * 0.35;
  const light = wild ? 0.35 + random() * 0.3 : 0.28 + random() * 0.3;
  const type = DICE_HARMONIES[Math.floor(random() * 5)];
  const palette = harmonyPalette(hslToHex(hue, sat, light), type, includeParts);
  if (!wild) {
    const eh = 40 + random() * 30;
    const el = 0.5 + random() * 0.1;
    palette.eyes = hslToHex(eh, 0.9, el);
  }
  return mapEligible(state, locked, includeParts, (_hex, key) => palette[key]);
}

// The seed field's rule: a decimal number (as in skin codes), rounded down; else none, and the
// caller rolls a random seed. An empty field must roll a random seed, not 0.
export function seedFromText(text) {
  const t = String(text ?? '').trim();
  return /^-?\d+(\.\d+)?$/.test(t) ? Math.floor(Number(t)) : null;
}

export function adjustAll(state, adjust, locked = [], includeParts = false) {
  return mapEligible(state, locked, includeParts, (hex) => adjustColour(hex, adjust));
}

export function invertColours(state, locked = [], includeParts = false) {
  return mapEligible(state, locked, includeParts, (hex) => {
    const [r, g, b] = hexToRgb(hex);
    return rgbToHex(255 - r, 255 - g, 255 - b);
  });
}

export function greyColours(state, locked = [], includeParts = false) {
  return mapEligible(state, locked, includeParts, (hex) => hslToHex(0, 0, hexToHsl(hex)[2]));
}

export function gradientSkin(state, start, end, locked = []) {
  const keys = ['body', 'flank', 'underbelly', 'markings', 'detail1'].filter((k) => !locked?.includes(k));
  const next = copySkinState(state);
  keys.forEach((k, i) => (next.channels[k] = mix(start, end, keys.length === 1 ? 0 : i / (keys.length - 1))));
  return next;
}

export function applyColourList(list, state, locked = []) {
  const next = copySkinState(state);
  (list ?? []).slice(0, 10).forEach((value, i) => {
    const key = CHANNEL_KEYS[i];
    const colour = normalizeHex(value);
    if (!locked?.includes(key) && colour) next.channels[key] = colour;
  });
  return next;
}

export function copyChannel(state, from, to) {
  const next = copySkinState(state);
  next.channels[to] = next.channels[from];
  return next;
}

export function swapChannels(state, a, b) {
  const next = copySkinState(state);
  [next.channels[a], next.channels[b]] = [next.channels[b], next.channels[a]];
  return next;
}

// Dominant colours of RGBA pixels already drawn at most 128 pixels on their longer side.
export function extractPalette(pixels, max = 10) {
  const n = Math.floor(pixels.length / 4);
  const step = Math.max(1, Math.floor(n / 20000));
  const buckets = new Map();
  for (let i = 0; i < n; i += step) {
    const o = i * 4;
    if (pixels[o + 3] < 128) continue;
    const r = pixels[o];
    const g = pixels[o + 1];
    const b = pixels[o + 2];
    const key = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    let bucket = buckets.get(key);
    if (!bucket) buckets.set(key, (bucket = { count: 0, r: 0, g: 0, b: 0 }));
    bucket.count++;
    bucket.r += r;
    bucket.g += g;
    bucket.b += b;
  }
  // Map keeps first-seen order and sort is stable, so equal counts keep that order.
  const ordered = [...buckets.values()].sort((a, b) => b.count - a.count);
  const kept = [];
  for (const b of ordered) {
    const colour = rgbToHex(b.r / b.count, b.g / b.count, b.b / b.count);
    if (kept.every((k) => colourDistance(k, colour) >= 38)) kept.push(colour);
    if (kept.length >= max) break;
  }
  return kept;
}

// Size to draw an image at so that its longer side is at most `limit` (never enlarged).
export function reducedSize(width, height, limit) {
  const scale = Math.min(1, limit / Math.max(width, height, 1));
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

export function readabilityWarnings(state) {
  const colour = (k) => normalizeHex(state?.channels?.[k]) ?? DEFAULT_COLORS[k];
  const out = [];
  for (const c of CHANNELS) {
    const [r, g, b] = hexToRgb(colour(c.key));
    if (c.key !== 'detail1' && r < 8 && g < 8 && b < 8) {
      out.push({ id: 'black-' + c.key, level: 'info', channels: [c.key], message: `${c.label} es casi negro: el motor lo trata como 0.01 y se pierde el detalle.` });
    }
    if (c.key !== 'teeth' && c.key !== 'eyes' && r > 248 && g > 248 && b > 248) {
      out.push({ id: 'white-' + c.key, level: 'info', channels: [c.key], message: `${c.label} es casi blanco puro: puede verse quemado con la luz del juego.` });
    }
  }
  if (colourDistance(colour('body'), colour('markings')) < 40) {
    out.push({ id: 'body-markings', level: 'warn', channels: ['body', 'markings'], message: 'Cuerpo y marcas son casi iguales: el patrón no se va a notar.' });
  }
  if (colourDistance(colour('body'), colour('underbelly')) < 25) {
    out.push({ id: 'body-belly', level: 'info', channels: ['body', 'underbelly'], message: 'Vientre casi igual al cuerpo: se pierde el contraste de abajo.' });
  }
  if (luminance(colour('eyes')) < 0.015) {
    out.push({ id: 'eyes-dark', level: 'warn', channels: ['eyes'], message: 'Ojos muy oscuros: casi no se verán.' });
  }
  if (colourDistance(colour('teeth'), colour('mouth')) < 30) {
    out.push({ id: 'teeth-mouth', level: 'info', channels: ['teeth', 'mouth'], message: 'Dientes y boca casi iguales: la dentadura no resalta.' });
  }
  const skin = ['body', 'markings', 'flank', 'underbelly', 'detail1'];
  const lums = skin.map((k) => luminance(colour(k)));
  if (Math.max(...lums) - Math.min(...lums) < 0.05) {
    out.push({ id: 'flat', level: 'warn', channels: skin, message: 'Toda la piel tiene casi el mismo brillo: se verá plana.' });
  }
  return out;
}

export { channelLabel };
