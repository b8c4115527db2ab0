// The page operations every page uses, over the core bridge. Components and the page modules
// call these, never the bridge itself, so one place decides how a call reaches the core.
import { get } from 'svelte/store';
import * as bridge from './bridge.js';
import { localeStore } from './i18n/index.js';

export const LogLevel = Object.freeze({ Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 });

// Promise of the command's JSON result; rejected with the command's error text.
export function invoke(cmd, args = {}) {
  return bridge.invoke(cmd, args);
}

// Promise of an unsubscribe function; the handler receives {event, id, payload}.
export function listen(event, handler) {
  return bridge.listen(event, handler);
}

// A page event to every window (page-to-page events only).
export function emit(event, payload) {
  return bridge.emit(event, payload);
}

// Address through which the webview loads a local file (local-file protocol).
export function fileUrl(path) {
  return bridge.convertFileSrc(path);
}

export function log(level, message, location) {
  return bridge.log(level, message, location);
}

export function openUrl(url) {
  return bridge.openUrl(url);
}

// Native message box; resolves once the user closed it.
export function message(text, options = {}) {
  return bridge.message(text, options);
}

// The yes/no box answers in the interface language; the toolkit's own words would keep the
// language the program started with.
const ANSWER_LABELS = { es: ['Sí', 'No'], en: ['Yes', 'No'] };

// Native yes/no box: resolves true for yes.
export function ask(text, options = {}) {
  const [yes, no] = ANSWER_LABELS[get(localeStore)] ?? ANSWER_LABELS.en;
  return bridge.message(text, { okLabel: yes, cancelLabel: no, ...options, buttons: 'YesNo' }).then((answer) => answer === true);
}
