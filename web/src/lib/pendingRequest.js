// Request ids of paying calls. A payment carries a random UUID that is written to session storage
// before the call and reused while the same thing is retried, so that a payment whose answer was
// lost can be repeated without paying twice; a definite answer drops it. Stored values are checked
// when read: an edited value must never become the body of a payment.

export const NO_SECURE_IDS = 'Este navegador no permite solicitudes seguras. Actualízalo e inténtalo de nuevo.';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isRequestId(value) {
  return typeof value === 'string' && UUID.test(value);
}

// A fresh id, or null when the browser offers no random UUIDs.
export function freshRequestId() {
  const make = globalThis.crypto?.randomUUID;
  if (typeof make !== 'function') return null;
  const id = make.call(globalThis.crypto);
  return isRequestId(id) ? id : null;
}

function session() {
  return globalThis.sessionStorage;
}

// The stored text under `key`, or null; a storage failure logs `what` and counts as nothing.
function readStored(key, what) {
  try {
    return session()?.getItem(key) ?? null;
  } catch (e) {
    console.warn(what.restore, e);
    return null;
  }
}

function writeStored(key, text, what) {
  try {
    session()?.setItem(key, text);
  } catch (e) {
    console.warn(what.save, e);
  }
}

function dropStored(key, what) {
  try {
    session()?.removeItem(key);
  } catch (e) {
    console.warn(what.clear, e);
  }
}

const DEFAULT_WHAT = {
  restore: 'No se pudo restaurar la solicitud pendiente:',
  save: 'No se pudo guardar la solicitud pendiente para reintentos:',
  clear: 'No se pudo limpiar la solicitud pendiente:',
};

// Request ids by key, in memory and in session storage under prefix + key.
export function createRequestIds(prefix, what = DEFAULT_WHAT) {
  const memory = new Map();
  return {
    // The id for `key`: the one in memory, else a valid stored one, else a fresh one (stored
    // before it is used). Null when the browser offers no random UUIDs.
    idFor(key) {
      if (memory.has(key)) return memory.get(key);
      const stored = readStored(prefix + key, what);
      if (stored !== null) {
        if (isRequestId(stored)) {
          memory.set(key, stored);
          return stored;
        }
        console.warn('stored request id dropped: not a UUID', prefix + key);
        dropStored(prefix + key, what);
      }
      const id = freshRequestId();
      if (id === null) return null;
      memory.set(key, id);
      writeStored(prefix + key, id, what);
      return id;
    },
    drop(key) {
      memory.delete(key);
      dropStored(prefix + key, what);
    },
    has(key) {
      return memory.has(key) || isRequestId(readStored(prefix + key, what));
    },
  };
}

export const MAX_TRANSFER = 1000000;

// A stored pending coin transfer, checked: {recipientSteamId, amount, requestId} with a
// recipient text, a whole amount in 1..1,000,000 and a UUID. Anything else is null.
export function readPendingTransfer(text) {
  if (typeof text !== 'string') return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const { recipientSteamId, amount, requestId } = value;
  if (typeof recipientSteamId !== 'string' || !/^[0-9A-Za-z_-]{1,64}$/.test(recipientSteamId)) return null;
  if (!Number.isSafeInteger(amount) || amount < 1 || amount > MAX_TRANSFER) return null;
  if (!isRequestId(requestId)) return null;
  return { recipientSteamId, amount, requestId };
}

// One stored record under a fixed key, read through `read` (text -> record or null).
export function createPendingRecord(key, read, what = DEFAULT_WHAT) {
  return {
    load() {
      const text = readStored(key, what);
      if (text === null) return null;
      const record = read(text);
      if (record === null) {
        console.warn('stored pending request dropped: malformed', key);
        dropStored(key, what);
      }
      return record;
    },
    save(record) {
      writeStored(key, JSON.stringify(record), what);
    },
    drop() {
      dropStored(key, what);
    },
  };
}
