// The activity-feed list of the notices tab: merging, categories and the coin counter.
import { NAV_IDS } from '../tabs.js';

export const MAX_NOTICES = 100;

export const CATEGORIES = Object.freeze([
  { id: 'all', label: 'Todos', color: '#e8a33d' },
  { id: 'economy', label: 'Monedas', color: '#4ade80' },
  { id: 'quest', label: 'Misiones', color: '#60a5fa' },
  { id: 'clan', label: 'Clan', color: '#fb923c' },
  { id: 'territory', label: 'Territorios', color: '#2dd4bf' },
  { id: 'combat', label: 'Combate', color: '#f87171' },
  { id: 'event', label: 'Eventos', color: '#c084fc' },
  { id: 'server', label: 'Servidor', color: '#9ca3af' },
  { id: 'dino', label: 'Dinosaurio', color: '#facc15' },
]);

export function categoryColor(category) {
  return CATEGORIES.find((c) => c.id === category && c.id !== 'all')?.color ?? '#9ca3af';
}

// An item's identity: its id when it has a usable one, else what it says and when. Items the core
// raises itself carry no id, and each of them is still a notice of its own.
export function noticeKey(item) {
  const id = item?.id;
  if (typeof id === 'string' || (typeof id === 'number' && Number.isFinite(id))) return 'id:' + String(id);
  return 'at:' + JSON.stringify([item?.ts ?? null, item?.category ?? null, item?.text ?? null]);
}

const hasTime = (item) => typeof item.ts === 'number' && Number.isFinite(item.ts);
const tsOf = (item) => (hasTime(item) ? item.ts : 0);

// The list with the new items in front, newest first and cut to the newest 100. An item without a
// time of its own (the platform passes some on that way) takes the time it reached the page, so it
// shows a clock and sorts among the others instead of sinking to the end.
export function mergeNotices(list, incoming, now = Date.now()) {
  const known = new Set(list.map(noticeKey));
  const fresh = [];
  for (const item of Array.isArray(incoming) ? incoming : []) {
    if (!item || typeof item !== 'object') continue;
    const key = noticeKey(item);
    if (known.has(key)) continue;
    known.add(key);
    fresh.push(hasTime(item) ? item : { ...item, ts: now });
  }
  if (fresh.length === 0) return list;
  return [...fresh, ...list].sort((a, b) => tsOf(b) - tsOf(a)).slice(0, MAX_NOTICES);
}

export const passes = (item, filter) => filter === 'all' || item.category === filter;

// A finite, non-zero amount shows a badge.
export const hasBadge = (item) => typeof item.amount === 'number' && Number.isFinite(item.amount) && item.amount !== 0;

export function coinsEarned(list) {
  return list.reduce(
    (sum, item) => (item.category === 'economy' && hasBadge(item) && item.amount > 0 ? sum + item.amount : sum),
    0,
  );
}

export const badgeText = (amount, locale) => (amount > 0 ? '+' : '') + amount.toLocaleString(locale);

// The tab an item opens, when it names one of the main window's tabs.
export const targetTab = (item) => (typeof item.tab === 'string' && NAV_IDS.includes(item.tab) ? item.tab : null);

export function clockText(ts) {
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return '--:--';
  const d = new Date(ts);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}
