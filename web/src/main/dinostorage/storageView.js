// What the dino storage tab derives from the platform's records: the vault's slot list and
// filters, mutation groups, revival waiting times and the charge gift's request handling.

export const isNum = (x) => typeof x === 'number' && Number.isFinite(x);
export const LIST_MAX = 100;
// A slot's number: the core writes the slot identifier as text ("3"), older answers as a number.
export const slotNumber = (s) =>
  isNum(s) ? s : typeof s === 'string' && /^[0-9]{1,6}$/.test(s) ? Number(s) : null;
export const VAULT_MAX = 32;

export const bounded = (x, max = LIST_MAX) => (Array.isArray(x) ? x.slice(0, max) : []);

export function isMigration(features) {
  return features?.maintenance?.vault === true && features?.maintenance?.mode === 'migration';
}

export function vaultCapacity(storage) {
  const n = Number(storage?.capacity);
  return Number.isFinite(n) ? Math.min(VAULT_MAX, Math.max(0, Math.floor(n))) : 0;
}

const cleanNames = (list) => {
  const out = [];
  for (const x of bounded(list)) {
    if (typeof x !== 'string') continue;
    const name = x.trim();
    if (name === '' || name.toLowerCase() === 'none' || out.includes(name)) continue;
    out.push(name);
  }
  return out;
};

export function ownMutations(slot) {
  return cleanNames(slot?.dinosaur?.mutations);
}

export function mutationNames(slot) {
  const d = slot?.dinosaur;
  return cleanNames([...bounded(d?.mutations), ...bounded(d?.parentMutations), ...bounded(d?.elderMutationsA), ...bounded(d?.elderMutationsB)]);
}

export const GROUPS = [
  { key: 'own', field: 'mutations', es: 'Propias', en: 'Current' },
  { key: 'parents', field: 'parentMutations', es: 'Padres', en: 'Parents' },
  { key: 'elderA', field: 'elderMutationsA', es: 'Elder A', en: 'Elder A' },
  { key: 'elderB', field: 'elderMutationsB', es: 'Elder B', en: 'Elder B' },
];

export function mutationGroups(slot) {
  return GROUPS.map((g) => ({ ...g, names: cleanNames(slot?.dinosaur?.[g.field]) })).filter((g) => g.names.length > 0);
}

const squash = (x) => String(x ?? '').replace(/[^\p{L}\p{N}]/gu, '').toLowerCase();

export function matchesLive(slot, storage) {
  if (storage?.inGame !== true) return false;
  const mine = squash(slot?.species || slot?.classPath);
  return mine !== '' && mine === squash(storage?.liveSpecies);
}

export function hasRecallPoint(slot) {
  const loc = slot?.dinosaur?.location;
  return isNum(loc?.x) && isNum(loc?.y) && !(loc.x === 0 && loc.y === 0);
}

// The vault's cards: slot numbers 1..capacity, each with its stored dinosaur or null.
export function vaultList(storage, { migration, search, filter }) {
  const capacity = vaultCapacity(storage);
  const bySlot = new Map();
  for (const s of bounded(storage?.slots, 64)) {
    const n = slotNumber(s?.slot);
    if (n !== null && !bySlot.has(n)) bySlot.set(n, s);
  }
  const query = String(search ?? '').trim().toLowerCase();
  const out = [];
  for (let n = 1; n <= capacity; n++) {
    const slot = bySlot.get(n) ?? null;
    if (!slot) {
      if (!migration && query === '' && filter === 'all') out.push({ n, slot: null });
      continue;
    }
    if (filter === 'mutation' && ownMutations(slot).length === 0) continue;
    if (filter === 'prime' && slot.isPrime !== true) continue;
    if (query !== '') {
      const hay = [slot.species, slot.classPath, slot.label, ...mutationNames(slot)].map((x) => String(x ?? '')).join(' ').toLowerCase();
      if (!hay.includes(query)) continue;
    }
    out.push({ n, slot });
  }
  return out;
}

export function storedSlots(storage) {
  return bounded(storage?.slots, VAULT_MAX).filter((s) => slotNumber(s?.slot) !== null);
}

export const growthPct = (g) => (isNum(g) ? Math.round(Math.min(1, Math.max(0, g)) * 100) : null);

export function usedRevivals(grave, maxRevivals) {
  const max = isNum(maxRevivals) ? Math.max(0, maxRevivals) : 0;
  const used = isNum(grave?.revivals) ? grave.revivals : 0;
  return Math.min(max, Math.max(0, used));
}

export function waitSeconds(grave, serverSeconds) {
  return isNum(grave?.availableAt) && isNum(serverSeconds) ? Math.max(0, grave.availableAt - serverSeconds) : 0;
}

export function waitText(t, seconds) {
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (minutes >= 60) {
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    return m === 0 ? t('dinostorage.remaining_hours', { hours: h }) : t('dinostorage.remaining_hours_minutes', { hours: h, minutes: m });
  }
  return t('dinostorage.remaining_minutes', { minutes });
}

export function dateText(ms, language) {
  if (!isNum(ms)) return '—';
  const d = new Date(ms);
  return Number.isNaN(d.getTime()) ? '—' : d.toLocaleString(language === 'en' ? 'en-US' : 'es-MX');
}

