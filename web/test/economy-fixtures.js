// Platform answers of the coin tabs (ranking, bounties, missions, shop, wallet, profile card).
// Plain data and functions without imports: the screenshot run injects this text as it is.

const SPECIES = ['Ralvex', 'Thornback', 'Veyra', 'Ostrelon'];
const PLAYER_NAMES = ['[OST] Brasa', 'Luma', 'Kesh', 'Ñandú', 'Orvo', 'Pira', 'Tessa', 'Umbra', 'Vado', 'Wren'];

export function rankingEntries(count) {
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const kills = Math.max(1, 400 - i * 13);
    const deaths = 20 + i * 3;
    entries.push({
      rank: i + 1,
      steamId: '765611980000' + String(10000 + i * 37).padStart(5, '0'),
      name: PLAYER_NAMES[i % PLAYER_NAMES.length] + (i >= PLAYER_NAMES.length ? ' ' + (i + 1) : ''),
      avatar: null,
      value: kills,
      kills,
      deaths,
      kd: Math.round((kills / deaths) * 100) / 100,
      nests: (i * 7) % 23,
    });
  }
  return entries;
}

export function rankingReply(count = 30, extra = {}) {
  const entries = rankingEntries(count);
  return {
    title: 'Bajas',
    desc: 'Jugadores con más bajas confirmadas.',
    unit: 'bajas',
    total: entries.reduce((s, e) => s + e.value, 0),
    totalLabel: 'bajas en total',
    count,
    updatedAt: new Date(Date.now() - 30000).toISOString(),
    periodPartial: false,
    species: SPECIES,
    entries,
    me: count > 4 ? { ...entries[4] } : undefined,
    empty: 'Nadie ha puntuado todavía.',
    avatarsPending: 0,
    ...extra,
  };
}

export function bountiesReply() {
  const soon = new Date(Date.UTC(2026, 11, 22, 18, 30)).toISOString();
  return {
    bounties: [
      { id: 'b-1', targetName: 'Kesh', species: 'Ralvex', growth: 0.82, pot: 12000, online: true, expiresAt: soon },
      { id: 'b-2', targetName: 'Orvo', species: 'Thornback', growth: 1, pot: 49600, online: false, expiresAt: soon },
      { id: 'b-3', targetName: 'Umbra', species: 'Veyra', pot: 49500, online: true, expiresAt: soon },
    ],
    candidates: [
      { steamId: '76561198000020001', name: 'Luma', species: 'Ostrelon', growth: 0.55 },
      { steamId: '76561198000020002', name: 'Tessa', species: 'Ralvex', growth: 1 },
    ],
  };
}

export function questsReply() {
  return {
    quests: [
      {
        questId: 'q-hunt',
        name: 'Cazador del valle',
        description: 'Caza tres presas en el valle de Gateway.',
        conditions: [{ label: 'Caza 3 presas', done: true }, 'Vuelve al nido'],
        progress: 2,
        target: 3,
        xp: 250,
        bpXp: 40,
        rewards: ['1,500 monedas'],
        acceptLimit: 3,
        acceptsUsed: 2,
        acceptWindowDays: 1,
        canAccept: false,
        accepted: true,
        completed: false,
        claimed: false,
      },
      {
        questId: 'q-nest',
        name: 'Éxodo al norte',
        description: 'Recorre el camino de las dunas.',
        conditions: [],
        progress: 1,
        target: 1,
        xp: 500,
        rewards: [{ amount: 3000, kind: 'Monedas' }],
        levelRequirement: 5,
        acceptLimit: 1,
        acceptsUsed: 1,
        acceptWindowDays: 7,
        canAccept: false,
        accepted: true,
        completed: true,
        claimed: false,
        progressId: 'p-77',
      },
      {
        questId: 'q-drink',
        name: 'exodo del agua',
        description: 'Bebe en tres lagos.',
        progress: 0,
        target: 3,
        xp: 100,
        rewards: ['200 monedas', 'Insignia'],
        canAccept: true,
        accepted: false,
        completed: false,
        claimed: false,
      },
      {
        questId: 'q-old',
        name: 'Guardián',
        progress: 5,
        target: 5,
        xp: 100,
        rewards: [],
        acceptLimit: 1,
        acceptsUsed: 1,
        acceptWindowDays: 30,
        nextAcceptAt: new Date(Date.UTC(2026, 11, 30, 9, 0)).toISOString(),
        canAccept: false,
        accepted: false,
        completed: true,
        claimed: true,
      },
    ],
  };
}

