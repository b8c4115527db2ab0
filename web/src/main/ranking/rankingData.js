// Boards, periods, texts and value formats of the ranking tab.

export const CATEGORIES = [
  { id: 'kills', label: 'Bajas', icon: 'swords' },
  { id: 'kd', label: 'K/D', icon: 'target' },
  { id: 'deaths', label: 'Más muertes', icon: 'skull' },
  { id: 'nests', label: 'Anidación', icon: 'egg' },
  { id: 'carnivore', label: 'Cazador de carnívoros', icon: 'swords' },
  { id: 'herbivore', label: 'Cazador de herbívoros', icon: 'swords' },
  { id: 'omnivore', label: 'Cazador de omnívoros', icon: 'swords' },
  { id: 'ai_kills', label: 'Bajas de IA', icon: 'swords' },
  { id: 'ai_deaths', label: 'Muertes por IA', icon: 'skull' },
];

export const PERIODS = [
  { id: '7d', label: 'Últimos 7 días' },
  { id: '30d', label: 'Últimos 30 días' },
  { id: 'total', label: 'Total del servidor' },
];

export const RANKING_ERRORS = {
  UNAUTHENTICATED: 'Tu sesión expiró. Vuelve a entrar.',
  NOT_CONFIGURED: 'La clasificación no está configurada en el servidor.',
  UPSTREAM_ERROR: 'VornPilot no responde ahora. Inténtalo en unos segundos.',
  INVALID_SPECIES: 'Especie no válida.',
  INVALID_CATEGORY: 'Categoría no válida.',
  INVALID_PERIOD: 'Periodo no válido.',
  RATE_LIMITED: 'Demasiadas peticiones. Espera un minuto.',
};

export const PAGE_ROWS = 22;
export const AVATAR_RETRIES = 3;
export const AVATAR_RETRY_MS = 4000;
export const RELOAD_MS = 60000;
export const AGE_TICK_MS = 15000;

const GROUPED = new Intl.NumberFormat('es-ES');

export function twoDecimals(value) {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) ? n.toFixed(2) : '0.00';
}

// An entry's value: two decimals for K/D, else Spanish grouping; "0.00" / "0" when missing.
export function valueText(category, value) {
  if (category === 'kd') return twoDecimals(value);
  return typeof value === 'number' && Number.isFinite(value) ? GROUPED.format(value) : '0';
}

export function barPercent(value, top) {
  const v = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return Math.max(3, Math.min(100, (v / top) * 100));
}

export function topValue(entries) {
  const first = entries?.[0]?.value;
  return Math.max(1, typeof first === 'number' && Number.isFinite(first) ? first : 1);
}

export function ageText(updatedAt, now) {
  const t = new Date(updatedAt ?? Number.NaN).getTime();
  if (!Number.isFinite(t) || updatedAt === null || updatedAt === undefined) return '';
  const seconds = Math.max(0, Math.floor((now - t) / 1000));
  if (seconds < 10) return 'ahora mismo';
  if (seconds < 60) return `hace ${seconds} s`;
  return `hace ${Math.round(seconds / 60)} min`;
}

// The avatar's letter: the name without a leading [TAG] and blanks, first character upper-cased.
export function initial(name) {
  const rest = String(name ?? '')
    .replace(/^\s*\[[^\]]*\]/, '')
    .trim();
  const first = Array.from(rest)[0];
  return first ? first.toUpperCase() : '?';
}

// The avatar circle's hue from the last six characters of the Steam id; 0 unless they are digits.
export function hue(steamId) {
  const tail = String(steamId ?? '').slice(-6);
  return /^[0-9]{6}$/.test(tail) ? Number(tail) % 360 : 0;
}

export function rankingQuery(category, period, species) {
  const q = new URLSearchParams({ category, period });
  if (species) q.set('species', species);
  return '/api/me/ranking?' + q.toString();
}

export function matches(entries, search) {
  const text = search.trim().toLowerCase();
  if (!text) return entries;
  return entries.filter((e) => String(e?.name ?? '').toLowerCase().includes(text));
}
