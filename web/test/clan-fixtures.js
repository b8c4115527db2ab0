// A clan world for the clans tab: a directory of 23 clans, the user's clan with members in every
// role, missions with a backlog, territories and their history, the shop, the skins and the
// visibility history. Plain data and functions without imports: the screenshot run injects this
// text as it is. `clanApi(options)` answers `friends_api` like the platform would.

const SELF = '76561190000000001';
const CLAN_COLOURS = ['#ff7200', '#e84d4d', '#f7d90f', '#4caf50', '#14a89a', '#3d6ae8', '#8e4fc9', '#e9408a', '#9e9ea6', '#ffffff'];
const CLAN_ICONS = ['shield', 'skull', 'flame', 'crown', 'swords', 'bone', 'paw', 'leaf', 'moon', 'zap', 'eye', 'droplet'];
const CLAN_NAMES = ['Ostrel Wardens', 'Garras del Norte', 'Colmillo Rojo', 'Manada Gris', 'Sombras del Pantano', 'Reyes de Highland', 'Lluvia de Ceniza', 'Los Carroñeros', 'Río Profundo', 'Cresta Alta', 'Huesos Viejos', 'Luna Llena', 'Trueno Verde', 'Ojo de Ámbar', 'Bruma', 'Escamas', 'Fuego Lento', 'Hoja Afilada', 'Raíz', 'Pico Helado', 'Marea', 'Polvo', 'Savia'];

function clanSummary(i) {
  const members = 3 + ((i * 7) % 18);
  return {
    id: 'c' + (i + 1),
    tag: CLAN_NAMES[i].replace(/[^A-Z]/g, '').slice(0, 3) || 'CL' + i,
    name: CLAN_NAMES[i],
    color: CLAN_COLOURS[i % CLAN_COLOURS.length],
    icon: CLAN_ICONS[i % CLAN_ICONS.length],
    logoUrl: null,
    level: 1 + ((23 - i) % 9),
    members,
    slots: members + (i % 3 === 0 ? 0 : 4),
    online: i === 4 ? null : (i * 3) % 7,
    kills: 1200 - i * 41,
    deaths: 200 + i * 9,
    playSec: 3600 * (900 - i * 30) + 1200,
    joinMode: ['open', 'apply', 'invite'][i % 3],
  };
}

function members(role) {
  const list = [
    { steamId: '76561190000000101', name: 'Brasa', role: 'leader', online: true, className: 'BP_Allosaurus_C', xpEarned: 18200, kills: 410, deaths: 80, playSec: 560000, deposited: 42000 },
    { steamId: '76561190000000102', name: 'Luma', role: 'officer', online: true, className: 'BP_Carnotaurus_C', xpEarned: 9100, kills: 190, deaths: 61, playSec: 310000, deposited: 12000, customRank: 'Rastreadora' },
    { steamId: '76561190000000103', name: 'Kesh', role: 'member', online: false, xpEarned: 5400, kills: 120, deaths: 40, playSec: 200000, deposited: 0 },
    { steamId: '76561190000000104', name: 'Orvo', role: 'member', online: true, className: 'BP_Troodon_C', xpEarned: 2300, kills: 44, deaths: 50, playSec: 90000, deposited: 3000 },
    { name: 'Sin cuenta', role: 'member', online: false, xpEarned: 0, kills: 3, deaths: 9, playSec: 4000, deposited: 0 },
  ];
  const me = { steamId: SELF, name: 'Rastreadora', role, online: true, className: 'BP_Tyrannosaurus_C', xpEarned: 12000, kills: 240, deaths: 70, playSec: 400000, deposited: 20000 };
  if (role === 'leader') list[0] = { ...list[0], ...me };
  else if (role === 'officer') list[1] = { ...list[1], ...me, customRank: null };
  else if (role === 'member') list.splice(2, 0, me);
  return list;
}

