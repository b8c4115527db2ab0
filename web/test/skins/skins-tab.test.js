import { describe, it, expect, beforeEach, vi } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { createScriptedBridge } from '../scripted-bridge.js';
import { skinOverview, skinRoutes } from './skin-fixtures.js';
import { encodeSkinCode, defaultSkinState } from '../../src/lib/skins/skinCode.js';
import { SkinEditorStore } from '../../src/lib/skins/skinStore.svelte.js';
import { readSlots, remainingText, dateText, SLOTS_KEY } from '../../src/main/skins/skinViews.js';
import SkinsTab from '../../src/main/skins/SkinsTab.svelte';

const settle = async (n = 10) => {
  for (let i = 0; i < n; i++) await new Promise((r) => setTimeout(r, 0));
};
let core;
function start(routes = skinRoutes()) {
  core = createScriptedBridge();
  core.answer('friends_api', ({ path }) => {
    if (path in routes) return typeof routes[path] === 'function' ? routes[path]() : structuredClone(routes[path]);
    if (path.startsWith('/api/public/skin-share')) return { name: 'Compartida', species: 'stegosaurus', skin: { channels: { body: { hex: '#123456' } } } };
    throw 'NOT_FOUND';
  });
  core.answer('vornpilot_cdn_asset', () => new Promise(() => {}));
  const store = new SkinEditorStore();
  render(SkinsTab, { store });
  return store;
}