export function powerupsReply(extra = {}) {
  return {
    products: [
      { id: 'food-fill', name: 'Ración completa', description: 'Llena la barra de comida.', kind: 'stat', available: true, price: 800 },
      { id: 'water-fill', name: 'Agua fresca', description: 'Llena la barra de agua.', kind: 'stat', available: true, price: 600 },
      { id: 'heal', name: 'Curación', description: 'Recupera la salud.', kind: 'stat', available: false, unavailableReason: 'Llega la próxima temporada.', price: 2500 },
      {
        id: 'tier-alpha',
        name: 'Alfa',
        kind: 'tier',
        tierId: 'alpha',
        benefits: ['Dos huecos más en el almacén', 'Color de nombre'],
        available: true,
        price: 12000,
      },
      { id: 'tier-elder', name: 'Anciano', kind: 'tier', tierId: 'elder', benefits: ['Todo lo de Alfa'], available: true, price: 40000, durationDays: 60 },
    ],
    history: [
      { id: 'h1', createdAt: '2026-12-15T18:20:00Z', name: 'Ración completa', price: 800, kind: 'stat', status: 'applied', before: 12, after: 100 },
      { id: 'h2', createdAt: '2026-12-14T10:05:00Z', name: 'Alfa', price: 15000, kind: 'tier', status: 'applied', expiresAt: '2027-01-13T10:05:00Z' },
      { id: 'h3', createdAt: '2026-12-13T21:40:00Z', name: 'Agua fresca', price: 600, kind: 'stat', status: 'refunded', before: null, after: null },
      { id: 'h4', createdAt: '2026-12-12T08:00:00Z', name: 'Agua fresca', price: 600, kind: 'stat', status: 'charge_unknown' },
    ],
    membership: { tierId: 'alpha', expiresAt: '2027-01-13T10:05:00Z' },
    clanShopEnabled: true,
    ...extra,
  };
}

export function clanShopReply() {
  return {
    inventory: [
      { id: 'o-1', name: 'Ración completa', status: 'ready' },
      { id: 'o-2', name: 'Alfa (30 días)', status: 'review' },
    ],
  };
}

export function transferFriends() {
  return {
    friends: [
      { id: 'f1', steamId: '76561198000030001', name: 'Luma', alias: 'luma' },
      { id: 'f2', steamId: '76561198000030002', name: 'Kesh' },
      { id: 'f3', name: 'Pira' },
    ],
  };
}

export function transferHistory() {
  return {
    transfers: [
      { id: 't-3', direction: 'sent', otherName: 'Luma', otherAlias: 'luma', amount: 1500, status: 'credit_rejected', createdAt: '2026-12-16T19:00:00Z', canCancel: true },
      { id: 't-2', direction: 'received', otherName: 'Kesh', amount: 300, status: 'completed', createdAt: '2026-12-15T08:30:00Z', canCancel: false },
      { id: 't-1', direction: 'sent', otherName: 'Kesh', amount: 50, status: 'refunded', createdAt: '2026-12-10T12:00:00Z', canCancel: false },
    ],
  };
}

export function playerProfile(extra = {}) {
  return {
    name: 'Luma',
    species: 'Ralvex',
    playHours: 1284,
    clan: { tag: 'OST', name: 'Ostrel Wardens', color: '#7fc6e4' },
    partial: false,
    stats: { kills: 1520, deaths: 310, kd: 1.5, nests: 12, rankKills: 4, rankKd: 9 },
    level: { level: 17, xp: 48200, pct: 62, toNext: 1800 },
    missions: { claimed: 23, claimedXp: 7400, recent: [{ name: 'Cazador del valle', xp: 250 }, { name: 'Éxodo al norte', xp: 500 }] },
    recentDeaths: [{ species: 'Ralvex', diedAt: '2026-12-14T22:10:00Z' }, { diedAt: null }],
    shareUrl: 'https://platform.example/p/luma',
    links: {
      whatsapp: 'https://wa.example/?text=luma',
      x: 'https://x.example/intent?u=luma',
      facebook: 'https://fb.example/share?u=luma',
      telegram: 'https://t.example/share?u=luma',
    },
    ...extra,
  };
}

// A `friends_api` answer for the coin tabs beside the shell's own two reads.
export function economyApi(overrides = {}) {
  const answers = {
    'GET /api/me/vornpilot-balance': { balance: 12500 },
    'GET /api/me/wallet': { membership: { tier: { name: 'Alfa' } } },
    'GET /api/me/ranking': rankingReply(30),
    'GET /api/me/bounties': bountiesReply(),
    'GET /api/me/explorer-quests': questsReply(),
    'GET /api/me/powerups': powerupsReply(),
    'GET /api/me/clans/shop': clanShopReply(),
    'GET /api/me/coin-transfer-friends': transferFriends(),
    'GET /api/me/coin-transfers': transferHistory(),
    'GET /api/me/player-profile': playerProfile(),
    ...overrides,
  };
  return ({ method, path, body }) => {
    const key = method + ' ' + path.split('?')[0];
    if (!(key in answers)) throw 'NOT_FOUND';
    const a = answers[key];
    if (typeof a === 'function') return a({ method, path, body });
    return JSON.parse(JSON.stringify(a));
  };
}
