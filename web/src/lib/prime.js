// Shared module of the main and minimap pages: the page error hook and the error logger.
import { log, LogLevel } from './platform.js';
import { submitCrash } from './api.js';

const AT_WITH_NAME = /^at (.+) \((.+:\d+:\d+)\)$/;
const AT_BARE = /^at (.+:\d+:\d+)$/;

// Location of the frame `depth` calls above the one that captured `stack`, read from either stack
// format: V8's ("Error\n    at fn (file:1:2)") or WebKit's and Gecko's ("fn@file:1:2" per line).
// Frame 0 is the capturing function itself.
export function stackLocation(stack, depth) {
  if (typeof stack !== 'string' || stack === '') return null;
  if (stack.startsWith('Error')) {
    const line = stack.split('\n')[depth + 1]?.trim();
    if (!line) return null;
    let m = AT_WITH_NAME.exec(line);
    if (m) return `${m[1]}@${m[2]}`;
    m = AT_BARE.exec(line);
    if (m) return `<anonymous>@${m[1]}`;
    return null;
  }
  const frames = stack
    .split('\n')
    .map((line) => line.trim().split('@'))
    .filter((parts) => parts[0] !== '' && parts.slice(1).join('@') !== '[native code]');
  const frame = frames[depth];
  if (!frame) return null;
  return frame.filter((p) => p !== '').join('@');
}

// Frames: 0 this function, 1 logError, 2 the caller of logError.
function callerLocation() {
  return stackLocation(new Error().stack, 2);
}

// One log record at level Error with the caller's location.
export function logError(message) {
  return log(LogLevel.Error, message, callerLocation() ?? undefined);
}

function safeLog(text) {
  try {
    Promise.resolve(logError(text)).catch(() => {});
  } catch {
    // A broken log path must never loop back into the hook.
  }
}

function reasonText(reason) {
  try {
    return String(reason);
  } catch {
    return Object.prototype.toString.call(reason);
  }
}

