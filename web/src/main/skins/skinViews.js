// Helpers of the skins tab's views: countdown and date texts, the clipboard, file reading and
// saving, and the designs kept on this computer.
import { copySkinState, defaultSkinState, normalizeHex, CHANNEL_KEYS } from '../../lib/skins/skinCode.js';

export const SLOTS_KEY = 'skinEditor.slots';
export const MAX_SLOTS = 40;
// A skin code file is a few hundred bytes; anything larger is not read.
export const MAX_CODE_FILE_BYTES = 64 * 1024;

export function remainingText(ms) {
  const s = Math.ceil(Math.max(0, ms) / 1000);
  if (s >= 3600) {
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return m ? `${h} h ${m} min` : `${h} h`;
  }
  if (s >= 60) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
  return `${s} s`;
}

export function dateText(value, withTime = false) {
  if (value === null || value === undefined || value === '') return '';
  const v = typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value;
  if (typeof v !== 'number' && typeof v !== 'string') return '';
  const d = new Date(v);
  if (Number.isNaN(d.getTime())) return '';
  return withTime
    ? d.toLocaleString('es', { dateStyle: 'short', timeStyle: 'short' })
    : d.toLocaleDateString('es', { dateStyle: 'short' });
}

export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement('textarea');
    field.value = text;
    field.readOnly = true;
    field.style.position = 'fixed';
    field.style.opacity = '0';
    document.body.appendChild(field);
    field.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    field.remove();
    return ok;
  }
}

export async function readClipboardText() {
  try {
    return await navigator.clipboard.readText();
  } catch {
    return null;
  }
}

// Text of a picked file, refused by size before it is read.
export async function readCodeFile(file) {
  if (!file || file.size > MAX_CODE_FILE_BYTES) throw new Error('file too large');
  return file.text();
}

export function saveTextFile(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A design read from storage, through the design rules: colours normalised (else the default),
// numbers finite and in range.
function slotState(raw) {
  const base = defaultSkinState(typeof raw?.species === 'string' ? raw.species.toLowerCase().replace(/[^a-z0-9]/g, '') : '');
  const out = copySkinState(base);
  for (const k of CHANNEL_KEYS) out.channels[k] = normalizeHex(raw?.channels?.[k]) ?? base.channels[k];
  const num = (v, max) => {
    const n = Number(v);
    return Number.isFinite(n) ? Math.max(0, Math.min(max, n)) : 0;
  };
  out.skinVariation = num(raw?.skinVariation, 100);
  out.patternIndex = Math.floor(num(raw?.patternIndex, Number.MAX_SAFE_INTEGER));
  out.themeIndex = Math.floor(num(raw?.themeIndex, 15));
  out.female = raw?.female === true;
  return out;
}

export function readSlots(storage = globalThis.localStorage) {
  try {
    const parsed = JSON.parse(storage.getItem(SLOTS_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((e) => e && typeof e === 'object' && typeof e.name === 'string' && e.name !== '' && e.state && typeof e.state === 'object')
      .slice(0, MAX_SLOTS)
      .map((e) => ({ name: e.name.slice(0, 40), state: slotState(e.state) }));
  } catch {
    return [];
  }
}

export function writeSlots(slots, storage = globalThis.localStorage) {
  try {
    storage.setItem(SLOTS_KEY, JSON.stringify(slots.slice(0, MAX_SLOTS)));
    return true;
  } catch {
    return false;
  }
}

// Colours for a style: normalised #rrggbb or nothing.
export function swatches(list, limit = 12) {
  return (Array.isArray(list) ? list : []).slice(0, limit).map(normalizeHex).filter(Boolean);
}
