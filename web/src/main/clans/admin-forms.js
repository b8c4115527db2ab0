// The leader's forms: the identity change set and its price, the settings form from a clan, and
// the visibility history query.
import { clanColor, cleanTag, emblemKey, ownRankName, num } from './clan-format.js';

export const DEFAULT_PRICES = { logo: 10000, name: 15000, tag: 10000, color: 5000, rank: 20000 };

export function prices(customization) {
  const given = customization?.prices;
  if (!given || typeof given !== 'object') return { ...DEFAULT_PRICES };
  return {
    logo: num(given.logo),
    name: num(given.name),
    tag: num(given.tag),
    color: num(given.color),
    rank: given.rank == null ? DEFAULT_PRICES.rank : num(given.rank),
  };
}

export function identityForm(clan) {
  return { name: String(clan?.name ?? ''), tag: String(clan?.tag ?? ''), color: clanColor(clan?.color) };
}

// The fields that differ from the clan, and what they cost. `logo` is null (untouched), a data
// URL (a new image) or false (removal).
export function changeSet(form, clan, logo, price) {
  const changes = {};
  let total = 0;
  const name = form.name.trim();
  if (name !== String(clan?.name ?? '')) {
    changes.name = name;
    total += price.name;
  }
  const tag = cleanTag(form.tag.trim());
  if (tag !== String(clan?.tag ?? '').toUpperCase()) {
    changes.tag = tag;
    total += price.tag;
  }
  const color = String(form.color).toLowerCase();
  if (color !== clanColor(clan?.color).toLowerCase()) {
    changes.color = color;
    total += price.color;
  }
  if (typeof logo === 'string') {
    changes.logo = logo;
    total += price.logo;
  } else if (logo === false) {
    changes.logo = null;
  }
  return { changes, total };
}

export const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/gif'];

export function logoProblem(file, maxBytes) {
  if (!LOGO_TYPES.includes(file?.type)) return 'Solo se aceptan imágenes JPG, PNG o GIF.';
  const max = num(maxBytes) || 1500000;
  if (num(file?.size) > max) return `La imagen pesa demasiado (máx. ${Math.round(max / 1000)} KB).`;
  return '';
}

export function settingsForm(clan) {
  return {
    icon: emblemKey(clan?.icon),
    description: String(clan?.description ?? ''),
    joinMode: ['open', 'apply', 'invite'].includes(clan?.joinMode) ? clan.joinMode : 'apply',
    rankNames: {
      leader: ownRankName(clan?.rankNames, 'leader'),
      officer: ownRankName(clan?.rankNames, 'officer'),
      member: ownRankName(clan?.rankNames, 'member'),
    },
  };
}

export function historyQuery(page, f) {
  const q = new URLSearchParams({ page: String(page) });
  for (const key of ['from', 'to', 'search']) {
    const v = String(f?.[key] ?? '').trim();
    if (v) q.set(key, v);
  }
  if (f?.state && f.state !== 'all') q.set('state', f.state);
  return q.toString();
}
