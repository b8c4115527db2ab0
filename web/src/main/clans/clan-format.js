// Texts of the clans tab: numbers, ages, play time, role titles, colours, the failure messages of
// the clan calls, the activity lines and the clan achievements. Pure functions over the
// platform's answers, where every field may be missing.
import { colorOr } from '../../lib/prime.js';

const GROUPED = new Intl.NumberFormat('es-ES');

// A number from the platform: a missing or unreadable value counts as 0.
export function num(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function formatCoins(value) {
  return typeof value === 'number' && Number.isFinite(value) ? GROUPED.format(value) : '0';
}

function validTime(value) {
  if (value === null || value === undefined || value === '') return null;
  const t = new Date(value).getTime();
  return Number.isFinite(t) ? t : null;
}

export function relativeAge(value, now = Date.now()) {
  const t = validTime(value);
  if (t === null) return '';
  const m = Math.max(0, Math.round((now - t) / 60000));
  if (m < 1) return 'ahora';
  if (m < 60) return `${m}m`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h`;
  return `${Math.round(h / 24)}d`;
}

export function formatPlayTime(seconds) {
  const s = Math.max(0, num(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

export function kdValue(kills, deaths) {
  const k = num(kills);
  const d = num(deaths);
  return d > 0 ? k / d : k;
}

export function kdText(kills, deaths) {
  return kdValue(kills, deaths).toFixed(1);
}

const MEDIUM = new Intl.DateTimeFormat('es-ES', { dateStyle: 'medium' });

export function foundedText(createdAt) {
  const t = validTime(createdAt);
  return t === null ? '—' : MEDIUM.format(new Date(t));
}

export function xpProgress(xp, xpNeeded) {
  const have = num(xp);
  const need = num(xpNeeded);
  if (need > 0) {
    return { percent: Math.min(100, Math.max(0, Math.round((have / need) * 100))), label: `${formatCoins(have)} / ${formatCoins(need)} XP` };
  }
  return { percent: 100, label: `${formatCoins(have)} XP` };
}

/* ---------- vocabularies ---------- */

export const JOIN_MODES = [
  ['open', 'Cualquiera'],
  ['apply', 'Con solicitud'],
  ['invite', 'Solo por invitación'],
];

export function joinModeText(mode) {
  return JOIN_MODES.find(([key]) => key === mode)?.[1] ?? String(mode ?? '');
}

const ROLE_NAMES = { leader: 'Líder', officer: 'Oficial', member: 'Miembro' };
const ENGLISH_DEFAULTS = { leader: 'Leader', officer: 'Officer', member: 'Member' };

// The clan's own title for a role when it set one, else the Spanish name; an unknown role shows
// its key.
export function roleTitle(role, rankNames) {
  const own = rankNames?.[role];
  if (typeof own === 'string' && own.trim() !== '' && own !== ENGLISH_DEFAULTS[role] && Object.hasOwn(ROLE_NAMES, role)) return own;
  return Object.hasOwn(ROLE_NAMES, role) ? ROLE_NAMES[role] : String(role ?? '');
}

export function ownRankName(rankNames, role) {
  const own = rankNames?.[role];
  return typeof own === 'string' && own !== ENGLISH_DEFAULTS[role] ? own : '';
}

export const CLAN_COLORS = ['#ff7200', '#e84d4d', '#f7d90f', '#4caf50', '#14a89a', '#3d6ae8', '#8e4fc9', '#e9408a', '#9e9ea6', '#ffffff'];
export const DEFAULT_CLAN_COLOR = '#ff7200';

export function clanColor(value) {
  return colorOr(value, DEFAULT_CLAN_COLOR);
}

export const EMBLEMS = ['shield', 'skull', 'flame', 'crown', 'swords', 'bone', 'paw', 'leaf', 'moon', 'zap', 'eye', 'droplet'];

export function emblemKey(value) {
  return EMBLEMS.includes(value) ? value : 'shield';
}

const LOGO_PATH = /^\/api\/public\/clan-logo\/[\w-]+(\?v=\w+)?$/;

// Only the platform's own logo path is shown as an image; anything else draws the emblem.
export function logoPath(value) {
  return typeof value === 'string' && LOGO_PATH.test(value) ? value : null;
}

export const DESCRIPTION_MAX = 200;

// The tag as typed: letters and digits of any script, upper-cased.
export function cleanTag(text) {
  return String(text ?? '')
    .replace(/[^\p{L}\p{N}]/gu, '')
    .toUpperCase();
}

// The game class without its blueprint decoration ("BP_Raptor_C" reads "Raptor").
export function className(text) {
  return String(text ?? '')
    .replace(/^BP_/, '')
    .replace(/_C$/, '');
}

// The display name and id of an entry of `invites` or `requests`.
export function entryClanId(entry) {
  const v = entry?.clanId ?? entry?.clan?.id ?? entry?.clan?.tag ?? entry?.tag ?? entry?.id;
  return v == null ? '' : String(v);
}

export function entryClanName(entry) {
  const v = entry?.clan?.name ?? entry?.clanName ?? entry?.name ?? entry?.clan?.tag ?? entry?.tag;
  return v == null || v === '' ? 'Clan' : String(v);
}

export function pendingName(entry) {
  return String(entry?.name || entry?.playerName || entry?.steamName || entry?.steamId || '');
}

/* ---------- failure messages ---------- */

const DETAIL_PATTERNS = [
  [/already in a clan/i, 'Ya perteneces a un clan.'],
  [/not in a clan|no clan/i, 'No perteneces a ningún clan.'],
  [/bank doesn'?t have/i, 'El banco del clan no tiene tanto.'],
  [/needs more xp/i, 'Tu clan necesita más XP primero.'],
  [/max(imum)? level/i, 'El clan ya está en el nivel máximo.'],
  [/no player with that name/i, 'Ningún jugador con ese nombre ha jugado aquí.'],
  [/isn'?t in your clan|not in your clan/i, 'Ese jugador no está en tu clan.'],
  [/only the leader/i, 'Solo el líder puede hacer eso.'],
  [/leader or officer|officers? only/i, 'Solo el líder o un oficial pueden hacer eso.'],
  [/clan not found/i, 'Clan no encontrado.'],
  [/(name|tag).*(taken|exists|in use)|already (taken|exists|in use)/i, 'Ese nombre o etiqueta ya está en uso.'],
  [/(clan|it).*is full|no (free )?slots|full/i, 'El clan está completo.'],
  [/not enough|insufficient|afford/i, 'No tienes monedas suficientes.'],
  [/hand over|transfer.*lead/i, 'Cede el liderazgo antes de abandonar el clan.'],
  [/daily/i, 'Has alcanzado el límite diario de retiros.'],
  [/bank.*(limit|max)/i, 'El banco del clan alcanzó su límite.'],
  [/already (invited|requested|a member)/i, 'Esa invitación o solicitud ya existe.'],
];

const STEAM = 'Vincula tu cuenta de Steam para usar los clanes.';

export const CLAN_ERRORS = Object.freeze({
  STEAM_NOT_VERIFIED: STEAM,
  STEAM_REQUIRED: STEAM,
  GUILD_MEMBERSHIP_REQUIRED: 'Necesitas ser miembro del Discord para usar esta sección.',
  NOT_CONFIGURED: 'Los clanes no están configurados en el servidor.',
  LOGIN_REQUIRED: 'Inicia sesión en el overlay para usar los clanes.',
  UNAUTHENTICATED: 'Tu sesión expiró. Vuelve a entrar.',
  RATE_LIMITED: 'Demasiadas peticiones. Espera un minuto.',
  PLAYER_NOT_FOUND: 'VornPilot no te encuentra como jugador.',
  UPSTREAM_TIMEOUT: 'VornPilot tardó demasiado en responder.',
  UPSTREAM_UNREACHABLE: 'No se pudo contactar con VornPilot.',
  ACTION_IN_PROGRESS: 'Ya hay una acción en curso. Espera unos segundos.',
  INVALID_ACTION: 'Acción no válida.',
  NOT_FOUND: 'No se encontró ese clan o jugador.',
  LOCKED: 'Todavía no se cumplen los requisitos para esto.',
  FORBIDDEN: 'No tienes permiso para hacer esto.',
  INVALID_NAME: 'El nombre no es válido (solo letras, números, espacios y . _ \' -).',
  INVALID_TAG: 'La etiqueta no es válida (solo letras y números, sin espacios).',
  INVALID_COLOR: 'Color no válido.',
  INVALID_ICON: 'Emblema no válido.',
  INVALID_JOIN_MODE: 'Modo de ingreso no válido.',
  INVALID_DESCRIPTION: `La descripción no puede pasar de ${DESCRIPTION_MAX} caracteres.`,
  INVALID_AMOUNT: 'Introduce una cantidad entera mayor que 0.',
  INVALID_TARGET: 'Jugador no válido.',
  INVALID_ROLE: 'Rango no válido.',
  INVALID_CLAN: 'Clan no válido.',
  ALREADY_IN_CLAN: 'Ya perteneces a un clan.',
  CLAN_TAKEN: 'Ese nombre o etiqueta ya está en uso. Elige otro.',
  NOT_A_MEMBER: 'Ese jugador no es del clan.',
  NOT_IN_CLAN: 'Necesitas pertenecer a un clan.',
  LEADER_REQUIRED: 'Solo el líder del clan puede hacer esto.',
  MANAGER_REQUIRED: 'Solo el líder y los oficiales pueden hacer esto.',
  INSUFFICIENT_FUNDS: 'No tienes monedas suficientes; no se cobró nada.',
  CLAN_DISBAND_UNCERTAIN: 'No se pudo confirmar la disolución. Contacta al staff antes de volver a intentarlo.',
  ALREADY_ALLIED: 'Ya son aliados.',
  ALLY_PROPOSAL_EXISTS: 'Ya hay una propuesta de alianza pendiente con ese clan.',
  ALLY_LIMIT: 'Uno de los dos clanes ya tiene el máximo de aliados.',
  NO_PROPOSAL: 'Esa propuesta de alianza ya no existe.',
  NOT_ALLIED: 'Ese clan no es tu aliado.',
  // missions
  ALREADY_CLAIMED: 'Esa recompensa ya fue cobrada.',
  MISSION_NOT_COMPLETED: 'Esa misión todavía no está cumplida (o su periodo ya terminó).',
  CLAIM_IN_PROGRESS: 'Esa recompensa se está cobrando ahora mismo.',
  CLAIM_FAILED: 'No se pudo abonar el premio. No se perdió: vuelve a pulsar «Cobrar» en un momento.',
  REWARDS_DISABLED: 'Las recompensas de misiones están desactivadas por ahora.',
  // economy and administration
  INVALID_RANK_NAME: 'Un nombre de rango no es válido (hasta 20 caracteres, solo letras y números).',
  CLAN_WITHDRAWALS_DISABLED: 'No se pueden retirar monedas del banco del clan.',
  CLAN_SHOP_CHARGE_UNCERTAIN: 'No se confirmó el cobro. No repitas la compra; contacta al staff.',
  CLAN_SHOP_CHARGE_PENDING: 'Hay una compra del clan pendiente de revisión.',
  CLAN_SHOP_CHARGE_REJECTED: 'Se verificó que el cobro no se realizó.',
  CLAN_SHOP_DELIVERY_UNCERTAIN: 'No se confirmó la entrega. Contacta al staff antes de intentarlo de nuevo.',
  CLAN_SHOP_REDEEM_PENDING: 'Hay una entrega pendiente de revisión para este jugador.',
  CLAN_SHOP_ITEM_UNAVAILABLE: 'Este producto ya no está disponible para usar.',
  NOT_IN_GAME: 'El destinatario debe estar en el juego con un dinosaurio vivo.',
  ALREADY_FULL: 'La barra del destinatario ya está llena.',
  ALREADY_AT_TARGET: 'La barra del destinatario ya alcanzó el objetivo.',
  CLAN_SKINS_DISABLED: 'Las skins de clanes todavía no están activadas.',
  CLAN_SKIN_TAKEN: 'Esa skin ya está reservada por otro clan.',
  CLAN_SKIN_PENDING: 'Hay un cambio pendiente de revisión por el staff.',
  CLAN_SKIN_CHARGE_UNCERTAIN: 'No se pudo confirmar el cobro. No repitas el pago y contacta al staff.',
  CLAN_SKIN_PLAYER_NOT_LIVE: 'Entra al servidor con un dinosaurio activo para aplicar la skin.',
  CLAN_SKIN_NOT_SELECTED: 'El líder todavía no ha elegido una skin.',
  CLAN_SKIN_APPLY_FAILED: 'El juego no confirmó la aplicación de la skin.',
  SKIN_IPC_UNAVAILABLE: 'El puente con el servidor de juego no está disponible.',
  NOTHING_TO_UPDATE: 'No hay cambios que guardar.',
  INSUFFICIENT_CLAN_FUNDS: 'El banco del clan no alcanza; no se cobró nada.',
  INVALID_LOGO: 'La imagen no es válida (solo JPG, PNG o GIF, hasta 1,5 MB).',
  CUSTOMIZE_FAILED: 'No se pudo aplicar el cambio; no se cobró nada.',
  USE_CUSTOMIZE: 'El color ahora se cambia en «Personalizar el clan».',
  RANK_LIMIT: 'Llegaste al máximo de rangos extra.',
  RANK_EXISTS: 'Ya existe un rango con ese nombre.',
  INVALID_RANK: 'Rango no válido.',
  INVALID_MOTD: 'El mensaje no puede pasar de 240 caracteres.',
});

function rawText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return error == null ? '' : String(error);
}

// Code and detail of a failure: "Error: " dropped, split at the first "|".
export function splitError(error) {
  const text = rawText(error).replace(/^Error: /, '');
  const bar = text.indexOf('|');
  return bar < 0 ? { code: text.trim(), detail: '' } : { code: text.slice(0, bar).trim(), detail: text.slice(bar + 1).trim() };
}

export function clanErrorText(error) {
  const { code, detail } = splitError(error);
  if (detail !== '') {
    for (const [pattern, message] of DETAIL_PATTERNS) if (pattern.test(detail)) return message;
  }
  if (Object.hasOwn(CLAN_ERRORS, code)) return CLAN_ERRORS[code];
  if (detail !== '') return detail;
  if (code !== '') return code;
  return 'Error desconocido';
}

/* ---------- activity lines ---------- */

const LOG_PATTERNS = [
  [/^territor/, (e) => (e.name ? `El clan conquistó ${e.name}` : 'El clan conquistó un territorio')],
  [/creat|found/, (e) => (e.name ? `${e.actor} fundó el clan` : 'Se fundó el clan')],
  [/disband/, (e) => `${e.actor} disolvió el clan`],
  [/level/, (e) => `${e.name || 'El clan'} subió el clan${e.level != null && e.level !== '' ? ` al nivel ${e.level}` : ' de nivel'}`],
  [/deposit/, (e) => `${e.actor} depositó ${e.amount} monedas`],
  [/withdraw/, (e) => `${e.actor} retiró ${e.amount} monedas`],
  [/kick|remov/, (e) => `${e.actor} expulsó a ${e.target || 'un miembro'}`],
  [/leave|left/, (e) => `${e.actor} abandonó el clan`],
  [/join/, (e) => `${e.actor} se unió al clan`],
  [/promot|role|rank/, (e) => `${e.actor} cambió el rango de ${e.target || 'un miembro'}`],
  [/invite/, (e) => `${e.actor} invitó a ${e.target || 'un jugador'}`],
  [/request/, (e) => `${e.actor} solicitó unirse`],
  [/captur/, (e) => `${e.actor} capturó un territorio`],
  [/rename/, (e) => `${e.actor} renombró el clan`],
  [/setting|update|edit/, (e) => `${e.actor} cambió los ajustes`],
];

const text = (v) => (v == null ? '' : String(v));

export function clanLogText(entry) {
  const type = text(entry?.type);
  const data = entry?.data && typeof entry.data === 'object' ? entry.data : {};
  const name = text(entry?.name);
  if (type.toLowerCase() === 'admin') {
    const v = num(entry?.amount);
    const xp = data.field === 'xp';
    const change = `${v > 0 ? '+' : ''}${formatCoins(v)}${xp ? ' de XP' : ' monedas'}`;
    const by = text(data.by);
    if (by.startsWith('Misiones de clan') && v > 0) {
      const parts = by.split('|').map((p) => p.trim());
      const claimer = parts[1] ?? '';
      const title = parts[2] ?? '';
      return [
        claimer ? `${claimer} cobró` : 'Se cobró',
        (title ? `la misión «${title}»` : 'una misión de clan') + ':',
        change,
        xp ? 'depositados' : 'depositadas',
        xp ? 'en el clan' : 'en el banco del clan',
      ].join(' ');
    }
    return `La administración ajustó ${xp ? 'la XP' : 'el banco'} del clan: ${change}`;
  }
  const facts = {
    name,
    actor: name || 'Alguien',
    amount: entry?.amount == null ? '' : formatCoins(num(entry.amount)),
    target: text(data.targetName || data.target || data.memberName),
    level: data.level,
  };
  const lower = type.toLowerCase();
  for (const [pattern, make] of LOG_PATTERNS) if (pattern.test(lower)) return make(facts);
  return `${facts.actor} · ${type || 'evento'}`;
}

/* ---------- achievements ---------- */

export const TIERS = [
  ['Bronce', '#cd7f32'],
  ['Plata', '#c0c6d0'],
  ['Oro', '#f5c542'],
  ['Platino', '#5fd0c4'],
  ['Diamante', '#7ecbff'],
];

const hours = (sec) => Math.floor(Math.max(0, num(sec)) / 3600);
const members = (c) => (Array.isArray(c?.memberList) ? c.memberList : []);
const stat = (c, key) => num(c?.territoryStats?.[key]);

export const ACHIEVEMENTS = [
  ['skull', 'Cazadores', 'bajas', (c) => num(c.kills), [10, 50, 150, 400, 1000]],
  ['paw', 'Dueños de la isla', 'bajas de IA', (c) => num(c.aiKills), [25, 100, 300, 800, 2000]],
  ['trophy', 'Letales', 'de K/D (mín. 20 bajas)', (c) => (num(c.kills) >= 20 ? num(c.kills) / Math.max(1, num(c.deaths)) : 0), [1, 1.5, 2, 3, 4]],
  ['crown', 'Clan consolidado', 'de nivel', (c) => num(c.level), (c) => [2, 4, 6, 8, Math.max(10, num(c.maxLevel) || 10)]],
  ['users', 'Manada', 'miembros', (c) => num(c.members), [3, 5, 8, 12, 20]],
  ['moon', 'Veteranos', 'días de clan', (c, now) => {
    const t = validTime(c.createdAt);
    return t === null ? 0 : Math.max(0, Math.floor((now - t) / 86400000));
  }, [3, 7, 30, 90, 180]],
  ['eye', 'Sin descanso', 'h jugadas', (c) => hours(c.playSec), [10, 50, 200, 600, 1500]],
  ['bank', 'Tesoreros', 'monedas depositadas', (c) => members(c).reduce((s, m) => s + num(m?.deposited), 0), [5000, 25000, 100000, 500000, 2000000]],
  ['flag', 'Dueños de la tierra', 'territorios', (c) => (Array.isArray(c.territories) ? c.territories.length : 0), [1, 2, 3, 4, 6]],
  ['swords', 'Leyenda del clan', 'bajas de su mejor miembro', (c) => members(c).reduce((s, m) => Math.max(s, num(m?.kills)), 0), [5, 25, 75, 200, 500]],
  ['userPlus', 'Manos a la obra', 'miembros que aportaron', (c) => members(c).filter((m) => num(m?.deposited) > 0).length, [1, 3, 6, 10, 15]],
  ['zap', 'Cosecha de XP', 'XP ganada por los miembros', (c) => members(c).reduce((s, m) => s + num(m?.xpEarned), 0), [500, 2500, 10000, 30000, 100000]],
  ['map', 'Presencia en el frente', 'h dentro de zonas de territorio', (c) => hours(c.territoryStats?.zoneSec), [5, 25, 100, 300, 800]],
  ['swords', 'Bajo fuego', 'h en zonas con clanes rivales', (c) => hours(c.territoryStats?.contestedSec), [1, 5, 20, 60, 150]],
  ['skull', 'Cara a cara', 'enfrentamientos con rivales', (c) => stat(c, 'faceOffs'), [3, 15, 50, 150, 400]],
  ['flag', 'Conquistadores', 'territorios capturados', (c) => stat(c, 'capturesAll'), [1, 3, 10, 25, 60]],
  ['crown', 'Toman la cima', 'zonas apex capturadas', (c) => stat(c, 'apexCapturesAll'), [1, 3, 8, 20, 50]],
  ['shield', 'Muro de hierro', 'defensas de territorio', (c) => stat(c, 'defensesAll'), [1, 5, 15, 40, 100]],
  ['crown', 'Señores de la cima', 'h reteniendo zonas apex', (c) => hours(c.territoryStats?.apexHoldSec), [2, 12, 48, 150, 400]],
  ['trophy', 'Reyes de Highland', 'h reteniendo Highland', (c) => hours(c.territoryStats?.highlandHoldSec), [1, 6, 24, 72, 200]],
  ['zap', 'Imperio completo', 'h con una zona apex, una medium y una small', (c) => hours(c.territoryStats?.fullSetSec), [1, 5, 20, 60, 150]],
  ['bank', 'Rentistas', 'pagos de bono de zona', (c) => stat(c, 'bonusCycles'), [6, 36, 144, 500, 1500]],
];

const KD_FORMAT = new Intl.NumberFormat('es-ES', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

// Every achievement of a clan record with its tier and progress.
export function achievementStates(clan, now = Date.now()) {
  const c = clan ?? {};
  return ACHIEVEMENTS.map(([icon, name, unit, valueOf, steps]) => {
    const thresholds = typeof steps === 'function' ? steps(c) : steps;
    const raw = valueOf(c, now);
    const value = Number.isFinite(raw) ? raw : 0;
    const tier = thresholds.filter((t) => value >= t).length;
    const next = tier < thresholds.length ? thresholds[tier] : null;
    const show = (v) => (name === 'Letales' ? KD_FORMAT.format(v) : formatCoins(v));
    return {
      icon,
      name,
      unit,
      value,
      tier,
      tierName: tier > 0 ? TIERS[tier - 1][0] : null,
      color: tier > 0 ? TIERS[tier - 1][1] : null,
      percent: next === null ? 100 : Math.min(100, Math.round((value / next) * 100)),
      text: next === null ? `Nivel máximo · ${show(value)} ${unit}` : `${show(value)} / ${show(next)} ${unit}`,
      hint: thresholds.map((t, i) => `${TIERS[i][0]}: ${show(t)}`).join(' · '),
    };
  });
}
