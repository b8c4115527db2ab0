// Quests of the missions tab: states, reward reading, filter options, filtering and sorting.

export const QUEST_ERRORS = {
  STEAM_NOT_VERIFIED: 'Vincula tu cuenta de Steam para ver tus misiones.',
  GUILD_MEMBERSHIP_REQUIRED: 'Necesitas ser miembro del Discord para usar esta sección.',
  INVALID_QUEST_ID: 'ID de misión no válido.',
  QUEST_NOT_FOUND: 'La misión ya no está disponible.',
  ALREADY_ACCEPTED: 'Ya aceptaste esta misión.',
  NOT_ACCEPTABLE: 'Esta misión no se puede aceptar ahora.',
  NOT_COMPLETED: 'La misión todavía no está completada.',
  ALREADY_CLAIMED: 'La recompensa ya fue cobrada.',
  NOT_ACCEPTED: 'Ya no tienes esta misión aceptada. Actualiza la lista.',
  QUEST_COMPLETED: 'La misión está completada; debes cobrar la recompensa.',
  IDEMPOTENCY_IN_PROGRESS: 'Esa operación se está procesando. Espera unos segundos.',
  UPSTREAM_TIMEOUT: 'VornPilot tardó demasiado en responder.',
  UPSTREAM_UNREACHABLE: 'No se pudo contactar con VornPilot.',
  RATE_LIMITED: 'Demasiadas peticiones. Espera un minuto.',
};

export const STATES = [
  { id: 'open', label: 'Disponible' },
  { id: 'active', label: 'En curso' },
  { id: 'ready', label: 'Lista para cobrar' },
  { id: 'claimed', label: 'Cobrada' },
  { id: 'locked', label: 'No disponible' },
];

export const DEFAULT_FILTERS = { search: '', window: 'all', status: 'all', xp: 'all', reward: 'all', sort: 'time' };

export const SORTS = [
  { id: 'time', label: 'Tiempo (menor a mayor)' },
  { id: 'xp', label: 'XP (mayor primero)' },
  { id: 'reward', label: 'Premio (mayor primero)' },
  { id: 'name', label: 'Nombre (A-Z)' },
];

export function questState(q) {
  if (q?.accepted !== true && q?.canAccept === true) return 'open';
  if (q?.claimed === true) return 'claimed';
  if (q?.completed === true && q?.progressId !== undefined && q?.progressId !== null) return 'ready';
  if (q?.accepted === true) return 'active';
  if (q?.canAccept === true) return 'open';
  return 'locked';
}

export function stateLabel(state) {
  return STATES.find((s) => s.id === state)?.label ?? '';
}

// Decomposed, combining marks removed, lower-cased, trimmed.
export function normalise(text) {
  return String(text ?? '')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .trim();
}

function readNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string') {
    const n = Number(value.replace(/,/g, '').trim());
    return value.trim() !== '' && Number.isFinite(n) ? n : 0;
  }
  return 0;
}

// One reward as {amount, kind}: "1,500 monedas" reads 1500 and "monedas".
export function readReward(reward) {
  if (typeof reward === 'string') {
    const match = /^\s*([0-9.,]+)/.exec(reward);
    if (!match) return { amount: 0, kind: normalise(reward) };
    const n = Number(match[1].replace(/,/g, ''));
    return { amount: Number.isFinite(n) ? n : 0, kind: normalise(reward.slice(match[0].length)) };
  }
  if (reward && typeof reward === 'object') {
    const amount = readNumber(reward.amount !== undefined && reward.amount !== null ? reward.amount : reward.value);
    const kind = reward.kind !== undefined && reward.kind !== null ? reward.kind : reward.type;
    return { amount, kind: normalise(typeof kind === 'string' ? kind : '') };
  }
  return { amount: 0, kind: '' };
}

function rewards(q) {
  return Array.isArray(q?.rewards) ? q.rewards.map(readReward) : [];
}

export function rewardTotal(q) {
  return rewards(q).reduce((sum, r) => sum + r.amount, 0);
}

export function rewardKinds(q) {
  return rewards(q)
    .map((r) => r.kind)
    .filter((k) => k !== '');
}

// A reward as the card shows it.
export function rewardLabel(reward) {
  if (typeof reward === 'string') return reward;
  if (!reward || typeof reward !== 'object') return '';
  const amount = reward.amount ?? reward.value;
  const kind = reward.kind ?? reward.type;
  return [amount, kind].filter((p) => p !== undefined && p !== null && String(p) !== '').join(' ');
}

export function windowDays(q) {
  return typeof q?.acceptWindowDays === 'number' && q.acceptWindowDays > 0 ? q.acceptWindowDays : null;
}

function xpOf(q) {
  return typeof q?.xp === 'number' && Number.isFinite(q.xp) ? q.xp : 0;
}

export function filterOptions(quests) {
  const windows = [...new Set(quests.map(windowDays).filter((d) => d !== null))].sort((a, b) => a - b);
  const hasNone = quests.some((q) => windowDays(q) === null);
  const xps = [...new Set(quests.map(xpOf))].sort((a, b) => a - b);
  const kinds = [...new Set(quests.flatMap(rewardKinds))].sort();
  return {
    window: [
      ...windows.map((n) => ({ value: String(n), label: `Cada ${n} día(s)` })),
      ...(hasNone ? [{ value: 'none', label: 'Sin ventana' }] : []),
    ],
    xp: xps.map((n) => ({ value: String(n), label: `${n} XP` })),
    reward: kinds.map((k) => ({ value: k, label: k.charAt(0).toUpperCase() + k.slice(1) })),
  };
}

const COLLATOR = new Intl.Collator('es', { sensitivity: 'base' });

export function visibleQuests(quests, f) {
  const needle = normalise(f.search);
  const kept = quests
    .map((q, index) => ({ q, index }))
    .filter(({ q }) => {
      if (f.status !== 'all' && questState(q) !== f.status) return false;
      if (f.window !== 'all') {
        const d = windowDays(q);
        if (f.window === 'none' ? d !== null : String(d) !== f.window) return false;
      }
      if (f.xp !== 'all' && String(xpOf(q)) !== f.xp) return false;
      if (f.reward !== 'all' && !rewardKinds(q).includes(f.reward)) return false;
      if (needle && !normalise(`${q?.name ?? ''} ${q?.description ?? ''}`).includes(needle)) return false;
      return true;
    });
  const windowKey = (q) => windowDays(q) ?? Number.POSITIVE_INFINITY;
  const primary = {
    xp: (a, b) => xpOf(b.q) - xpOf(a.q),
    reward: (a, b) => rewardTotal(b.q) - rewardTotal(a.q),
    name: (a, b) => COLLATOR.compare(String(a.q?.name ?? ''), String(b.q?.name ?? '')),
  }[f.sort];
  kept.sort((a, b) => {
    const first = primary ? primary(a, b) : 0;
    if (first !== 0) return first;
    const wa = windowKey(a.q);
    const wb = windowKey(b.q);
    if (wa !== wb) return wa < wb ? -1 : 1;
    return a.index - b.index;
  });
  return kept.map(({ q }) => q);
}
