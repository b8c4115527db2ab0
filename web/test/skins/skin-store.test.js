import { describe, it, expect, beforeEach, vi } from 'vitest';
import { test as fcTest, fc } from '@fast-check/vitest';
import { flushSync } from 'svelte';
import { createScriptedBridge } from '../scripted-bridge.js';
import { DEFAULT_COLORS, defaultSkinState } from '../../src/lib/skins/skinCode.js';
import { SkinEditorStore, errorText, layPlatformSkin, cleanSpecies } from '../../src/lib/skins/skinStore.svelte.js';

const tick = () => new Promise((r) => setTimeout(r, 0));
const platformSkin = (channels, extra = {}) => ({
  channels: Object.fromEntries(Object.entries(channels).map(([k, hex]) => [k, { hex }])),
  ...extra,
});

let core;
// friends_api answers by "METHOD path".
function routes(table) {
  core.answer('friends_api', (args) => {
    const hit = table[`${args.method} ${args.path}`];
    if (hit === undefined) throw `no route ${args.method} ${args.path}`;
    return typeof hit === 'function' ? hit(args) : structuredClone(hit);
  });
}

beforeEach(() => {
  core = createScriptedBridge();
  sessionStorage.clear();
});

describe('editing history', () => {
  it('undo after an uncommitted drag keeps the dragged colour one step back', () => {
    const store = new SkinEditorStore();
    store.setChannel('body', '#111111');
    store.setChannel('body', '#222222', false); // dragging
    store.setChannel('body', '#333333', false);
    store.undo();
    expect(store.state.channels.body).toBe('#111111');
    store.redo();
    expect(store.state.channels.body).toBe('#333333');
    store.undo();
    store.undo();
    expect(store.state.channels.body).toBe(DEFAULT_COLORS.body);
    expect(store.canUndo).toBe(false);
  });

  it('the 101st change drops the oldest entry', () => {
    const store = new SkinEditorStore();
    for (let i = 1; i <= 101; i++) store.setChannel('body', '#' + i.toString(16).padStart(6, '0'));
    expect(store.historySize).toBe(100);
    for (let i = 0; i < 200; i++) store.undo();
    expect(store.state.channels.body).toBe('#000002');
  });

  it('species and sex alone do not make the design dirty; undo keeps the species', () => {
    const store = new SkinEditorStore();
    store.setSpecies('BP_Stegosaurus_C');
    store.patch({ female: true });
    expect(store.state.species).toBe('stegosaurus');
    expect(store.dirty).toBe(false);
    store.setChannel('eyes', '#000000');
    expect(store.dirty).toBe(true);
    store.undo();
    expect(store.state.species).toBe('stegosaurus');
  });

  it('global adjust previews from its base, cancel restores, another edit keeps the preview', () => {
    const store = new SkinEditorStore();
    store.adjust = { hue: 0, sat: 0, light: 50, contrast: 0 };
    store.adjustPreview();
    const previewed = store.state.channels.body;
    expect(previewed).not.toBe(DEFAULT_COLORS.body);
    store.adjustCancel();
    expect(store.state.channels.body).toBe(DEFAULT_COLORS.body);
    store.adjust = { hue: 0, sat: 0, light: 50, contrast: 0 };
    store.adjustPreview();
    store.setChannel('eyes', '#000000');
    expect(store.adjustBase).toBeNull();
    expect(store.state.channels.body).toBe(previewed);
  });
});

describe('errors', () => {
  const table = [
    ['PRESET_LIMIT: anything the platform says', 'Llegaste al límite de skins guardadas. Borra alguna para guardar otra.'],
    ['Error: WEIRD_CODE: the message', 'WEIRD_CODE: the message'],
    ['CREATURE_NOT_FOUND', 'No se encontró esa criatura en tu cuenta.'],
    ['SKIN_COOLDOWN: wait', 'Aún no puedes aplicar otra skin.'],
  ];
  it.each(table)('%s', (error, text) => expect(errorText(error)).toBe(text));

  it('an answer with an error field fails with code and message', async () => {
    routes({ 'POST /api/me/skin/presets': { error: 'PRESET_LIMIT', message: 'max 30' } });
    const store = new SkinEditorStore();
    expect(await store.savePreset('x')).toBe(false);
    expect(store.error).toBe('Llegaste al límite de skins guardadas. Borra alguna para guardar otra.');
  });

  it('a share that is not found, or a transport failure, shows NOT_FOUND', async () => {
    const store = new SkinEditorStore();
    for (const answer of [{ error: 'NOT_FOUND' }, () => { throw 'REQUEST_FAILED: timeout'; }, { name: 'no skin' }]) {
      routes({ 'GET /api/public/skin-share?code=ABCDEFGH': answer });
      expect(await store.importShared('ABCDEFGH')).toBe(false);
      expect(store.error).toBe('No se encontró esa skin compartida. Revisa el enlace o el código.');
    }
  });

  it('a catalogue apply without species asks nothing', async () => {
    const store = new SkinEditorStore();
    await store.applyCatalog({ id: 'g1', label: 'G' }, '');
    expect(store.error).toBe('Elige la especie a la que aplicar la skin.');
    expect(core.callsOf('plugin:dialog|message')).toHaveLength(0);
  });
});

