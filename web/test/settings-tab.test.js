import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import SettingsTab from '../src/main/settings/SettingsTab.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { localeStore } from '../src/lib/i18n/index.js';
import { controlPatch, shownMinimapSize } from '../src/main/settings/patches.js';
import * as C from '../src/main/settings/controls.js';

vi.setConfig({ testTimeout: 20000 });

let core;
let tree;

function deepMerge(a, b) {
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) out[k] = v && typeof v === 'object' && !Array.isArray(v) ? deepMerge(out[k] ?? {}, v) : v;
  return out;
}

function start(settings = {}, answers = {}) {
  tree = { language: 'es', map: { basemap: 'kestrow' }, hotkeys: { toggle_minimap: 'Ctrl+M', toggle_minimap_expand: 'Z' }, ...settings };
  core = createScriptedBridge({
    answers: {
      get_settings: () => structuredClone(tree),
      patch_settings: ({ patch }) => (tree = deepMerge(tree, patch)),
      minimap_game_client_rect: [0, 0, 1920, 1080],
      hud_set_edit: null,
      apply_hotkeys: null,
      check_hotkey_available: true,
      set_basemap_source: null,
      fetch_data: null,
      open_trails_folder: null,
      feed_send_test: null,
      ...answers,
    },
  });
  localeStore.set(tree.language);
  return render(SettingsTab);
}

const patches = () => core.callsOf('patch_settings').map((c) => c.args.patch);
const box = (key) => document.querySelector(`[data-key="${key}"] input`);
const field = (action) => document.querySelector(`[data-action="${action}"] .field`);
const rowError = (action) => document.querySelector(`[data-action="${action}"] .error`)?.textContent ?? null;

async function shownTab() {
  await screen.findByText('Ajustes');
  await waitFor(() => expect(core.listening('settings://changed')).toBe(true));
}

afterEach(() => cleanup());

describe('the patch each control sends', () => {
  const all = [...C.MINIMAP_TOP, ...C.ALERTS, ...C.HUD_TOP, ...C.CLOCK_TOP, ...C.CLOCK_REST, ...C.FEED_TOP, ...C.PLACEMENT];
  it.each([
    ['minimap.visible', true, { minimap: { visible: true } }],
    ['corvanth.show_quests_panel', false, { corvanth: { show_quests_panel: false }, vornpilot: { show_quests_panel: false } }],
    ['clock.width_px', 300, { clock: { width_px: 300, pos: { x: -1, y: -1 } } }],
    ['clock.opacity', 75, { clock: { opacity: 0.75 } }],
    ['clock.height_px', 200, { clock: { height_px: 200 } }],
    ['feed.duration_s', 9, { feed: { duration_s: 9 } }],
    ['hud.size', 1.3, { hud: { size: 1.3 } }],
    ['minimap.rotation_mode', 'heading', { minimap: { rotation_mode: 'heading' } }],
  ])('%s = %j', (key, value, patch) => expect(controlPatch(all.find((c) => c.key === key), value)).toEqual(patch));

  it('a checkbox, a nested colour and the resets through the tab', async () => {
    start({ hud: { show: { thirst: true } } });
    await shownTab();
    await fireEvent.click(box('hud.show.thirst'));
    await fireEvent.change(document.querySelector('[data-key="feed.colors.quest"] input'), { target: { value: '#112233' } });
    await fireEvent.click(screen.getByText('Restablecer posición y colores'));
    await fireEvent.click(screen.getByText('Restablecer ajustes'));
    await fireEvent.click(screen.getByText('Restablecer colores'));
    await waitFor(() => expect(patches()).toHaveLength(5));
    const [show, colour, hud, clock, feed] = patches();
    expect(show).toEqual({ hud: { show: { thirst: false } } });
    expect(colour).toEqual({ feed: { colors: { quest: '#112233' } } });
    expect(hud.hud.size).toBe(1);
    expect(hud.hud.pos.stamina).toEqual({ x: 192, y: 171 });
    expect(hud.hud.colors.carb).toBe('#a855f7');
    expect(clock.clock).toEqual({
      pos: { x: -1, y: -1 }, width_px: 250, height_px: 160, font_size_px: 9, opacity: 0.55, header: false,
      notifications: { enabled: true, entry_window: true, under_attack: true, pvp_locked: true, cooldown: true, capture: true },
    });
    expect(Object.keys(feed.feed.colors)).toHaveLength(8);
    // The tab shows the core's answer.
    await waitFor(() => expect(box('hud.show.thirst').checked).toBe(false));
  });

  it('the quests pair and the expand key apply the hotkeys', async () => {
    start();
    await shownTab();
    await fireEvent.click(box('minimap.hotkey_expand'));
    await waitFor(() => expect(core.callsOf('apply_hotkeys')).toHaveLength(1));
    expect(document.querySelector('[data-key="minimap.hotkey_expand"]').textContent).toContain('[Z]');
  });
});

