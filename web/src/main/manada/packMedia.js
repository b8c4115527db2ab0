// Attachments, media and error texts of the pack chat. Media comes from other players: it is
// shown only for the picker's own types, as valid base64 of at most 6 MiB.

export const MAX_ATTACHMENTS = 4;
export const MAX_FILE_BYTES = 6 * 1024 * 1024;
export const MAX_MESSAGES = 500;
export const MAX_MEDIA = 64;

export const MEDIA_TYPES = [
  'image/jpeg',
  'image/png',
  'image/gif',
  'image/webp',
  'audio/mpeg',
  'audio/ogg',
  'audio/wav',
  'audio/webm',
  'audio/mp4',
  'audio/aac',
];
const MEDIA_SET = new Set(MEDIA_TYPES);

const BY_EXTENSION = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  mp3: 'audio/mpeg',
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  webm: 'audio/webm',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
};

export function mimeFor(name, browserType) {
  const dot = String(name ?? '').lastIndexOf('.');
  const ext = dot >= 0 ? String(name).slice(dot + 1).toLowerCase() : '';
  return BY_EXTENSION[ext] ?? String(browserType ?? '');
}

export const isMediaType = (mime) => MEDIA_SET.has(mime);
export const isImage = (mime) => isMediaType(mime) && mime.startsWith('image/');
export const isAudio = (mime) => isMediaType(mime) && mime.startsWith('audio/');

export const TOO_MANY_TEXT = 'Puedes adjuntar hasta 4 archivos por mensaje.';
export const UNSUPPORTED_TEXT = 'Formato no compatible. Usa imagen, GIF o audio admitido.';

// The refusal text for adding `files` to `waiting`, or null when they may be added. "All
// files" in the picker bypasses its accept list, so the type is checked here too.
export function attachRefusal(waiting, files) {
  if (waiting.length + files.length > MAX_ATTACHMENTS) return TOO_MANY_TEXT;
  const big = files.find((f) => f.size > MAX_FILE_BYTES);
  if (big) return `${big.name} supera el límite de 6 MB.`;
  if (files.some((f) => !isMediaType(mimeFor(f.name, f.type)))) return UNSUPPORTED_TEXT;
  return null;
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

// "data:" address of a media answer, or null when its type, encoding or size is not accepted.
export function mediaDataUrl(media) {
  const mime = media?.mime;
  const data = media?.data;
  if (!isMediaType(mime) || typeof data !== 'string' || data.length % 4 !== 0 || !BASE64.test(data)) return null;
  const padding = data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0;
  if ((data.length / 4) * 3 - padding > MAX_FILE_BYTES) return null;
  return `data:${mime};base64,${data}`;
}

// Least recently used cache of media addresses.
export class MediaCache {
  #map = new Map();
  constructor(limit = MAX_MEDIA) {
    this.limit = limit;
  }
  has(id) {
    return this.#map.has(id);
  }
  get(id) {
    if (!this.#map.has(id)) return undefined;
    const value = this.#map.get(id);
    this.#map.delete(id);
    this.#map.set(id, value);
    return value;
  }
  set(id, value) {
    this.#map.delete(id);
    this.#map.set(id, value);
    while (this.#map.size > this.limit) this.#map.delete(this.#map.keys().next().value);
  }
  get size() {
    return this.#map.size;
  }
}

// Longer codes first: a code holding another code is tested before it.
const ERRORS = [
  ['UNSUPPORTED_MEDIA_TYPE', UNSUPPORTED_TEXT],
  ['INVALID_MEDIA_TYPE', 'El archivo no coincide con su formato declarado.'],
  ['MEDIA_QUOTA_EXCEEDED', 'Has alcanzado el espacio máximo de archivos de Manada (50 MB).'],
  ['TOO_MANY_ATTACHMENTS', TOO_MANY_TEXT],
  ['INVALID_ATTACHMENT', 'Uno de los adjuntos ya no está disponible. Vuelve a seleccionarlo.'],
  ['MEDIA_TOO_LARGE', 'Cada archivo debe pesar como máximo 6 MB.'],
  ['INVALID_MEDIA', 'El archivo no se pudo procesar. Vuelve a seleccionarlo.'],
  ['SELF_REQUEST', 'Ese es tu propio enlace.'],
  ['INVALID_ALIAS', 'Alias inválido: 3-24 caracteres (a-z, 0-9, _ y -), no solo números.'],
  ['RATE_LIMITED', 'Vas muy rápido, espera unos segundos.'],
  ['GROUP_LIMIT', 'Ya estás en demasiados grupos.'],
  ['ALIAS_TAKEN', 'Ese alias ya está en uso.'],
  ['NOT_FRIENDS', 'Aún no son amigos.'],
  ['GROUP_FULL', 'El grupo está lleno.'],
  ['NOT_FOUND', 'No se encontró a ese jugador o código.'],
];

export function packErrorText(error) {
  const text = String(error ?? '');
  for (const [code, message] of ERRORS) if (text.includes(code)) return message;
  const bare = text.replace(/^Error: /, '');
  return bare === '' ? 'Error desconocido' : bare;
}

export const isHttpsUrl = (x) => typeof x === 'string' && /^https:\/\/\S+$/i.test(x);
export const isMessageId = (x) => typeof x === 'number' && Number.isFinite(x);

// New messages above `highest`, appended and trimmed to the newest MAX_MESSAGES.
export function mergeMessages(messages, answer, highest) {
  const fresh = (Array.isArray(answer) ? answer : []).filter((m) => m && isMessageId(m.id) && m.id > highest);
  fresh.sort((a, b) => a.id - b.id);
  let top = highest;
  const kept = [];
  for (const m of fresh) {
    if (m.id > top) {
      kept.push(m);
      top = m.id;
    }
  }
  return { messages: [...messages, ...kept].slice(-MAX_MESSAGES), highest: top, added: kept };
}

export function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      resolve(comma >= 0 ? url.slice(comma + 1) : '');
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}