export function historyLines(event) {
  const m = event?.snapshot?.mutations;
  const lines = { current: [], parent: [], elder: [] };
  if (!m || typeof m !== 'object') return lines;
  for (const [key, value] of Object.entries(m).slice(0, 64)) {
    if (typeof value !== 'string' || value === '') continue;
    if (/^(ParentSlot|ParentMutationSlot)/.test(key)) lines.parent.push(value);
    else if (/^(ElderSlot|ElderMutationSlot)/.test(key)) lines.elder.push(value);
    else if (/^(Slot|MutationSlot)/.test(key)) lines.current.push(value);
  }
  return lines;
}

// Shared and exclusive mutation counts of two compared dinosaurs.
export function compareCounts(a, b) {
  const names = (s) => new Set(mutationGroups(s).flatMap((g) => g.names));
  const na = names(a);
  const nb = names(b);
  let shared = 0;
  for (const x of na) if (nb.has(x)) shared++;
  return { shared, onlyA: na.size - shared, onlyB: nb.size - shared };
}

export function sameInGroup(other, groupKey, name) {
  return mutationGroups(other).some((g) => g.key === groupKey && g.names.includes(name));
}

/* ---------- charge gift ---------- */

export const TRANSFER_READS = 15;
const KNOWN_CODES = ['RECIPIENT_HAS_CHARGES', 'DAILY_LIMIT', 'INSUFFICIENT_CHARGES', 'SERVER_VISIT_REQUIRED'];

const pendingKey = (recipient, command) => `charge-transfer-pending:${recipient}:${command}`;

// The request id of a gift to this recipient and command: the kept one while no definite answer
// came, else a new one. A new id per press would gift twice after a lost answer.
export function transferRequestId(storage, recipient, command, newId) {
  const key = pendingKey(recipient, command);
  try {
    const kept = storage.getItem(key);
    if (kept) return kept;
  } catch {
    // fall through to a new id
  }
  const id = newId();
  try {
    storage.setItem(key, id);
  } catch {
    // kept for this press only
  }
  return id;
}

function forget(storage, recipient, command) {
  try {
    storage.removeItem(pendingKey(recipient, command));
  } catch {
    // nothing kept
  }
}

function readState(answer) {
  const transfer = answer?.transfer;
  if (transfer && typeof transfer === 'object') {
    const failed = transfer.status === 'failed';
    return {
      pending: transfer.status === 'pending',
      ok: transfer.status === 'succeeded',
      failed,
      error: failed ? transfer.message || 'TRANSFER_FAILED' : answer?.error ?? null,
      recipientAvailable: answer?.recipientAvailable,
    };
  }
  return { pending: answer?.pending === true, ok: answer?.ok === true, failed: false, error: answer?.error ?? null, recipientAvailable: answer?.recipientAvailable };
}

// Sends one gift and follows it: {kind: 'pending' | 'done' | 'error', code, recipientAvailable,
// failure}. `call(method, path, body)` is the platform proxy; `sleep(ms)` waits.
export async function sendTransfer({ call, sleep, storage, recipient, command, newId }) {
  const requestId = transferRequestId(storage, recipient, command, newId);
  let state;
  try {
    state = readState(await call('POST', '/api/me/charge-transfers', { recipientDiscordId: recipient, command, requestId }));
    for (let reads = 0; state.pending && reads < TRANSFER_READS; reads++) {
      await sleep(2000);
      state = readState(await call('GET', '/api/me/charge-transfers/' + encodeURIComponent(requestId)));
    }
  } catch (e) {
    return { kind: 'error', failure: String(e ?? ''), requestId };
  }
  if (state.pending) return { kind: 'pending', requestId };
  if (state.ok && !state.failed) {
    forget(storage, recipient, command);
    return { kind: 'done', requestId };
  }
  const code = typeof state.error === 'string' ? state.error : null;
  if (state.failed || KNOWN_CODES.includes(code)) forget(storage, recipient, command);
  return { kind: 'error', code, recipientAvailable: state.recipientAvailable, requestId };
}

export function transferOutcomeText(t, outcome, command, recipient) {
  if (outcome.kind === 'pending') return { status: t('dinostorage.transfer_pending') };
  if (outcome.kind === 'done') return { status: t('dinostorage.transfer_done', { command, recipient }) };
  if (outcome.failure !== undefined) return { error: t('dinostorage.transfer_error') + ' ' + outcome.failure };
  switch (outcome.code) {
    case 'RECIPIENT_HAS_CHARGES':
      return {
        error: Number.isInteger(outcome.recipientAvailable)
          ? t('dinostorage.transfer_recipient_balance', { command, count: outcome.recipientAvailable, recipient })
          : t('dinostorage.transfer_recipient_balance_unknown', { command, recipient }),
      };
    case 'DAILY_LIMIT':
      return { error: t('dinostorage.transfer_limit') };
    case 'INSUFFICIENT_CHARGES':
      return { error: t('dinostorage.transfer_sender_balance') };
    case 'SERVER_VISIT_REQUIRED':
      return { error: t('dinostorage.transfer_visit_required') };
    default:
      return { error: t('dinostorage.transfer_error') };
  }
}