// Logs and reports script errors and unhandled rejections of the page, tagged "[page]".
export function installErrorHook(page, target = window) {
  const onError = (event) => {
    const message = event.message ?? '';
    const where = `${event.filename ?? ''}:${event.lineno ?? 0}`;
    safeLog(`[${page}] ${message} @ ${where}`);
    const stack = event.error?.stack;
    submitCrash(`[${page}] ${message}`, typeof stack === 'string' && stack !== '' ? stack : where);
  };
  const onRejection = (event) => {
    const text = `[${page}] unhandled rejection: ${reasonText(event.reason)}`;
    safeLog(text);
    const stack = event.reason?.stack;
    submitCrash(text, typeof stack === 'string' && stack !== '' ? stack : null);
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

/* ---------- map vocabulary (minimap, full map, side panel) ---------- */

export const LAYER_ORDER = Object.freeze([
  'freshwater',
  'vornpilot',
  'chaos',
  'patrol',
  'migration',
  'sanctuary',
  'food',
  'water',
  'mudwallow',
  'saltlick',
  'gastrolith',
  'animal',
  'territory',
  'landmark',
  'region',
]);

export const LAYER_COLORS = Object.freeze({
  freshwater: '#7eb8a0',
  water: '#5a9a8a',
  saltlick: '#d5a858',
  mudwallow: '#8a7355',
  gastrolith: '#b8b8b0',
  sanctuary: '#94ad68',
  migration: '#c8e476',
  food: '#c86355',
  patrol: '#e07a5f',
  animal: '#d5a858',
  territory: '#f59e0b',
  region: '#e7eadb',
  landmark: '#899486',
  vornpilot: '#c8e476',
  chaos: '#c084fc',
});

export const ZONE_KINDS = Object.freeze({
  sanctuary: Object.freeze({ color: '#1d4ed8', glyph: '🛡️', es: 'Santuario', en: 'Sanctuary' }),
  patrol: Object.freeze({ color: '#b91c1c', glyph: '⚔️', es: 'Patrullaje', en: 'Patrol' }),
  migration: Object.freeze({ color: '#15803d', glyph: '🧭', es: 'Migración', en: 'Migration' }),
});

export const ZONE_STYLE = Object.freeze({ fillOpacity: 60 / 255, strokeOpacity: 190 / 255, strokeWidth: 1.6 });
export const POI_DOT_RADIUS = 5;
export const WAYPOINT_DOT_RADIUS = 6;

export const MAP_PALETTE = Object.freeze({
  accent: '#c8e476',
  arrow: '#c8e476',
  arrowOutline: '#050706',
  trail: '#94ad68',
  waypoint: '#7eb8a0',
});

// One filled SVG path per icon layer in a 24 x 24 box; the chaos ring needs the even-odd rule.
export const ICON_SHAPES = Object.freeze({
  chaos: 'M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Zm0 4a6 6 0 1 1 0 12 6 6 0 0 1 0-12Z',
  saltlick: 'M3 20 8.5 7 14 20Zm7 0L16 3l5 17Z',
  gastrolith: 'M6 19 2.5 13 7 7l6-2 6 3 2.5 6-4 5Z',
  mudwallow: 'M2 16c0-3.3 4.5-6 10-6s10 2.7 10 6-4.5 5-10 5-10-1.7-10-5ZM8 8a1.8 1.8 0 1 0 .01 0ZM14 5a1.4 1.4 0 1 0 .01 0Z',
  water: 'M12 2.5C9 7 5.5 10.5 5.5 14.5a6.5 6.5 0 0 0 13 0C18.5 10.5 15 7 12 2.5Z',
  food: 'M12 3a9 9 0 1 0 .01 0ZM12 8l2.5 4-2.5 4-2.5-4Z',
});
export const EVEN_ODD_SHAPES = Object.freeze(new Set(['chaos']));

export const WAYPOINT_GLYPHS = Object.freeze(['💀', '🏠', '💧', '⚠️', '🍖']);

// The glyph a waypoint's name begins with, else null.
export function waypointGlyph(name) {
  if (typeof name !== 'string') return null;
  return WAYPOINT_GLYPHS.find((g) => name.startsWith(g)) ?? null;
}

export const CARNIVORES = Object.freeze(
  new Set([
    'Allosaurus',
    'Austroraptor',
    'Baryonyx',
    'Carnotaurus',
    'Ceratosaurus',
    'Deinosuchus',
    'Dilophosaurus',
    'Herrerasaurus',
    'Omniraptor',
    'Pteranodon',
    'Troodon',
    'Tyrannosaurus',
    'Rex',
    'Compsognathus',
  ]),
);
export const aiCreatureColor = (species) => (CARNIVORES.has(species) ? '#e05a50' : '#6ec878');

export const PRIME_QUEST = Object.freeze({
  es: Object.freeze({
    pending: 'Prime no elegible · falta:',
    eligible: '✓ Prime elegible',
    failed: '✗ Prime fallido',
    infertile: 'No ser infértil',
    spasms: 'No tener espasmos',
    diet: '1% de cada nutriente',
    migration: '2 zonas de migración',
    patrol: '4 zonas de patrullaje',
    sanctuary: 'Santuario siendo joven',
  }),
  en: Object.freeze({
    pending: 'Prime not eligible · missing:',
    eligible: '✓ Prime eligible',
    failed: '✗ Prime failed',
    infertile: 'Never be infertile',
    spasms: 'No muscle spasms',
    diet: '1% of each nutrient',
    migration: '2 migration zones',
    patrol: '4 patrol zones',
    sanctuary: 'Visit a sanctuary as a juvenile',
  }),
});
export const PRIME_STATE_COLORS = Object.freeze({ eligible: '#72d653', failed: '#ff6b6b', pending: '#e8a33d' });

/* ---------- checks shared by every map page ---------- */

export { isColor, colorOr, isFiniteNumber, isFinitePoint } from './mapChecks.js';

/* ---------- prime-quest texts ---------- */

const PRIME_MISSING_KEYS = new Set(['infertile', 'spasms', 'diet', 'migration', 'patrol', 'sanctuary']);

const primeLanguage = (language) => (language === 'es' ? 'es' : 'en');

const primeState = (state) => (state === 'eligible' || state === 'failed' ? state : 'pending');

// Any state other than eligible or failed reads as pending.
export function primeHeader(state, language) {
  return PRIME_QUEST[primeLanguage(language)][primeState(state)];
}

export function primeColor(state) {
  return PRIME_STATE_COLORS[primeState(state)];
}

// An unknown requirement shows its own key rather than nothing.
export function primeMissingText(key, language) {
  return PRIME_MISSING_KEYS.has(key) ? PRIME_QUEST[primeLanguage(language)][key] : String(key);
}
