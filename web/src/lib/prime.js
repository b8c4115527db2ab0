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