beforeEach(() => {
  cleanup();
  sessionStorage.clear();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('skins tab', () => {
  it('a failed first load shows the error with a retry', async () => {
    let fail = true;
    start({ ...skinRoutes(), '/api/me/skin': () => (fail ? (() => { throw 'LOGIN_REQUIRED'; })() : skinOverview()) });
    await settle();
    expect(screen.getByText('Inicia sesión con Discord.')).toBeTruthy();
    fail = false;
    await fireEvent.click(screen.getByText('Reintentar'));
    await settle();
    expect(screen.getByText('Editando: tyrannosaurus')).toBeTruthy();
  });

  it('typing stops the code box from following; importing a share code loads the shared design', async () => {
    const store = start();
    await settle();
    const box = screen.getByLabelText('Código de la skin');
    await fireEvent.input(box, { target: { value: 'abcdefgh' } });
    expect(screen.getByText('Mostrar código actual')).toBeTruthy();
    store.setChannel('eyes', '#000000');
    await new Promise((r) => setTimeout(r, 300));
    expect(box.value).toBe('abcdefgh');
    await fireEvent.input(box, { target: { value: ' K7M2PQRS ' } });
    await fireEvent.click(screen.getByText('Importar'));
    await settle();
    expect(store.state.channels.body).toBe('#123456');
    expect(store.state.species).toBe('stegosaurus');
    expect(screen.getByText('Skin «Compartida» cargada en el editor.')).toBeTruthy();
  });

  it('a code of another species keeps the editor species and offers to switch', async () => {
    const store = start();
    await settle();
    const code = encodeSkinCode({ ...defaultSkinState('troodon'), channels: { ...defaultSkinState('').channels, body: '#abcdef' } });
    const box = screen.getByLabelText('Código de la skin');
    await fireEvent.input(box, { target: { value: code } });
    await fireEvent.click(screen.getByText('Importar'));
    await settle();
    expect(store.state.species).toBe('tyrannosaurus');
    expect(store.state.channels.body).toBe('#abcdef');
    expect(screen.getByText('El código es de troodon y el editor está en tyrannosaurus.')).toBeTruthy();
    await fireEvent.click(screen.getByText('Cambiar el editor a troodon'));
    expect(store.state.species).toBe('troodon');
  });

  it('Ctrl+Z in a name field does not undo; on the page it does', async () => {
    const store = start();
    await settle();
    store.setChannel('body', '#010101');
    const seed = screen.getByLabelText('Semilla (vacía = al azar)');
    seed.focus();
    await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(store.state.channels.body).toBe('#010101');
    seed.blur();
    await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(store.state.channels.body).toBe('#6b5238');
    await fireEvent.keyDown(window, { key: 'Z', ctrlKey: true, shiftKey: true });
    expect(store.state.channels.body).toBe('#010101');
  });

  it('Ctrl+Z and Ctrl+Y leave the design alone while another tab of the window shows', async () => {
    // The shell keeps a visited tab built and hides its frame while another tab shows.
    const frame = document.createElement('div');
    document.body.append(frame);
    core = createScriptedBridge();
    const routes = skinRoutes();
    core.answer('friends_api', ({ path }) => {
      if (path in routes) return typeof routes[path] === 'function' ? routes[path]() : structuredClone(routes[path]);
      throw 'NOT_FOUND';
    });
    core.answer('vornpilot_cdn_asset', () => new Promise(() => {}));
    const store = new SkinEditorStore();
    render(SkinsTab, { target: frame, props: { store } });
    await settle();
    store.setChannel('body', '#010101');
    frame.hidden = true;
    await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(store.state.channels.body).toBe('#010101');
    store.undo();
    await fireEvent.keyDown(window, { key: 'y', ctrlKey: true });
    expect(store.state.channels.body).toBe('#6b5238');
    store.redo();
    frame.hidden = false;
    await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
    expect(store.state.channels.body).toBe('#6b5238');
    frame.remove();
  });

  it('the 41st local design is refused', async () => {
    localStorage.setItem(SLOTS_KEY, JSON.stringify(Array.from({ length: 40 }, (_, i) => ({ name: 'n' + i, state: { channels: { body: 'javascript:1' } } }))));
    const store = start();
    await settle();
    await fireEvent.click(screen.getByText('Biblioteca'));
    await settle();
    expect(screen.getByText('Este equipo · 40/40')).toBeTruthy();
    await fireEvent.input(screen.getByLabelText('Nombre de la ranura'), { target: { value: 'otra' } });
    await fireEvent.click(screen.getByText('Guardar en este equipo'));
    expect(store.error).toBe('Este equipo guarda hasta 40 skins; borra alguna.');
  });

  it('the library apply loads the preset and asks the apply question', async () => {
    const store = start();
    await settle();
    core.setDialogAnswer(false);
    await fireEvent.click(screen.getByText('Biblioteca'));
    await settle();
    await fireEvent.click([...document.querySelectorAll('.se-library button')].find((b) => b.textContent === 'Aplicar'));
    await settle();
    expect(store.state.channels.body).toBe('#2f4a1f');
    expect(core.callsOf('plugin:dialog|message').at(-1).args.message ?? '').toContain('¿Guardar y aplicar esta skin?');
  });
});

describe('view helpers', () => {
  it('remaining time and dates', () => {
    const table = [[0, '0 s'], [59000, '59 s'], [59001, '1 min 00 s'], [60000, '1 min 00 s'], [61500, '1 min 02 s'], [3600000, '1 h'], [5400000, '1 h 30 min']];
    for (const [ms, text] of table) expect(remainingText(ms)).toBe(text);
    expect(dateText('')).toBe('');
    expect(dateText('nonsense')).toBe('');
    expect(dateText('1765900000000')).toBe(dateText(1765900000000));
  });
  it('local designs are read through the design rules', () => {
    const storage = new Map();
    const fake = { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) };
    storage.set(SLOTS_KEY, JSON.stringify([{ name: 'a', state: { channels: { body: 'red;x:y', eyes: '#ABC' }, skinVariation: 'Infinity', themeIndex: 99 } }, { name: '', state: {} }, 5]));
    const [slot, ...rest] = readSlots(fake);
    expect(rest).toEqual([]);
    expect(slot.state.channels.body).toBe('#cb9a9a');
    expect(slot.state.channels.eyes).toBe('#aabbcc');
    expect(slot.state.skinVariation).toBe(0);
    expect(slot.state.themeIndex).toBe(15);
    storage.set(SLOTS_KEY, '{not json');
    expect(readSlots(fake)).toEqual([]);
  });
});

import { test as fcTest, fc } from '@fast-check/vitest';

describe('local designs fuzz', () => {
  fcTest.prop([fc.jsonValue()])('the slot reader takes any stored JSON without throwing', (json) => {
    const storage = { getItem: () => JSON.stringify(json), setItem() {} };
    for (const slot of readSlots(storage)) {
      expect(typeof slot.name).toBe('string');
      for (const v of Object.values(slot.state.channels)) expect(v).toMatch(/^#[0-9a-f]{6}$/);
      expect(Number.isFinite(slot.state.skinVariation)).toBe(true);
    }
  });
});