function clanRecord(role, now) {
  const summary = clanSummary(0);
  const list = members(role);
  return {
    ...summary,
    members: list.length,
    slots: 12,
    description: 'Guardianes de la costa de Ostrel. Patrullas cada noche, reuniones los domingos.',
    maxLevel: 10,
    xp: 7400,
    xpNeeded: 7400,
    bank: 58200,
    levelUpCost: 25000,
    aiKills: 930,
    createdAt: new Date(now - 96 * 86400000).toISOString(),
    territories: [{ id: 't1' }, { id: 't3' }],
    territoryStats: { zoneSec: 400000, contestedSec: 80000, faceOffs: 61, capturesAll: 12, apexCapturesAll: 4, defensesAll: 22, apexHoldSec: 200000, highlandHoldSec: 30000, fullSetSec: 20000, bonusCycles: 150 },
    memberList: list,
    customRanks: [{ id: 'r1', name: 'Rastreadora' }, { id: 'r2', name: 'Centinela' }],
    rankNames: { leader: 'Alfa', officer: 'Officer', member: 'Member' },
    log: [
      { id: 'l1', createdAt: new Date(now - 5 * 60000).toISOString(), type: 'deposit', name: 'Luma', amount: 5000 },
      { id: 'l2', createdAt: new Date(now - 50 * 60000).toISOString(), type: 'admin', name: null, amount: 1500, data: { field: 'coins', by: 'Misiones de clan | Brasa | Cazar 10 presas' } },
      { id: 'l3', createdAt: new Date(now - 3 * 3600000).toISOString(), type: 'level_up', name: 'Brasa', data: { level: 6 } },
      { id: 'l4', createdAt: new Date(now - 26 * 3600000).toISOString(), type: 'member_kick', name: 'Luma', data: { targetName: 'Vado' } },
      { id: 'l5', createdAt: new Date(now - 50 * 3600000).toISOString(), type: 'territory', name: 'Highland' },
      { id: 'l6', createdAt: new Date(now - 80 * 3600000).toISOString(), type: 'join', name: 'Orvo' },
    ],
  };
}

function territoriesOf(ownId) {
  const own = { id: ownId, tag: 'OW', name: 'Ostrel Wardens', color: '#ff7200' };
  const rival = { id: 'c2', tag: 'GN', name: 'Garras del Norte', color: '#e84d4d' };
  return {
    enabled: true,
    territories: [
      { id: 't1', name: 'Highland', lat: -120000, long: 80000, radiusM: 420, enabled: true, owner: own, capturing: { id: 'c2', name: 'Garras del Norte', progress: 42.6 }, contested: true },
      { id: 't2', name: 'Bahía Sur', lat: 380000, long: -150000, radiusM: 350, enabled: true, owner: rival, capturing: null, contested: false },
      { id: 't3', name: 'Cantera', lat: 60000, long: 320000, radiusM: 500, enabled: true, owner: own, capturing: null, contested: false },
      { id: 't4', name: 'Pantano', lat: -350000, long: -300000, enabled: true, owner: null, capturing: null, contested: false },
      { id: 't5', name: 'Cumbre Negra', lat: 250000, long: 420000, radiusM: 300, enabled: true, owner: rival, capturing: { id: ownId, name: 'Ostrel Wardens', pct: 18 }, contested: true },
    ],
  };
}

function missionBoard(now) {
  const day = new Date(now);
  const dayEnd = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate() + 1);
  const monthEnd = Date.UTC(day.getUTCFullYear(), day.getUTCMonth() + 1, 1);
  const mission = (id, title, metric, value, target, points, rewards, done, reward) => ({ id, title, desc: 'Entre todos los miembros del clan.', metric, value, target, points, done, reward, rewards });
  const rank = (i, clan) => ({ rank: i + 1, clan, dailyDone: 9 - i, monthlyDone: 4 - (i % 4), points: 900 - i * 70 });
  return {
    day: {
      missions: [
        mission('d1', 'Cazar 10 presas', 'kills', 12, 10, 40, [{ kind: 'coins', amount: 1500, paid: false }, { kind: 'xp', amount: 300, paid: false }], true, 'claimable'),
        mission('d2', 'Jugar 6 horas', 'playSec', 15000, 21600, 30, [{ kind: 'xp', amount: 400 }], false, 'none'),
        mission('d3', 'Depositar 5000', 'deposits', 5000, 5000, 20, [{ kind: 'xp', amount: 200, paid: true }], true, 'paid'),
        mission('d4', 'Defender una zona', 'defenses', 0, 0, 10, [{ kind: 'coins', amount: 800 }], false, 'none'),
      ],
      completed: 2, points: 60, coinsPaid: 0, xpPaid: 200, coinsClaimable: 1500, xpClaimable: 300, endsAt: dayEnd,
    },
    month: {
      missions: [
        mission('m1', 'Capturar 3 territorios', 'captures', 2, 3, 200, [{ kind: 'coins', amount: 10000 }, { kind: 'xp', amount: 3000 }], false, 'none'),
        mission('m2', 'Retener zonas 50 h', 'holdSec', 190000, 180000, 150, [{ kind: 'coins', amount: 6000, paid: true }, { kind: 'xp', amount: 1500, paid: false }], true, 'claimable'),
      ],
      completed: 1, points: 150, coinsPaid: 6000, xpPaid: 0, coinsPaidTotal: 6000, xpPaidTotal: 0, coinsClaimable: 0, xpClaimable: 1500, endsAt: monthEnd,
    },
    backlog: {
      items: [
        { scope: 'month', missionId: 'm9', period: 'm-2025-11', title: 'Cazar 300 presas', rewards: [{ kind: 'coins', amount: 8000 }] },
        { scope: 'day', missionId: 'd7', period: 'd-2026-12-14', title: 'Depositar 2000', rewards: [{ kind: 'xp', amount: 250 }] },
      ],
      coins: 8000,
      xp: 250,
    },
    myRank: { points: 1480 },
    ranking: Array.from({ length: 12 }, (_, i) => rank(i, clanSummary(i))),
  };
}

