// The skin design record and its exchange form, the skin code: "XKQ-SKIN/1." + base64url of a
// compact JSON envelope + "." + FNV-1a check value. Codes travel between users, so every byte of
// the format is fixed; the parser never throws and answers the base design on any failure.
import { SKIN_PROJECT_ID, SKIN_SHARE_BASE } from '../site.js';

export const MAX_VARIATION = 100;
export const MAX_THEME = 15;
export const CODE_PREFIX = 'XKQ-SKIN/1.';
export const CODE_FORMAT_TAG = 'thevornzandri-v1';
// A real code is about 600 characters; a pasted megabyte must not reach the decoders.
export const MAX_CODE_CHARS = 16 * 1024;

export const CHANNELS = [
  { key: 'body', label: 'Cuerpo', color: '#cb9a9a', group: 'main' },
  { key: 'markings', label: 'Marcas', color: '#670c0c', group: 'main' },
  { key: 'flank', label: 'Flanco', color: '#8e4b3d', group: 'main' },
  { key: 'underbelly', label: 'Vientre', color: '#c6a8a8', group: 'main' },
  { key: 'detail1', label: 'Detalle', color: '#440016', group: 'main' },
  { key: 'eyes', label: 'Ojos', color: '#fff700', group: 'accent' },
  { key: 'maleDisplay', label: 'Display macho', color: '#62001c', group: 'accent' },
  { key: 'teeth', label: 'Dientes', color: '#e8e0cc', group: 'parts' },
  { key: 'mouth', label: 'Boca', color: '#8a4a52', group: 'parts' },
  { key: 'claws', label: 'Garras', color: '#3a3330', group: 'parts' },
];
export const CHANNEL_KEYS = CHANNELS.map((c) => c.key);
export const PART_KEYS = ['teeth', 'mouth', 'claws'];
export const GROUPS = [
  { id: 'main', title: 'Piel' },
  { id: 'accent', title: 'Acentos' },
  { id: 'parts', title: 'Dientes, boca y garras' },
];
export const DEFAULT_COLORS = Object.fromEntries(CHANNELS.map((c) => [c.key, c.color]));

export function channelLabel(key) {
  return CHANNELS.find((c) => c.key === key)?.label ?? key;
}

export const CODE_ERRORS = {
  E1: 'Pega un código de skin primero.',
  E2: 'Formato externo no compatible. Importa códigos .xkqskin creados por The Vorn Zandri.',
  E3: 'El código The Vorn Zandri está dañado o incompleto.',
  E4: 'El código The Vorn Zandri no se pudo descifrar.',
  E5: 'El código no pertenece a un formato compatible de The Vorn Zandri.',
  E6: 'El código no contiene una skin válida.',
  E7: 'El canal {label} no es válido en el código.',
  E8: 'La variación indicada en el código no es válida.',
  E9: 'El patrón indicado en el código no es válido.',
  E10: 'El tema indicado en el código no es válido.',
  E11: 'El sexo indicado en el código no es válido.',
};

/* ---------- the design record ---------- */

// "#rrggbb" in lower case, or null when the value is no colour.
export function normalizeHex(value) {
  let text = String(value ?? '').trim();
  if (text.startsWith('#')) text = text.slice(1);
  text = text.toLowerCase();
  if (/^[0-9a-f]{3}$/.test(text)) text = [...text].map((c) => c + c).join('');
  return /^[0-9a-f]{6}$/.test(text) ? '#' + text : null;
}

// Lower case, only a-z and 0-9.
export function speciesKey(value) {
  return String(value ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '');
}

export function defaultSkinState(species = '') {
  return {
    species: String(species ?? '').toLowerCase(),
    channels: { ...DEFAULT_COLORS },
    skinVariation: 0,
    patternIndex: 0,
    themeIndex: 0,
    female: false,
  };
}

export function copySkinState(state) {
  return {
    species: state?.species ?? '',
    channels: { ...(state?.channels ?? {}) },
    skinVariation: state?.skinVariation ?? 0,
    patternIndex: state?.patternIndex ?? 0,
    themeIndex: state?.themeIndex ?? 0,
    female: Boolean(state?.female),
  };
}

/* ---------- encoding ---------- */