describe('war-panel notifications', () => {
  it('are disabled with their values kept while the switch is off', async () => {
    start({ clock: { notifications: { enabled: false, capture: false } } });
    await shownTab();
    expect(box('clock.notifications.capture').disabled).toBe(true);
    expect(box('clock.notifications.capture').checked).toBe(false);
    expect(box('clock.notifications.cooldown').checked).toBe(true);
    await fireEvent.click(box('clock.notifications.enabled'));
    await waitFor(() => expect(box('clock.notifications.capture').disabled).toBe(false));
    expect(box('clock.notifications.capture').checked).toBe(false);
    expect(patches()).toEqual([{ clock: { notifications: { enabled: true } } }]);
  });
});

describe('minimap size per resolution', () => {
  it.each([
    [{ minimap: { size_px: 260, profiles: { '1920x1080': { sizePx: 340 } } } }, '1920x1080', 340],
    [{ minimap: { size_px: 260, profiles: { '1920x1080': { sizePx: 700 } } } }, '1920x1080', 260],
    [{ minimap: { size_px: 260, profiles: { '1920x1080': { sizePx: 'big' } } } }, '1920x1080', 260],
    [{ minimap: { size_px: 260, profiles: { '1920x1080': { sizePx: 340 } } } }, null, 260],
  ])('%j at %s shows %d', (t, res, size) => expect(shownMinimapSize(t, res)).toBe(size));

  it('a failed resolution read shows minimap.size_px', async () => {
    start({ minimap: { size_px: 260, profiles: { '1920x1080': { sizePx: 340 } } } }, { minimap_game_client_rect: () => { throw 'no game window'; } });
    await shownTab();
    expect(document.querySelector('[data-key="minimap.size_px"] .value').textContent).toBe('260px');
  });
});

describe('sliders', () => {
  it('send one patch at a time, the newest value last; older answers do not replace the tree', async () => {
    start();
    await shownTab();
    const held = core.hold('patch_settings');
    const slider = box('feed.duration_s');
    await fireEvent.input(slider, { target: { value: '7' } });
    await fireEvent.input(slider, { target: { value: '8' } });
    await fireEvent.input(slider, { target: { value: '9' } });
    expect(held.pending).toBe(1);
    held.resolve({ ...tree, feed: { duration_s: 7 } });
    await waitFor(() => expect(held.pending).toBe(1));
    expect(held.args(0).patch).toEqual({ feed: { duration_s: 9 } });
    // A checkbox patch overtakes the slider's answer.
    await fireEvent.click(box('feed.sound'));
    // The slider's own answer, overtaken by the checkbox patch, is dropped.
    held.resolve({ ...tree, feed: { duration_s: 8 } });
    held.resolve({ ...tree, feed: { duration_s: 9, sound: true } });
    await waitFor(() => expect(document.querySelector('[data-key="feed.duration_s"] .value').textContent).toBe('9 s'));
    expect(held.pending).toBe(0);
  });

  it('an overtaken answer is dropped', async () => {
    start();
    await shownTab();
    const held = core.hold('patch_settings');
    await fireEvent.click(box('feed.sound'));
    await fireEvent.click(box('minimap.show_trail'));
    held.resolve({ ...tree, feed: { sound: true, duration_s: 4 } });
    held.resolve({ ...tree, feed: { sound: true, duration_s: 11 }, minimap: { show_trail: false } });
    await waitFor(() => expect(document.querySelector('[data-key="feed.duration_s"] .value').textContent).toBe('11 s'));
    await new Promise((r) => setTimeout(r, 20));
    expect(document.querySelector('[data-key="feed.duration_s"] .value').textContent).toBe('11 s');
    // The first answer came first but was overtaken; events still replace the tree.
    core.push('settings://changed', { ...tree, feed: { sound: false } });
    await waitFor(() => expect(box('feed.sound').checked).toBe(false));
  });
});

