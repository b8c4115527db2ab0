import { describe, it, expect, afterEach } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { createScriptedBridge } from './scripted-bridge.js';
import { createScriptedRoom, scriptedAudio } from './scripted-room.js';
import VoiceTab from '../src/main/voice/VoiceTab.svelte';
import * as engine from '../src/lib/voice/engine.js';

const flush = async () => {
  for (let i = 0; i < 12; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

let devices;
function setup() {
  const audio = scriptedAudio();
  devices = [
    { kind: 'audioinput', deviceId: 'mic-a', label: 'Casco' },
    { kind: 'audiooutput', deviceId: 'out-a', label: 'Altavoces' },
  ];
  const listeners = new Set();
  const mediaDevices = {
    enumerateDevices: async () => devices,
    addEventListener: (_, fn) => listeners.add(fn),
    removeEventListener: (_, fn) => listeners.delete(fn),
  };
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: mediaDevices });
  const bridge = createScriptedBridge({
    answers: {
      get_settings: {},
      patch_settings: (a) => a.patch,
      friends_api: (a) => (a.path === '/auth/voice' ? { config: { enabled: true, maxNeighbors: 6 }, eligible: true } : { url: 'wss://m.example', token: 't' }),
      voice_set_presence: null,
      voice_track_ready: null,
    },
  });
  engine.resetVoiceEngine({
    hasPeerConnection: () => true,
    createRoom: async () => createScriptedRoom(),
    createAudioContext: audio.createAudioContext,
    mediaStream: audio.mediaStream,
    mediaDevices: () => mediaDevices,
  });
  return { bridge, listeners };
}

afterEach(() => {
  cleanup();
  engine.resetVoiceEngine();
  localStorage.clear();
});

describe('voice tab', () => {
  it('joins, lists neighbours, and a device change refreshes the lists without touching the choice', async () => {
    const { bridge, listeners } = setup();
    render(VoiceTab);
    await flush();
    await fireEvent.click(screen.getByText('Entrar a voz de proximidad'));
    await flush();
    expect(screen.getByText('Voz conectada. Solo oirás jugadores cercanos.')).toBeTruthy();
    expect(screen.getByText('Nadie dentro del radio de voz.')).toBeTruthy();
    bridge.push('voice://state', { sequence: 1, allowedListeners: [], neighbors: [{ identity: 'a', name: 'Bea', species: 'Rex', gain: 0.5 }, { identity: 'b', gain: 1 }] });
    await flush();
    expect(screen.getByText('Jugadores cercanos · 2/6')).toBeTruthy();
    expect(screen.getByText('Player02')).toBeTruthy();
    expect(document.querySelector('li .dot').style.opacity).toBe('0.675');
    const selects = document.querySelectorAll('select');
    expect([...selects[0].options].map((o) => o.textContent)).toEqual(['Dispositivo predeterminado', 'Casco']);
    devices = [...devices, { kind: 'audioinput', deviceId: 'mic-b', label: '' }];
    for (const fn of listeners) fn();
    await flush();
    expect([...document.querySelectorAll('select')[0].options].map((o) => o.textContent)).toEqual(['Dispositivo predeterminado', 'Casco', 'Micrófono 2']);
    expect(get(engine.voice).selectedInputId).toBe('default');
    await fireEvent.click(screen.getByText('Salir de la voz'));
    await flush();
    expect(screen.getByText('Voz desconectada.')).toBeTruthy();
  });

  it('the key cap reads key codes only and the right button is Mouse2', async () => {
    const { bridge } = setup();
    render(VoiceTab);
    await flush();
    const cap = document.querySelector('[data-part="ptt-key"]');
    await fireEvent.click(cap);
    expect(cap.textContent).toBe('Pulsa una tecla…');
    await fireEvent.keyDown(window, { key: 'ñ', code: 'Semicolon' });
    await flush();
    expect(bridge.callsOf('patch_settings').at(-1).args).toEqual({ patch: { voice: { ptt_key: 'VKBA' } } });
    await fireEvent.click(cap);
    await fireEvent.mouseDown(cap, { button: 2 });
    await flush();
    expect(bridge.callsOf('patch_settings').at(-1).args).toEqual({ patch: { voice: { ptt_key: 'Mouse2' } } });
    await fireEvent.click(screen.getByText('Restablecer F8'));
    await flush();
    expect(get(engine.voice).pttKey).toBe('F8');
  });

  it('unmounting releases the shared poll and the device listener', async () => {
    const { listeners } = setup();
    const view = render(VoiceTab);
    await flush();
    expect(listeners.size).toBe(1);
    view.unmount();
    expect(listeners.size).toBe(0);
  });
});
