// The clan directory: filter chips, sortable columns and 10-row pages over the server's ranking.
import { num, kdValue } from './clan-format.js';

export const PAGE_SIZE = 10;

export const FILTERS = [
  ['all', 'Todos'],
  ['open', 'Abiertos'],
  ['apply', 'Con solicitud'],
  ['invite', 'Solo invitación'],
  ['slots', 'Con plazas libres'],
];

export const COLUMNS = [
  { key: 'place', label: '#', sortable: false },
  { key: 'name', label: 'Clan', sortable: true },
  { key: 'level', label: 'Nivel', sortable: true, numeric: true },
  { key: 'members', label: 'Miembros', sortable: true, numeric: true },
  { key: 'online', label: 'En línea', sortable: true, numeric: true },
  { key: 'kills', label: 'Bajas', sortable: true, numeric: true },
  { key: 'kd', label: 'K/D', sortable: true, numeric: true },
  { key: 'play', label: 'Tiempo de juego', sortable: true, numeric: true },
];

const COLLATOR = new Intl.Collator('es');

// The clans with their 1-based ranking place.
export function placed(clans) {
  return (Array.isArray(clans) ? clans : []).filter((c) => c && typeof c === 'object').map((clan, i) => ({ clan, place: i + 1 }));
}

export function passes(clan, filter) {
  if (filter === 'open' || filter === 'apply' || filter === 'invite') return clan?.joinMode === filter;
  if (filter === 'slots') return num(clan?.members) < num(clan?.slots);
  return true;
}

function sortValue(clan, key) {
  switch (key) {
    case 'level':
      return num(clan.level);
    case 'members':
      return num(clan.members);
    case 'online':
      return num(clan.online);
    case 'kills':
      return num(clan.kills);
    case 'kd':
      return kdValue(clan.kills, clan.deaths);
    case 'play':
      return num(clan.playSec);
    default:
      return 0;
  }
}

export function sortRows(rows, sort) {
  if (!sort?.key) return rows;
  const dir = sort.dir === 'asc' ? 1 : -1;
  return [...rows].sort((a, b) => {
    let c;
    if (sort.key === 'name') c = COLLATOR.compare(String(a.clan.name ?? '').toLowerCase(), String(b.clan.name ?? '').toLowerCase());
    else c = sortValue(a.clan, sort.key) - sortValue(b.clan, sort.key);
    if (c === 0) c = a.place - b.place;
    return c * dir;
  });
}

// The next sort after pressing a column's header.
export function pressColumn(sort, key) {
  if (sort?.key === key) return { key, dir: sort.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: key === 'name' ? 'asc' : 'desc' };
}

export function pageCount(n) {
  return Math.max(1, Math.ceil(n / PAGE_SIZE));
}

export function clampPage(page, n) {
  return Math.min(pageCount(n), Math.max(1, Math.floor(num(page)) || 1));
}

export function rangeText(page, n) {
  const from = n === 0 ? 0 : (page - 1) * PAGE_SIZE + 1;
  const to = Math.min(n, page * PAGE_SIZE);
  return `Clanes ${from}–${to} de ${n}`;
}

// The page buttons: first, last and neighbours of the current one, "…" for each gap.
export function pageButtons(page, pages) {
  const list = [];
  let last = 0;
  for (let p = 1; p <= pages; p += 1) {
    if (p === 1 || p === pages || Math.abs(p - page) <= 1) {
      if (p - last > 1) list.push('…');
      list.push(p);
      last = p;
    }
  }
  return list;
}

// Everything the board draws for one state.
export function directoryView(clans, { filter = 'all', sort = null, page = 1, searching = false } = {}) {
  const all = placed(clans);
  const kept = all.filter((r) => passes(r.clan, filter));
  const sorted = sortRows(kept, sort);
  const current = clampPage(page, sorted.length);
  let empty = '';
  if (all.length === 0) empty = searching ? 'Ningún clan coincide con la búsqueda.' : 'Aún no hay clanes. Sé el primero.';
  else if (sorted.length === 0) empty = 'Ningún clan cumple ese filtro.';
  const pages = pageCount(sorted.length);
  return {
    rows: sorted.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE),
    page: current,
    pages,
    total: sorted.length,
    range: rangeText(current, sorted.length),
    buttons: pageButtons(current, pages),
    pager: sorted.length > PAGE_SIZE,
    empty,
  };
}