describe('platform state', () => {
  it('the first refresh starts from the draft over the applied skin; cooldown texts', async () => {
    let minutes = 90;
    routes({
      'GET /api/me/skin': () => ({
        liveSpecies: 'BP_Tyrannosaurus_C',
        applied: platformSkin({ body: '#101010', eyes: '#202020' }, { skinVariation: 250 }),
        draft: platformSkin({ body: '#303030' }),
        cooldown: { minutes, remainingMs: 'soon' },
      }),
    });
    const store = new SkinEditorStore();
    await store.refresh();
    expect(store.state.species).toBe('tyrannosaurus');
    expect(store.state.channels).toMatchObject({ body: '#303030', eyes: '#202020', flank: DEFAULT_COLORS.flank });
    expect(store.state.skinVariation).toBe(100);
    expect(store.dirty).toBe(false);
    expect(store.cooldownLeftMs).toBe(0);
    const texts = [];
    for (minutes of [90, 60, 0, 45]) {
      await store.refresh();
      texts.push(store.cooldownText);
    }
    expect(texts).toEqual(['Espera 1.5 h entre cambios', 'Espera 1 h entre cambios', 'Cambio inmediato', 'Espera 45 min entre cambios']);
  });

  it('a slow older refresh does not bring back an old cooldown', async () => {
    const held = core.hold('friends_api');
    let now = 1000;
    const store = new SkinEditorStore({ now: () => now });
    const first = store.refresh();
    const second = store.refresh();
    await tick();
    held.resolve({ cooldown: { remainingMs: 60000 } }); // the first, slow answer
    await tick();
    // it answered first in time but belongs to the older request
    await first;
    expect(store.data).toBeNull();
    held.resolve({ cooldown: { remainingMs: 0 } });
    await second;
    expect(store.cooldownLeftMs).toBe(0);
    held.release();
  });

  it('a double press applies once', async () => {
    routes({ 'POST /api/me/skin/apply': { message: 'ok' }, 'GET /api/me/skin': {} });
    const store = new SkinEditorStore();
    await Promise.all([store.apply(), store.apply()]);
    expect(core.callsOf('friends_api').filter((c) => c.args.path === '/api/me/skin/apply')).toHaveLength(1);
    expect(core.callsOf('plugin:dialog|message')).toHaveLength(1);
    expect(store.message).toBe('ok');
  });

  it('a cooldown refusal refreshes to show the remaining time', async () => {
    routes({ 'POST /api/me/skin/apply': { error: 'SKIN_COOLDOWN' }, 'GET /api/me/skin': { cooldown: { remainingMs: 5000 } } });
    const store = new SkinEditorStore({ now: () => 0 });
    await store.apply();
    await tick();
    expect(store.error).toBe('Aún no puedes aplicar otra skin.');
    expect(store.cooldownLeftMs).toBe(5000);
  });

  it('a "no" to the question makes no call', async () => {
    core.setDialogAnswer(false);
    const store = new SkinEditorStore();
    await store.reset();
    expect(core.callsOf('friends_api')).toHaveLength(0);
    expect(store.busy).toBe(false);
  });
});

describe('outside records', () => {
  it('species cleaning', () => {
    const table = [['BP_Tyrannosaurus_C', 'tyrannosaurus'], ['/Game/Dinos/Stego_C', 'stego'], [null, ''], [42, ''], ['Deino-Suchus 2', 'deinosuchus2']];
    for (const [input, want] of table) expect(cleanSpecies(input)).toBe(want);
  });

  fcTest.prop([fc.jsonValue()])('layPlatformSkin on random JSON gives a valid design', (json) => {
    const s = layPlatformSkin(defaultSkinState('x'), json);
    for (const v of Object.values(s.channels)) expect(v).toMatch(/^#[0-9a-f]{6}$/);
    expect(Number.isFinite(s.skinVariation) && s.skinVariation >= 0 && s.skinVariation <= 100).toBe(true);
    expect(Number.isInteger(s.patternIndex) && s.patternIndex >= 0).toBe(true);
    expect(Number.isInteger(s.themeIndex) && s.themeIndex >= 0 && s.themeIndex <= 15).toBe(true);
  });
});
