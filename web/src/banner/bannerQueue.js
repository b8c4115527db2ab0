// The banner's notices: what the page takes from the platform's feed, how a list is queued
// (coin incomes merged, a catch-up run summed up), which notice shows next and for how long.
// The platform sends these, so every field is checked before it is drawn or acted on.
import { colourOr } from '../lib/colour.js';

export const CATEGORIES = {
  economy: { color: '#4ade80', icon: 'coin' },
  quest: { color: '#60a5fa', icon: 'quest' },
  clan: { color: '#fb923c', icon: 'clan' },
  territory: { color: '#2dd4bf', icon: 'territory' },
  combat: { color: '#f87171', icon: 'combat' },
  event: { color: '#c084fc', icon: 'event' },
  server: { color: '#9ca3af', icon: 'server' },
  dino: { color: '#facc15', icon: 'streak' },
};
const OTHER_COLOUR = '#9ca3af';

export const ICONS = ['coin', 'quest', 'daily', 'territory', 'clan', 'combat', 'streak', 'death', 'bounty', 'event', 'auction', 'alert', 'server', 'summary'];

// The main window's tabs a notice may open.
export const MAIN_TABS = ['map', 'biblioteca', 'dino', 'dinostorage', 'skins', 'voz', 'manada', 'clanes', 'clasificacion', 'misiones', 'tienda', 'bounties', 'avisos', 'settings', 'donate'];

export const MAX_WAITING = 12;
export const MIN_SHOW_MS = 2500;
export const STICKY_SHOW_MS = 45000;
// The longest wait a timer keeps (about 24.8 days); a longer one would fire at once.
const LONGEST_TIMER_MS = 2 ** 31 - 1;

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The `feed` settings the page reads, checked.
export function feedSettings(feed) {
  const f = feed && typeof feed === 'object' ? feed : {};
  return {
    enabled: f.enabled !== false,
    categories: f.categories && typeof f.categories === 'object' ? f.categories : {},
    colors: f.colors && typeof f.colors === 'object' ? f.colors : {},
    sound: f.sound === true,
    durationS: finite(f.duration_s) ? f.duration_s : 6,
    opacity: finite(f.opacity) ? clamp(f.opacity, 0.4, 1) : 0.92,
  };
}

// A notice as the page keeps it, or null for something that is not one.
export function cleanNotice(raw) {
  if (!raw || typeof raw !== 'object') return null;
  const category = typeof raw.category === 'string' ? raw.category : '';
  return {
    id: raw.id,
    category,
    severity: typeof raw.severity === 'string' ? raw.severity : 'info',
    icon: typeof raw.icon === 'string' ? raw.icon : '',
    text: typeof raw.text === 'string' ? raw.text : String(raw.text ?? ''),
    amount: finite(raw.amount) ? raw.amount : undefined,
    tab: typeof raw.tab === 'string' && MAIN_TABS.includes(raw.tab) ? raw.tab : undefined,
    sticky: raw.sticky === true,
    catchup: raw.catchup === true,
    test: raw.test === true,
    ts: raw.ts,
  };
}

export function accentOf(notice, settings) {
  return colourOr(settings.colors[notice.category], CATEGORIES[notice.category]?.color ?? OTHER_COLOUR);
}

export function iconOf(notice) {
  if (ICONS.includes(notice.icon)) return notice.icon;
  return CATEGORIES[notice.category]?.icon ?? 'alert';
}

function isCoinIncome(n) {
  return n.category === 'economy' && finite(n.amount) && n.amount > 0 && !n.sticky && n.icon !== 'summary';
}

export function summaryOf(catchup, now) {
  const quests = catchup.filter((n) => n.icon === 'quest').length;
  const parts = [];
  if (quests > 0) parts.push(`${quests} ${quests > 1 ? 'misiones' : 'misión'}`);
  parts.push(`${catchup.length} ${catchup.length > 1 ? 'movimientos' : 'movimiento'}`);
  const amount = catchup.reduce((sum, n) => sum + (finite(n.amount) && n.amount > 0 ? n.amount : 0), 0);
  const summary = {
    id: -now,
    ts: now,
    category: 'economy',
    severity: 'info',
    icon: 'summary',
    text: 'Mientras no estabas: ' + parts.join(' · '),
    tab: 'tienda',
    sticky: false,
    catchup: false,
    test: false,
  };
  if (amount !== 0) summary.amount = amount;
  return summary;
}

// Appends a notice to the queue (a new array), merging coin incomes and trimming.
export function enqueue(queue, notice) {
  const last = queue[queue.length - 1];
  if (last && isCoinIncome(last) && isCoinIncome(notice)) {
    const n = (last._n ?? 1) + 1;
    const merged = { ...last, _n: n, amount: last.amount + notice.amount, text: `${n} ingresos de monedas`, icon: 'coin' };
    return [...queue.slice(0, -1), merged];
  }
  const next = [...queue, notice];
  const rest = next.filter((q) => !q.sticky);
  if (rest.length <= MAX_WAITING) return next;
  // Sticky notices are never dropped; of the others the newest 12 wait.
  return [...next.filter((q) => q.sticky), ...rest.slice(-MAX_WAITING)];
}

// A received list: the notices to queue in order (a summary first for the catch-up ones).
export function receive(queue, list, settings, now) {
  if (!settings.enabled || !Array.isArray(list)) return queue;
  const kept = list
    .map(cleanNotice)
    .filter((n) => n && (n.test || settings.categories[n.category] !== false));
  const catchup = kept.filter((n) => n.catchup);
  const live = kept.filter((n) => !n.catchup);
  let next = queue;
  if (catchup.length) next = enqueue(next, summaryOf(catchup, now));
  for (const n of live) next = enqueue(next, n);
  return next;
}

// The notice to show next and the queue without it.
export function takeNext(queue) {
  if (!queue.length) return { notice: null, queue };
  let at = queue.findIndex((n) => n.sticky);
  if (at < 0) at = 0;
  return { notice: queue[at], queue: [...queue.slice(0, at), ...queue.slice(at + 1)] };
}

export function countsForSession(notice) {
  return notice.category === 'economy' && finite(notice.amount) && notice.amount > 0 && !notice.catchup && !notice.test;
}

export function showTime(notice, settings, waiting) {
  if (notice.sticky) return STICKY_SHOW_MS;
  let ms = Math.max(MIN_SHOW_MS, settings.durationS * 1000);
  if (notice.text.length > 48) ms += 1500;
  if (waiting > 4) ms *= 0.6;
  return Math.min(ms, LONGEST_TIMER_MS);
}
