// Texts the platform tabs share: a failure's message from a table of codes, Spanish number and
// date formats that never print "NaN" or "Invalid Date", and the whole-number amount reader.

// The message of a failed platform call: a leading "Error: " goes, a known code gives its text,
// any other text shows as it is, an empty one as "Error desconocido".
export function errorCode(error) {
  let text = typeof error === 'string' ? error : error instanceof Error ? error.message : error == null ? '' : String(error);
  text = text.replace(/^Error: /, '').trim();
  return text;
}

export function errorText(error, table = {}) {
  const code = errorCode(error);
  if (code === '') return 'Error desconocido';
  return Object.hasOwn(table, code) ? table[code] : code;
}

const GROUPED = new Intl.NumberFormat('es-ES');

export function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// A number in Spanish grouping, "—" for anything that is not a finite number.
export function grouped(value, fallback = '—') {
  return isFiniteNumber(value) ? GROUPED.format(value) : fallback;
}

function validDate(value) {
  if (value === null || value === undefined || value === '') return null;
  const date = new Date(value);
  return Number.isFinite(date.getTime()) ? date : null;
}

const DATE_TIME = new Intl.DateTimeFormat('es-ES', { dateStyle: 'short', timeStyle: 'short' });
const DATE_MEDIUM = new Intl.DateTimeFormat('es-ES', { dateStyle: 'medium' });
const DATE_ONLY = new Intl.DateTimeFormat('es-ES');

// Spanish local date and time; "—" (or `fallback`) when the value is no valid time.
export function dateTime(value, fallback = '—') {
  const date = validDate(value);
  return date ? date.toLocaleString('es-ES') : fallback;
}

export function shortDateTime(value, fallback = '—') {
  const date = validDate(value);
  return date ? DATE_TIME.format(date) : fallback;
}

export function mediumDate(value, fallback = '—') {
  const date = validDate(value);
  return date ? DATE_MEDIUM.format(date) : fallback;
}

export function plainDate(value, fallback = '—') {
  const date = validDate(value);
  return date ? DATE_ONLY.format(date) : fallback;
}

// A whole number of coins as the user typed it: digits only, blanks around them trimmed, within
// min..max. Anything else (signs, decimals, exponents, hex, empty) is null.
export function readAmount(text, min, max) {
  if (typeof text !== 'string' && typeof text !== 'number') return null;
  const trimmed = String(text).trim();
  if (!/^[0-9]{1,16}$/.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isSafeInteger(value) || value < min || value > max) return null;
  return value;
}

// A percentage for a bar: 0..100, 0 for anything that is not a finite number.
export function clampPercent(value) {
  return isFiniteNumber(value) ? Math.min(100, Math.max(0, value)) : 0;
}

// An address an image may be loaded from: only https.
export function httpsUrl(value) {
  return typeof value === 'string' && /^https:\/\//i.test(value) ? value : null;
}