// 32-bit FNV-1a over the characters of an ASCII text. Math.imul keeps the low 32 bits of the
// product; a plain multiplication would lose them past 2^53.
export function fnv1a(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function designOf(state) {
  const channels = {};
  for (const c of CHANNELS) channels[c.key] = normalizeHex(state?.channels?.[c.key]) ?? c.color;
  const variation = Number(state?.skinVariation);
  return {
    species: speciesKey(state?.species),
    channels,
    skinVariation: Number.isNaN(variation) ? 0 : variation,
    patternIndex: Math.max(0, Math.floor(Number(state?.patternIndex) || 0)),
    themeIndex: Math.max(0, Math.floor(Number(state?.themeIndex) || 0)),
    female: state?.female === true,
  };
}

export function encodeSkinCode(state) {
  const envelope = { project: SKIN_PROJECT_ID, format: 'XKQ-SKIN', version: 1, skin: designOf(state) };
  const payload = toBase64Url(new TextEncoder().encode(JSON.stringify(envelope)));
  return CODE_PREFIX + payload + '.' + fnv1a(payload);
}

export function skinFileName(state) {
  return 'skin-' + (speciesKey(state?.species) || 'dino') + '.xkqskin';
}

/* ---------- parsing ---------- */

// A JSON number as it is; a text holding a decimal number ("-", digits, optional fraction; not
// "", "0x10", "1e2" or "Infinity" as Number() would read them); true 1; false and null 0.
export function lenientNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return /^-?\d+(\.\d+)?$/.test(value) ? Number(value) : NaN;
  if (value === true) return 1;
  if (value === false || value === null) return 0;
  return NaN;
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// The envelope of a payload; undefined when the payload holds characters outside base64url
// (atob would skip blanks), throws on a broken length, bytes or JSON.
function decodePayload(payload) {
  if (!/^[A-Za-z0-9_-]+$/.test(payload)) return undefined;
  if (payload.length % 4 === 1) throw new Error('base64 length');
  let b64 = payload.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4 !== 0) b64 += '=';
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return JSON.parse(strictUtf8.decode(bytes));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function parseSkinCode(text, base = defaultSkinState('')) {
  const applied = [];
  const failure = (id, label) => ({
    ok: false,
    error: label === undefined ? CODE_ERRORS[id] : CODE_ERRORS[id].replace('{label}', label),
    applied,
    state: base,
    format: null,
    species: null,
  });

  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (trimmed === '') return failure('E1');
  if (!trimmed.startsWith(CODE_PREFIX)) return failure('E2');
  if (trimmed.length > MAX_CODE_CHARS) return failure('E3');
  const parts = trimmed.slice(CODE_PREFIX.length).split('.');
  if (parts.length !== 2 || parts[0] === '' || !/^[0-9a-fA-F]{8}$/.test(parts[1])) return failure('E3');
  if (fnv1a(parts[0]) !== parts[1].toLowerCase()) return failure('E3');

  let envelope;
  try {
    envelope = decodePayload(parts[0]);
  } catch {
    return failure('E4');
  }
  if (!isObject(envelope) || envelope.project !== SKIN_PROJECT_ID || envelope.format !== 'XKQ-SKIN' || envelope.version !== 1) {
    return failure('E5');
  }
  const skin = envelope.skin;
  if (!isObject(skin) || skin.channels === null || typeof skin.channels !== 'object') return failure('E6');

  const next = copySkinState(base);
  for (const c of CHANNELS) {
    const colour = Array.isArray(skin.channels) ? null : normalizeHex(Object.hasOwn(skin.channels, c.key) ? skin.channels[c.key] : null);
    if (colour === null) return failure('E7', c.label);
    next.channels[c.key] = colour;
    applied.push(c.key);
  }
  const variation = lenientNumber(skin.skinVariation);
  if (!Number.isFinite(variation) || variation < 0 || variation > MAX_VARIATION) return failure('E8');
  const pattern = lenientNumber(skin.patternIndex);
  if (!Number.isInteger(pattern) || pattern < 0) return failure('E9');
  const theme = lenientNumber(skin.themeIndex);
  if (!Number.isInteger(theme) || theme < 0 || theme > MAX_THEME) return failure('E10');
  if (typeof skin.female !== 'boolean') return failure('E11');

  const species = speciesKey(skin.species);
  if (species !== '') next.species = species;
  next.skinVariation = variation;
  next.patternIndex = pattern;
  next.themeIndex = theme;
  next.female = skin.female;
  return { ok: true, applied, state: next, format: CODE_FORMAT_TAG, species: species === '' ? null : species };
}

/* ---------- share codes and links ---------- */

const SHARE_CODE = /^[A-Z2-9]{8}$/;
const SHARE_LINK = /^https?:\/\/\S*?[?&]code=([a-z0-9]{8})(?=$|[&#\s])/i;

export function recognizeShareCode(text) {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  if (SHARE_CODE.test(trimmed)) return trimmed;
  const link = SHARE_LINK.exec(trimmed);
  return link ? link[1].toUpperCase() : null;
}

export function shareLink(code) {
  return SKIN_SHARE_BASE + '/skin?code=' + code;
}
