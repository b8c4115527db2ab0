// Localisation of the main page: the current language as a store and the translate helpers.
import { writable, derived, get } from 'svelte/store';
import { es, en } from './dictionary.js';

export const dictionaries = Object.freeze({ es, en });
export const DEFAULT_LANGUAGE = 'es';

// The language store; the shell sets it from the `language` setting.
export const localeStore = writable(DEFAULT_LANGUAGE);

// A language without a dictionary (only an edited settings file can hold one) reads English,
// like the other language-dependent texts of the pages.
function tableFor(language) {
  return dictionaries[language] ?? en;
}

// Placeholders are filled with split/join so a value is inserted as written ("$&" included).
export function translate(language, key, params) {
  const table = tableFor(language);
  let text = Object.hasOwn(table, key) ? table[key] : String(key);
  if (params) {
    for (const [name, value] of Object.entries(params)) {
      text = text.split(`{${name}}`).join(String(value));
    }
  }
  return text;
}

export const translator = derived(localeStore, (language) => (key, params) => translate(language, key, params));

export function translateNow(key, params) {
  return translate(get(localeStore), key, params);
}

// The bare text of a key: empty for no key, the key itself when the dictionary lacks it.
export function translateIn(language, key) {
  if (!key) return '';
  const table = tableFor(language);
  return Object.hasOwn(table, key) ? table[key] : key;
}

const esNumber = (digits) =>
  new Intl.NumberFormat('es-ES', { minimumFractionDigits: digits, maximumFractionDigits: digits });
const usNumber = (digits) =>
  new Intl.NumberFormat('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });

// Spain's conventions for "es", the United States' for any other language.
export function formatDistance(language, metres) {
  const format = language === 'es' ? esNumber : usNumber;
  if (metres < 1000) return `${format(0).format(Math.round(metres))} m`;
  return `${format(2).format(metres / 1000)} km`;
}
