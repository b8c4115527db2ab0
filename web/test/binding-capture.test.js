// Both widgets that capture a binding (the hotkey editor of the settings tab and the voice's
// push-to-talk key cap) under the same press sequences: a binding made with the mouse ends the
// capture, and the click of that same press does not start it again.
import { describe, it, expect, afterEach } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { createScriptedRoom, scriptedAudio } from './scripted-room.js';
import { localeStore } from '../src/lib/i18n/index.js';
import SettingsTab from '../src/main/settings/SettingsTab.svelte';
import VoiceTab from '../src/main/voice/VoiceTab.svelte';
import * as engine from '../src/lib/voice/engine.js';

const flush = async () => {
  for (let i = 0; i < 12; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

const hotkeyEditor = {
  name: 'hotkey editor',
  async mount() {
    let tree = { language: 'es', map: { basemap: 'kestrow' }, hotkeys: { toggle_minimap: 'Ctrl+M' } };
    const core = createScriptedBridge({
      answers: {
        get_settings: () => structuredClone(tree),
        patch_settings: ({ patch }) => (tree = { ...tree, hotkeys: { ...tree.hotkeys, ...patch.hotkeys } }),
        minimap_game_client_rect: [0, 0, 1920, 1080],
        hud_set_edit: null,
        apply_hotkeys: null,
        check_hotkey_available: true,
      },
    });
    localeStore.set('es');
    render(SettingsTab);
    await screen.findByText('Ajustes');
    const field = () => document.querySelector('[data-action="zoom_in"] .field');
    return {
      field,
      keyTarget: field,
      stored: () => core.callsOf('patch_settings').map((c) => c.args.patch.hotkeys?.zoom_in).filter(Boolean),
      capturing: () => field().textContent.includes('Pulsa teclas'),
    };
  },
};

const pttKeyCap = {
  name: 'push-to-talk key cap',
  async mount() {
    const audio = scriptedAudio();
    const mediaDevices = { enumerateDevices: async () => [], addEventListener() {}, removeEventListener() {} };
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: mediaDevices });
    const core = createScriptedBridge({
      answers: {
        get_settings: {},
        patch_settings: (a) => a.patch,
        friends_api: () => ({ config: { enabled: true, maxNeighbors: 6 }, eligible: true }),
      },
    });
    engine.resetVoiceEngine({
      hasPeerConnection: () => true,
      createRoom: async () => createScriptedRoom(),
      createAudioContext: audio.createAudioContext,
      mediaStream: audio.mediaStream,
      mediaDevices: () => mediaDevices,
    });
    render(VoiceTab);
    await flush();
    const field = () => document.querySelector('[data-part="ptt-key"]');
    return {
      field,
      keyTarget: () => window,
      stored: () => core.callsOf('patch_settings').map((c) => c.args.patch.voice?.ptt_key).filter(Boolean),
      capturing: () => field().textContent === 'Pulsa una tecla…',
    };
  },
};

// Steps: a whole press on the field (down, up, then the click, auxiliary click or context menu
// that follows it) or a key where the widget listens, each followed by a pause for the core's
// answers, as a real press leaves between its events.
const FOLLOW_UP = ['click', 'auxclick', 'contextmenu'];
const press = (init = {}) => async (w) => {
  const button = init.button ?? 0;
  const full = { ...init, button, bubbles: true, cancelable: true };
  await fireEvent.mouseDown(w.field(), full);
  await flush();
  await fireEvent.mouseUp(w.field(), full);
  await fireEvent(w.field(), new MouseEvent(FOLLOW_UP[button] ?? 'auxclick', full));
};
const key = (init) => (w) => fireEvent.keyDown(w.keyTarget(), init);
const ctrlK = key({ key: 'k', code: 'KeyK', ctrlKey: true });

const cases = [
  ['a primary click with Ctrl is the binding; the click of that press starts no new capture', [press(), press({ ctrlKey: true }), ctrlK], ['Ctrl+Mouse1'], false],
  ['a middle button is the binding; a later click captures again', [press(), press({ button: 1 }), press()], ['Mouse3'], true],
  ['a secondary click with Ctrl is the binding; a later click captures again', [press(), press({ button: 2, ctrlKey: true }), press()], ['Ctrl+Mouse2'], true],
  ['a key with Ctrl is the binding', [press(), ctrlK], ['Ctrl+K'], false],
  ['after a mouse binding, the next click and key make a new one', [press(), press({ ctrlKey: true }), press(), ctrlK], ['Ctrl+Mouse1', 'Ctrl+K'], false],
];

afterEach(() => {
  cleanup();
  engine.resetVoiceEngine();
  localStorage.clear();
});

describe.each([hotkeyEditor, pttKeyCap])('$name: capture sequences', (widget) => {
  it.each(cases)('%s', async (_, steps, stored, capturingAfter) => {
    const w = await widget.mount();
    for (const run of steps) {
      await run(w);
      await flush();
    }
    expect(w.stored()).toEqual(stored);
    expect(w.capturing()).toBe(capturingAfter);
  });
});