function historyOf(now) {
  const own = { id: 'c1', name: 'Ostrel Wardens' };
  return {
    holding: [{ territoryId: 't1', since: now - 26 * 3600000 }, { territoryId: 't3', since: now - 20000 }, { territoryId: 't2', since: now - 7 * 86400000 }],
    events: [
      { kind: 'captured', clan: own, territory: { name: 'Cantera' }, prev: { name: 'Garras del Norte' }, at: now - 20000 },
      { kind: 'attack', clan: { name: 'Garras del Norte' }, territory: { name: 'Highland' }, prev: own, at: now - 600000 },
      { kind: 'defended', clan: own, territory: { name: 'Highland' }, at: now - 3 * 3600000 },
      { kind: 'captured', clan: null, territory: { name: 'Pantano' }, at: now - 30 * 3600000 },
    ],
  };
}

function shopOf() {
  return {
    products: [
      { id: 'boost-growth', name: 'Crecimiento x2 (24 h)', price: 12000, available: true },
      { id: 'boost-food', name: 'Barra de comida llena', price: 3000, available: true },
      { id: 'boost-prime', name: 'Prime instantáneo', price: 60000, available: false },
    ],
    history: [
      { id: 'o-31', name: 'Barra de comida llena', price: 3000, status: 'used' },
      { id: 'o-30', name: 'Crecimiento x2 (24 h)', price: 12000, status: 'saved' },
    ],
    inventory: [
      { id: 'g-1', name: 'Crecimiento x2 (24 h)', status: 'ready' },
      { id: 'g-2', name: 'Barra de comida llena', status: 'review' },
    ],
  };
}

function skinsOf() {
  const preview = (body, markings) => ({ body, markings, flank: '#3a2a1a', underbelly: '#e0d0b0', detail1: '#202020', maleDisplay: '#ff3300', eyes: '#ffee00', teeth: '#ffffff', mouth: '#802020', claws: '#111111' });
  return {
    current: 's1',
    pending: null,
    changePrice: 20000,
    skins: [
      { id: 's1', label: 'Brasa volcánica', available: false, selected: true, owner: { tag: 'OW', name: 'Ostrel Wardens' }, swatch: ['#ff7200', '#301000', '#e0d0b0'], preview: preview('#c84a10', '#301000') },
      { id: 's2', label: 'Niebla de pantano', available: true, selected: false, owner: null, swatch: ['#5a7a5a', '#203020'], preview: preview('#5a7a5a', '#203020') },
      { id: 's3', label: 'Hielo', available: false, selected: false, owner: { tag: 'GN', name: 'Garras del Norte' }, reservationKind: 'pending', swatch: ['#a0d0ff', '#ffffff'], preview: preview('#a0d0ff', '#ffffff') },
    ],
  };
}

function visibilityOf(role) {
  return {
    enabled: true,
    canManage: role === 'leader',
    members: members(role).filter((m) => m.steamId).map((m, i) => ({ steamId: m.steamId, name: m.name, role: m.role, enabled: i % 2 === 0 })),
  };
}

function visibilityHistory(page) {
  const events = Array.from({ length: 10 }, (_, i) => ({
    createdAt: new Date(Date.UTC(2026, 11, 16, 20 - i, 15)).toISOString(),
    actorSteamId: '76561190000000101',
    actorName: i % 3 === 0 ? 'Brasa' : 'Luma',
    targetSteamId: '76561190000000103',
    targetName: 'Kesh',
    scope: i === 2 ? 'all' : 'member',
    enabled: i % 2 === 0,
  }));
  return { events, page, pages: 3, total: 27 };
}

