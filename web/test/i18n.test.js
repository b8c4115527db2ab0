import { describe, it, expect, afterEach } from 'vitest';
import { get } from 'svelte/store';
import { es, en } from '../src/lib/i18n/dictionary.js';
import { translate, translateNow, translateIn, formatDistance, localeStore, translator } from '../src/lib/i18n/index.js';

afterEach(() => localeStore.set('es'));

describe('dictionaries', () => {
  it('hold the same keys in the same order', () => {
    expect(Object.keys(en)).toEqual(Object.keys(es));
    expect(Object.keys(es)).toHaveLength(445);
  });

  it('use the same placeholders in both languages', () => {
    const names = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(es)) expect(names(en[key]), key).toEqual(names(es[key]));
  });

  it('keep real host names out of the texts', () => {
    for (const text of [...Object.values(es), ...Object.values(en)]) expect(text).not.toMatch(/https?:\/\//);
  });
});

describe('translate', () => {
  it.each([
    ['es', 'update.required_body', { current: '0.2.100', latest: '0.3.0' }, 'Tu versión (0.2.100) ya no es compatible. Debes instalar 0.3.0 para usar el overlay.'],
    ['en', 'wp.distance', { dir: 'North', dist: '12 m' }, 'North · 12 m'],
    ['es', 'dinostorage.garage_revivals', { used: 1, max: 3 }, '1/3 resurrecciones usadas · quedan {left}'],
    ['es', 'no.such_key', { x: 1 }, 'no.such_key'],
    ['en', 'wp.confirm_delete', { name: 'a $& b $1 {name}' }, 'Delete waypoint “a $& b $1 {name}”?'],
    ['vi', 'tab.map', undefined, 'Map'],
  ])('%s %s', (lang, key, params, text) => {
    expect(translate(lang, key, params)).toBe(text);
  });

  it('translateIn gives bare texts', () => {
    expect(translateIn('en', '')).toBe('');
    expect(translateIn('en', undefined)).toBe('');
    expect(translateIn('en', 'dinostorage.pool_free')).toBe('{free} free');
    expect(translateIn('es', 'nope')).toBe('nope');
  });

  it('translateNow and the translator follow the language store', () => {
    const t = () => get(translator)('tab.settings');
    expect([translateNow('tab.settings'), t()]).toEqual(['Ajustes', 'Ajustes']);
    localeStore.set('en');
    expect([translateNow('tab.settings'), t()]).toEqual(['Settings', 'Settings']);
  });
});

describe('formatDistance', () => {
  it.each([
    [999.4, '999 m', '999 m'],
    [999.6, '1000 m', '1,000 m'],
    [1234, '1,23 km', '1.23 km'],
    [12345.6, '12,35 km', '12.35 km'],
    [0, '0 m', '0 m'],
  ])('%d metres', (m, esText, enText) => {
    expect(formatDistance('es', m)).toBe(esText);
    expect(formatDistance('en', m)).toBe(enText);
  });
});
