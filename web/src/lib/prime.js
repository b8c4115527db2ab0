// Shared module of the main and minimap pages: the page error hook and the error logger.
import { log, LogLevel } from './platform.js';
import { submitCrash } from './api.js';

const AT_WITH_NAME = /^at (.+) \((.+:\d+:\d+)\)$/;
const AT_BARE = /^at (.+:\d+:\d+)$/;

// Location of the frame `depth` calls above the one that captured `stack`, read from either stack
// format: V8's ("Error\n    at fn (file:1:2)") or WebKit's and Gecko's ("fn@file:1:2" per line).
// Frame 0 is the capturing function itself.
export function stackLocation(stack, depth) {
  if (typeof stack !== 'string' || stack === '') return null;
  if (stack.startsWith('Error')) {
    const line = stack.split('\n')[depth + 1]?.trim();
    if (!line) return null;
    let m = AT_WITH_NAME.exec(line);
    if (m) return `${m[1]}@${m[2]}`;
    m = AT_BARE.exec(line);
    if (m) return `<anonymous>@${m[1]}`;
    return null;
  }
  const frames = stack
    .split('\n')
    .map((line) => line.trim().split('@'))
    .filter((parts) => parts[0] !== '' && parts.slice(1).join('@') !== '[native code]');
  const frame = frames[depth];
  if (!frame) return null;
  return frame.filter((p) => p !== '').join('@');
}

// Frames: 0 this function, 1 logError, 2 the caller of logError.
function callerLocation() {
  return stackLocation(new Error().stack, 2);
}

// One log record at level Error with the caller's location.
export function logError(message) {
  return log(LogLevel.Error, message, callerLocation() ?? undefined);
}

function safeLog(text) {
  try {
    Promise.resolve(logError(text)).catch(() => {});
  } catch {
    // A broken log path must never loop back into the hook.
  }
}

function reasonText(reason) {
  try {
    return String(reason);
  } catch {
    return Object.prototype.toString.call(reason);
  }
}

// Logs and reports script errors and unhandled rejections of the page, tagged "[page]".
export function installErrorHook(page, target = window) {
  const onError = (event) => {
    const message = event.message ?? '';
    const where = `${event.filename ?? ''}:${event.lineno ?? 0}`;
    safeLog(`[${page}] ${message} @ ${where}`);
    const stack = event.error?.stack;
    submitCrash(`[${page}] ${message}`, typeof stack === 'string' && stack !== '' ? stack : where);
  };
  const onRejection = (event) => {
    const text = `[${page}] unhandled rejection: ${reasonText(event.reason)}`;
    safeLog(text);
    const stack = event.reason?.stack;
    submitCrash(text, typeof stack === 'string' && stack !== '' ? stack : null);
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}

/* ---------- prime-quest texts ---------- */

const PRIME_HEADERS = {
  es: { pending: 'Prime no elegible · falta:', eligible: '✓ Prime elegible', failed: '✗ Prime fallido' },
  en: { pending: 'Prime not eligible · missing:', eligible: '✓ Prime eligible', failed: '✗ Prime failed' },
};
const PRIME_MISSING = {
  es: {
    infertile: 'No ser infértil',
    spasms: 'No tener espasmos',
    diet: '1% de cada nutriente',
    migration: '2 zonas de migración',
    patrol: '4 zonas de patrullaje',
    sanctuary: 'Santuario siendo joven',
  },
  en: {
    infertile: 'Never be infertile',
    spasms: 'No muscle spasms',
    diet: '1% of each nutrient',
    migration: '2 migration zones',
    patrol: '4 patrol zones',
    sanctuary: 'Visit a sanctuary as a juvenile',
  },
};

const primeLanguage = (language) => (language === 'es' ? 'es' : 'en');

// Any state other than eligible or failed reads as pending.
export function primeHeader(state, language) {
  const table = PRIME_HEADERS[primeLanguage(language)];
  return state === 'eligible' || state === 'failed' ? table[state] : table.pending;
}

export function primeColor(state) {
  if (state === 'eligible') return '#72d653';
  if (state === 'failed') return '#ff6b6b';
  return '#e8a33d';
}

export function primeMissingText(key, language) {
  const table = PRIME_MISSING[primeLanguage(language)];
  return Object.hasOwn(table, key) ? table[key] : String(key);
}