// options: role of the user in clan c1 ('leader', 'officer', 'member' or null for no clan);
// balance; clans (count); overrides: 'METHOD /path' -> value or function.
function clanApi(options = {}) {
  const now = options.now ?? Date.now();
  const role = options.role === undefined ? 'leader' : options.role;
  const count = options.clans ?? 23;
  const clans = Array.from({ length: count }, (_, i) => clanSummary(i));
  const state = { balance: options.balance ?? 12500, bank: 58200 };
  const ownClan = role ? { ...clans[0], members: members(role).length, slots: 12, xp: 7400, xpNeeded: 7400 } : null;
  const mine = {
    role,
    clan: ownClan,
    invites: role ? [] : [{ clanId: 'c3', clan: { id: 'c3', name: 'Colmillo Rojo', tag: 'CR' } }],
    requests: role ? [] : [{ clanId: 'c2', clanName: 'Garras del Norte' }],
    pending: role ? [{ steamId: '76561190000000201', name: 'Tessa', kind: 'request' }, { steamId: '76561190000000202', playerName: 'Wren', kind: 'invite' }] : [],
    allyIds: ['c5'],
  };
  const config = {
    createPrice: 50000,
    nameMax: 24,
    tagMax: 5,
    levels: Array.from({ length: 10 }, (_, i) => ({ level: i + 1, slots: 8 + i * 2 })),
    customization: { prices: { logo: 10000, name: 15000, tag: 10000, color: 5000, rank: 20000 }, maxRanks: 10, logoMaxBytes: 1500000 },
    clanShopEnabled: true,
    clanSkins: { enabled: true },
    clanBankWithdrawalsEnabled: true,
  };
  const answers = {
    'GET /api/me/clans': ({ path }) => {
      const q = new URL('http://x' + path).searchParams.get('search');
      const list = q ? clans.filter((c) => c.name.toLowerCase().includes(q.toLowerCase())) : clans;
      return { config, clans: list, territories: territoriesOf('c1'), mine };
    },
    'GET /api/me/clans/c1': () => ({ viewerRole: role, selfSteamId: SELF, motd: { text: 'Guerra por Highland el sábado a las 21:00. ¡Todos conectados!', by: 'Brasa', at: new Date(now - 2 * 3600000).toISOString() }, motdMax: 240, clan: { ...clanRecord(role ?? 'none', now), bank: state.bank } }),
    'GET /api/me/clans/c2': () => ({ viewerRole: null, selfSteamId: SELF, motd: null, clan: { ...clanSummary(1), description: 'Del norte helado.', maxLevel: 10, xp: 300, xpNeeded: 2000, memberList: members('none').slice(0, 4).map((m) => ({ ...m, steamId: m.steamId?.replace('0001', '0301') })), log: [] } }),
    'GET /api/me/clans/missions': () => missionBoard(now),
    'GET /api/me/clans/territory-history': () => historyOf(now),
    'GET /api/me/clans/shop': shopOf(),
    'GET /api/me/clans/skins': skinsOf(),
    'GET /api/me/clans/map-visibility': () => visibilityOf(role),
    'GET /api/me/clans/map-visibility/history': ({ path }) => visibilityHistory(Number(new URL('http://x' + path).searchParams.get('page')) || 1),
    'GET /api/me/vornpilot-balance': () => ({ balance: state.balance }),
    'GET /api/me/wallet': { membership: { tier: { name: 'Alfa' } } },
    'GET /api/public/territories': () => territoriesOf('c1'),
    'GET /api/public/territory-rules': { enabled: false },
    'GET /api/me/player-profile': {
      name: 'Luma', species: 'Carnotaurus', playHours: 312, clan: { tag: 'OW', name: 'Ostrel Wardens', color: '#ff7200' }, partial: false,
      stats: { kills: 190, deaths: 61, kd: 3.11, nests: 4, rankKills: 12, rankKd: 8 }, level: { level: 14, xp: 28100, pct: 62, toNext: 3900 },
      missions: { claimed: 18, claimedXp: 5400, recent: [{ name: 'Cazar 10 presas', xp: 300 }] }, recentDeaths: [{ species: 'Carnotaurus', diedAt: '2026-12-15T21:30:00Z' }],
      shareUrl: 'https://platform.example/p/luma', links: { whatsapp: 'https://wa.me/?text=x', x: 'https://x.com/intent/post?text=x', facebook: 'https://facebook.com/sharer', telegram: 'https://t.me/share' },
    },
    'POST /api/me/clans/bank': ({ body }) => {
      if (body.action === 'deposit') {
        state.balance -= body.amount;
        state.bank += body.amount;
      } else state.bank -= body.amount;
      return { ok: true, bank: state.bank };
    },
    'POST /api/me/clans/missions/claim': { ok: true, rewards: [{ kind: 'coins', amount: 1500 }, { kind: 'xp', amount: 300 }] },
    ...(options.overrides ?? {}),
  };
  return ({ method, path, body }) => {
    const key = method + ' ' + path.split('?')[0];
    if (!(key in answers)) {
      if (method !== 'GET' && key.startsWith(method + ' /api/me/clans')) return { ok: true };
      throw 'NOT_FOUND';
    }
    const a = answers[key];
    if (typeof a === 'function') return a({ method, path, body });
    return JSON.parse(JSON.stringify(a));
  };
}

export { clanApi, clanSummary, clanRecord, missionBoard, territoriesOf, historyOf, members, SELF };