describe('overlay edit mode', () => {
  it('starts false, toggles, and ends when the tab goes or the page is left', async () => {
    const { unmount } = start();
    await shownTab();
    const edits = () => core.callsOf('hud_set_edit').map((c) => c.args.on);
    expect(edits()).toEqual([false]);
    await fireEvent.click(screen.getByText('Mover valores'));
    expect(screen.getAllByText('Terminar de mover')).toHaveLength(2);
    window.dispatchEvent(new Event('pagehide'));
    expect(edits()).toEqual([false, true, false]);
    unmount();
    expect(edits().at(-1)).toBe(false);
  });
});

describe('basemap and data', () => {
  it('a held switch keeps the select disabled in a tab created again', async () => {
    const { unmount } = start();
    await shownTab();
    const held = core.hold('set_basemap_source');
    await fireEvent.change(document.querySelector('[data-section="basemap"] select'), { target: { value: 'vornmaps_dark' } });
    expect(screen.getByText('Preparando el mapa…')).toBeTruthy();
    unmount();
    cleanup();
    render(SettingsTab);
    await screen.findByText('Ajustes');
    expect(document.querySelector('[data-section="basemap"] select').disabled).toBe(true);
    held.reject('unknown basemap source vornmaps_dark');
    await waitFor(() => expect(document.querySelector('[data-section="basemap"] select').disabled).toBe(false));
  });

  it('a failed switch shows its error text', async () => {
    start({}, { set_basemap_source: ({ source }) => { throw `unknown basemap source ${source}`; } });
    await shownTab();
    await fireEvent.change(document.querySelector('[data-section="basemap"] select'), { target: { value: 'vornmaps_light' } });
    expect((await screen.findByRole('alert')).textContent).toBe('unknown basemap source vornmaps_light');
    // The map stays on its source, and so does the select.
    await waitFor(() => expect(document.querySelector('[data-section="basemap"] select').value).toBe('kestrow'));
  });

  it('a switch that succeeds shows the new source from the settings read after it', async () => {
    start({}, { set_basemap_source: ({ source }) => { tree = { ...tree, map: { ...tree.map, basemap: source } }; return null; } });
    await shownTab();
    await fireEvent.change(document.querySelector('[data-section="basemap"] select'), { target: { value: 'vornmaps_dark' } });
    await waitFor(() => expect(core.callsOf('get_settings')).toHaveLength(2));
    await waitFor(() => expect(document.querySelector('[data-section="basemap"] select').value).toBe('vornmaps_dark'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('re-download waits for fetch://finished; a refused start ends it with its error', async () => {
    start();
    await shownTab();
    const button = () => document.querySelector('[data-part="redownload"]');
    await fireEvent.click(button());
    expect(button().disabled).toBe(true);
    expect(core.callsOf('fetch_data')[0].args).toEqual({ force: true });
    core.push('fetch://finished', { ok: true, basemapOk: true, poisOk: true, error: null });
    await waitFor(() => expect(button().disabled).toBe(false));
    core.fail('fetch_data', 'a download is already running');
    await fireEvent.click(button());
    expect((await screen.findByRole('alert')).textContent).toBe('a download is already running');
    expect(button().disabled).toBe(false);
  });
});

describe('hotkey editor', () => {
  const press = (action, k, code, mods = {}) => fireEvent.keyDown(field(action), { key: k, code, ...mods });

  it('Ctrl alone waits, then Ctrl+K is stored and applied', async () => {
    start();
    await shownTab();
    await fireEvent.click(field('zoom_in'));
    expect(field('zoom_in').textContent).toContain('Pulsa teclas');
    await press('zoom_in', 'Control', 'ControlLeft', { ctrlKey: true });
    expect(patches()).toEqual([]);
    await press('zoom_in', 'k', 'KeyK', { ctrlKey: true });
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { zoom_in: 'Ctrl+K' } }]));
    await waitFor(() => expect(core.callsOf('apply_hotkeys')).toHaveLength(1));
    expect(core.callsOf('check_hotkey_available')[0].args).toEqual({ spec: 'Ctrl+K' });
    await waitFor(() => expect(field('zoom_in').textContent.trim()).toBe('Ctrl+K'));
  });

  it('Escape stores nothing; a bare key only for the expand action', async () => {
    start();
    await shownTab();
    await fireEvent.click(field('zoom_in'));
    await press('zoom_in', 'Escape', 'Escape');
    expect(field('zoom_in').textContent.trim()).toBe('—');
    await fireEvent.click(field('toggle_minimap'));
    await press('toggle_minimap', 'm', 'KeyM');
    expect(rowError('toggle_minimap')).toBe('Combinación no válida — falta una tecla modificadora');
    await fireEvent.click(field('toggle_minimap_expand'));
    await press('toggle_minimap_expand', 'm', 'KeyM');
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { toggle_minimap_expand: 'M' } }]));
  });

  it('F25, Shift+1 and a secondary click with Ctrl', async () => {
    start();
    await shownTab();
    await fireEvent.click(field('reload_ui'));
    await press('reload_ui', 'F25', 'F25', { ctrlKey: true });
    expect(rowError('reload_ui')).toContain('no válida');
    await press('reload_ui', '!', 'Digit1', { shiftKey: true });
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { reload_ui: 'Shift+1' } }]));
    await fireEvent.click(field('mark_here'));
    await fireEvent.mouseDown(field('mark_here'), { button: 2, ctrlKey: true });
    await waitFor(() => expect(patches().at(-1)).toEqual({ hotkeys: { mark_here: 'Ctrl+Mouse2' } }));
  });

  it('a duplicate in another case is refused; the own binding is stored without asking', async () => {
    start({ hotkeys: { toggle_minimap: 'ctrl+m', zoom_in: 'Ctrl+Plus' } });
    await shownTab();
    await fireEvent.click(field('zoom_out'));
    await press('zoom_out', 'm', 'KeyM', { ctrlKey: true });
    expect(rowError('zoom_out')).toBe('Duplica otro atajo de esta app');
    expect(field('zoom_out').textContent).toContain('Pulsa teclas');
    await fireEvent.click(field('zoom_in'));
    await press('zoom_in', '=', 'Equal', { ctrlKey: true });
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { zoom_in: 'Ctrl+Plus' } }]));
    expect(core.callsOf('check_hotkey_available')).toHaveLength(0);
  });

  it('a combination in use is refused and the capture goes on', async () => {
    start({}, { check_hotkey_available: ({ spec }) => spec !== 'Ctrl+J' });
    await shownTab();
    await fireEvent.click(field('zoom_in'));
    await press('zoom_in', 'j', 'KeyJ', { ctrlKey: true });
    await waitFor(() => expect(rowError('zoom_in')).toBe('Esta combinación la usa otra aplicación'));
    await press('zoom_in', 'l', 'KeyL', { ctrlKey: true });
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { zoom_in: 'Ctrl+L' } }]));
    expect(rowError('zoom_in')).toBeNull();
  });

  it('a late availability answer counts only for the capture that asked', async () => {
    start();
    await shownTab();
    const held = core.hold('check_hotkey_available');
    await fireEvent.click(field('zoom_in'));
    await press('zoom_in', 'j', 'KeyJ', { ctrlKey: true });
    // Presses wait while the question runs.
    await press('zoom_in', 'l', 'KeyL', { ctrlKey: true });
    expect(held.pending).toBe(1);
    await fireEvent.blur(field('zoom_in'));
    held.resolve(true);
    await new Promise((r) => setTimeout(r, 20));
    expect(patches()).toEqual([]);
    // Held then refused: the waiting press is taken afterwards.
    await fireEvent.click(field('zoom_out'));
    await press('zoom_out', 'j', 'KeyJ', { ctrlKey: true });
    await press('zoom_out', 'l', 'KeyL', { ctrlKey: true });
    held.resolve(false);
    await waitFor(() => expect(held.pending).toBe(1));
    expect(held.args(0)).toEqual({ spec: 'Ctrl+L' });
    held.resolve(true);
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { zoom_out: 'Ctrl+L' } }]));
  });

  it('an unanswerable availability check still stores the binding', async () => {
    start({}, { check_hotkey_available: () => { throw 'not-implemented: check_hotkey_available'; } });
    await shownTab();
    await fireEvent.click(field('zoom_in'));
    await press('zoom_in', 'k', 'KeyK', { altKey: true });
    await waitFor(() => expect(patches()).toEqual([{ hotkeys: { zoom_in: 'Alt+K' } }]));
  });
});

describe('language', () => {
  it('English texts and the language buttons', async () => {
    start({ language: 'en' });
    await screen.findByText('Settings');
    expect(screen.getByText('CONTROL CENTER')).toBeTruthy();
    await fireEvent.click(screen.getByText('Español'));
    await waitFor(() => expect(patches()).toEqual([{ language: 'es' }]));
  });
});
