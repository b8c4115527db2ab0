import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { get } from 'svelte/store';
import { createScriptedBridge } from './scripted-bridge.js';
import { NO_VOICE_HOST } from './fixtures.js';
import { createScriptedRoom, scriptedAudio } from './scripted-room.js';
import * as engine from '../src/lib/voice/engine.js';
import { mediaAddressAllowed } from '../src/lib/voice/environment.js';
import { minimapPayload, rangeLabel, refusalText, shareDeniedText } from '../src/lib/voice/texts.js';

const flush = async (n = 8) => {
  for (let i = 0; i < n; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

const ELIGIBLE = { config: { enabled: true, maxNeighbors: 8, ranges: [{ id: 'near', radius: 2500 }] }, eligible: true };
const GRANT = { url: 'wss://voice.example/rtc', token: 'tok' };

let bridge;
let rooms;
let audio;

function setup(options = {}) {
  rooms = [];
  audio = scriptedAudio();
  bridge = createScriptedBridge({
    answers: {
      get_settings: { voice: { range: 'far', ptt_key: 'F9' }, alerts: {} },
      patch_settings: (args) => args.patch,
      friends_api: (args) => {
        if (args.path === '/auth/voice') return options.availability ?? ELIGIBLE;
        if (args.path === '/auth/voice/token') return options.grant ?? GRANT;
        throw 'unexpected ' + args.path;
      },
      voice_set_presence: null,
      voice_set_range: null,
      voice_set_share: null,
      voice_track_ready: null,
      voice_host_state: NO_VOICE_HOST,
      ...options.answers,
    },
  });
  engine.resetVoiceEngine({
    hasPeerConnection: () => options.webrtc !== false,
    createRoom: async () => {
      const r = createScriptedRoom(options.room);
      rooms.push(r);
      return r;
    },
    createAudioContext: audio.createAudioContext,
    mediaStream: audio.mediaStream,
    mediaDevices: () =>
      options.devices === false
        ? null
        : {
            enumerateDevices: async () => [
              { kind: 'audioinput', deviceId: '', label: '' },
              { kind: 'audioinput', deviceId: 'mic-2', label: 'USB' },
              { kind: 'audiooutput', deviceId: 'out-1', label: '' },
            ],
          },
  });
}

async function connected(options) {
  setup(options);
  await engine.init();
  await engine.connect();
  await flush();
  return rooms[0];
}

const s = () => get(engine.voice);
const voiceState = (sequence, neighbors, extra = {}) => ({ sequence, allowedListeners: ['b'], neighbors, ...extra });

afterEach(() => {
  engine.resetVoiceEngine();
  vi.useRealTimers();
  localStorage.clear();
});

describe('voice texts', () => {
  it.each([
    ['STEAM_REQUIRED', 'Conecta Steam a Discord para usar la voz.'],
    ['UNAUTHORIZED', 'Inicia sesión con Discord.'],
    ['SOMETHING', 'Voz no disponible (SOMETHING).'],
  ])('refusal %s', (code, text) => expect(refusalText(code)).toBe(text));

  it.each([
    [61_000, 'Aún no puedes desactivarlo. Vuelve a intentarlo en 2 minutos.'],
    [60_000, 'Aún no puedes desactivarlo. Vuelve a intentarlo en 1 minuto.'],
    [undefined, 'Aún no puedes desactivarlo. Vuelve a intentarlo en 0 minutos.'],
  ])('share denial after %s ms', (ms, text) => expect(shareDeniedText(ms)).toBe(text));

  it('range labels carry the radius only when the platform lists the range', () => {
    const config = { ranges: [{ id: 'near', radius: 2549 }] };
    expect(rangeLabel('near', config)).toBe('Cerca · 25 m');
    expect(rangeLabel('far', config)).toBe('Lejos');
    expect(rangeLabel('normal', null)).toBe('Normal');
  });

  it('a neighbour with neither name nor species is "Jugador cercano" on the minimap', () => {
    const payload = minimapPayload(
      { active: true, muted: false, transmitting: true, neighbors: [{ identity: 'a' }, { identity: 'b', name: 'Rex', species: 'Raptor' }] },
      new Set(['b']),
    );
    expect(payload).toEqual({
      active: true,
      micState: 'transmitting',
      rows: [
        { label: 'Jugador cercano', speaking: false },
        { label: 'Rex · Raptor', speaking: true },
      ],
    });
  });

  it.each([
    ['wss://media.example/rtc', true],
    ['ws://127.0.0.1:7880', true],
    ['ws://localhost:7880', true],
    ['ws://[::1]:7880', true],
    ['ws://media.example/rtc', false],
    ['https://media.example', false],
    ['not a url', false],
  ])('media address %s allowed: %s', (url, ok) => expect(mediaAddressAllowed(url)).toBe(ok));
});

describe('voice availability', () => {
  it('without WebRTC the engine is unavailable and asks nothing', async () => {
    setup({ webrtc: false });
    await engine.init();
    await engine.checkAvailability();
    await engine.connect();
    await engine.disconnect();
    expect(s().available).toBe(false);
    expect(s().status).toBe('La voz no está disponible en esta versión de la app.');
    expect(bridge.callsOf('friends_api')).toHaveLength(0);
    expect(bridge.callsOf('voice_set_presence')).toHaveLength(0);
    expect(rooms).toHaveLength(0);
  });

  it.each([
    [ELIGIBLE, true, 'Disponible. El micrófono se activará al entrar.'],
    [{ config: { enabled: true }, eligible: false, reason: 'POSITION_STALE' }, false, 'Esperando una posición reciente del servidor.'],
    [{ config: { enabled: false }, eligible: true }, false, 'Voz no disponible.'],
  ])('answer %j', async (answer, available, status) => {
    setup({ availability: answer });
    await engine.init();
    expect(s().available).toBe(available);
    expect(s().status).toBe(status);
  });

  it('a failed call shows the refusal of its error text', async () => {
    setup();
    bridge.fail('friends_api', 'Error: LOGIN_REQUIRED');
    await engine.init();
    expect(s().status).toBe('Inicia sesión con Discord.');
  });

  it('the newest answer wins and none overwrites a connection in progress', async () => {
    setup();
    await engine.init();
    const held = bridge.hold('friends_api');
    const first = engine.checkAvailability();
    const second = engine.checkAvailability();
    await flush();
    held.resolve({ config: { enabled: true }, eligible: false, reason: 'STEAM_REQUIRED' });
    await flush();
    held.resolve(ELIGIBLE); // the second answer
    await Promise.all([first, second]);
    expect(s().status).toBe('Disponible. El micrófono se activará al entrar.');
    // A poll answer that lands while connecting leaves "Conectando voz…".
    const poll = engine.checkAvailability();
    const connecting = engine.connect(); // its token request waits behind the poll
    await flush();
    held.resolve({ config: { enabled: false }, eligible: false, reason: 'STEAM_REQUIRED' });
    await poll;
    expect(s().status).toBe('Conectando voz…');
    held.release();
    held.resolve(GRANT);
    await connecting;
  });

  it('one shared 15 s poll for all views', async () => {
    vi.useFakeTimers();
    setup();
    await engine.init();
    const before = bridge.callsOf('friends_api').length;
    const a = engine.pollAvailability();
    const b = engine.pollAvailability();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(bridge.callsOf('friends_api').length).toBe(before + 1);
    a();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(bridge.callsOf('friends_api').length).toBe(before + 2);
    b();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.callsOf('friends_api').length).toBe(before + 2);
  });
});

describe('voice connection', () => {
  it('connects: room options, presence, microphone, track ready, status', async () => {
    const room = await connected();
    expect(room.connectedWith).toEqual({ url: GRANT.url, token: 'tok', opts: { autoSubscribe: false } });
    expect(room.micOptions).toEqual({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    expect(bridge.callsOf('voice_set_presence')[0].args).toEqual({ active: true, range: 'far' });
    expect(bridge.callsOf('voice_track_ready')).toHaveLength(1);
    expect(s()).toMatchObject({ active: true, connecting: false, status: 'Voz conectada. Solo oirás jugadores cercanos.' });
    expect(s().audioInputs).toEqual([
      { deviceId: 'default', label: 'Micrófono 1' },
      { deviceId: 'mic-2', label: 'USB' },
    ]);
    expect(s().audioOutputs).toEqual([{ deviceId: 'out-1', label: 'Salida de audio 1' }]);
    expect(room.permissions).toEqual({ all: false, list: [] });
  });

  it.each([
    ['a token without url', { token: 't' }, 'No se recibió autorización de voz.'],
    ['a plain address to another machine', { url: 'ws://media.example', token: 't' }, 'No se recibió autorización de voz.'],
  ])('%s fails the connection', async (_, grant, reason) => {
    await connected({ grant });
    expect(rooms).toHaveLength(0);
    expect(s().active).toBe(false);
    expect(s().status).toBe('No se pudo conectar la voz: ' + reason);
  });

  it.each([
    ['NotAllowedError', 'Permiso de micrófono denegado. Habilítalo en la configuración de Windows.'],
    ['NotFoundError', 'No se encontró un micrófono disponible.'],
  ])('a microphone %s', async (name, reason) => {
    const error = new Error('x');
    error.name = name;
    const room = await connected({ room: { micError: error } });
    expect(s().status).toBe('No se pudo conectar la voz: ' + reason);
    expect(room.disconnected).toBe(true);
    expect(bridge.callsOf('voice_set_presence').at(-1).args).toEqual({ active: false, range: null });
  });

  it('a disconnect while the token is awaited ends the room that comes later', async () => {
    setup();
    await engine.init();
    const held = bridge.hold('friends_api');
    const connecting = engine.connect();
    await flush();
    held.release();
    await engine.disconnect();
    held.resolve(GRANT);
    await connecting;
    expect(rooms).toHaveLength(0);
    expect(s().active).toBe(false);
    expect(s().status).toBe('Voz desconectada.');
  });

  it('a disconnect while the room connects ends it, and its late events change nothing', async () => {
    let release;
    setup({ room: { connect: () => new Promise((r) => (release = r)) } });
    await engine.init();
    const connecting = engine.connect();
    await flush();
    await engine.disconnect();
    release();
    await connecting;
    expect(rooms[0].disconnected).toBe(true);
    expect(bridge.callsOf('voice_track_ready')).toHaveLength(0);
    rooms[0].raise('disconnected');
    await flush();
    expect(bridge.calls.filter((c) => c.args?.event === 'alert://voice-disconnected')).toHaveLength(0);
    expect(s().status).toBe('Voz desconectada.');
  });

  it('a second connect while connecting does nothing', async () => {
    setup();
    await engine.init();
    const held = bridge.hold('friends_api');
    const a = engine.connect();
    const b = engine.connect();
    await flush();
    expect(held.pending).toBe(1);
    held.release();
    held.resolve(GRANT);
    await Promise.all([a, b]);
    expect(rooms).toHaveLength(1);
  });

  it('a dropped room raises the alert and leaves with the reconnect text', async () => {
    const room = await connected();
    room.raise('disconnected');
    await flush();
    expect(bridge.calls.some((c) => c.args?.event === 'alert://voice-disconnected')).toBe(true);
    expect(s()).toMatchObject({ active: false, status: 'Voz desconectada. Vuelve a entrar para reconectar.' });
  });
});

describe('voice state and gains', () => {
  it('a state with sequence 5 after 7 changes nothing; gains are clamped and applied', async () => {
    const room = await connected();
    const b = room.addParticipant('b');
    const c = room.addParticipant('c');
    engine.applyVoiceState(voiceState(7, [{ identity: 'b', name: 'Bea', gain: 1.7 }]));
    expect(b.publication.subscribed).toBe(true);
    expect(b.publication.track.volume).toBe(1);
    expect(c.publication.subscribed).toBe(false);
    expect(room.permissions).toEqual({ all: false, list: [{ participantIdentity: 'b', allowAll: true }] });
    engine.applyVoiceState(voiceState(5, [{ identity: 'c', gain: 0.5 }]));
    expect(s().neighbors.map((n) => n.identity)).toEqual(['b']);
    engine.applyVoiceState(voiceState(8, [{ identity: 'c', gain: 'loud' }], { allowedListeners: ['c', 42] }));
    expect(b.publication.subscribed).toBe(false);
    expect(c.publication.track.volume).toBe(0);
    expect(room.permissions.list).toEqual([{ participantIdentity: 'c', allowAll: true }]);
  });

  it('neighbour lists are capped', async () => {
    await connected();
    const many = Array.from({ length: 100 }, (_, i) => ({ identity: 'p' + i, gain: 0.5 }));
    engine.applyVoiceState(voiceState(1, many));
    expect(s().neighbors).toHaveLength(64);
  });

  it('deafening unsubscribes everyone; undeafening resubscribes neighbours at their gains', async () => {
    const room = await connected();
    const b = room.addParticipant('b');
    engine.applyVoiceState(voiceState(1, [{ identity: 'b', gain: 0.4 }]));
    engine.toggleDeafen();
    expect(b.publication.subscribed).toBe(false);
    b.publication.track.volume = null;
    engine.toggleDeafen();
    expect(b.publication.subscribed).toBe(true);
    expect(b.publication.track.volume).toBe(0.4);
  });

  it('a subscribed track is attached to the hidden holder and removed on unsubscribe', async () => {
    const room = await connected();
    const b = room.addParticipant('b');
    engine.applyVoiceState(voiceState(1, [{ identity: 'b', gain: 0.3 }]));
    room.raise('trackSubscribed', b.publication.track, b.publication, b);
    const holder = document.querySelector('[data-part="voice-audio"]');
    expect(holder.hidden).toBe(true);
    expect(holder.querySelector('audio').dataset.identity).toBe('b');
    room.raise('trackUnsubscribed', b.publication.track, b.publication, b);
    expect(holder.querySelector('audio')).toBeNull();
  });

  it('share denial keeps the privacy and sets the message; setShare clears it', async () => {
    await connected();
    engine.applyShareDenied({ retryInMs: 61_000, privacy: { cooldownMs: 60_000, shareName: { enabled: true, lockedForMs: 61_000 } } });
    expect(get(engine.shareDenied)).toBe('Aún no puedes desactivarlo. Vuelve a intentarlo en 2 minutos.');
    expect(s().privacy.shareName.lockedForMs).toBe(61_000);
    await engine.setShare('shareName', false);
    expect(get(engine.shareDenied)).toBeNull();
    expect(bridge.callsOf('voice_set_share')[0].args).toEqual({ field: 'shareName', enabled: false });
  });
});

describe('microphone modes', () => {
  it('muting while transmitting in push-to-talk stops it; the key while muted does nothing', async () => {
    const room = await connected();
    bridge.push('voice://ptt', true);
    await flush();
    expect(s().transmitting).toBe(true);
    expect(room.mic.muted).toBe(false);
    await engine.toggleMute();
    expect(s().transmitting).toBe(false);
    expect(room.mic.muted).toBe(true);
    bridge.push('voice://ptt', true);
    await flush();
    expect(s().transmitting).toBe(false);
    bridge.push('voice://toggle-mute');
    await flush();
    expect(s().muted).toBe(false);
  });

  it('open microphone transmits; local storage keeps the mode even when a write is refused', async () => {
    await connected();
    await engine.setMode('open');
    expect(s().transmitting).toBe(true);
    expect(localStorage.getItem(engine.MODE_KEY)).toBe('open');
    const spy = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    await expect(engine.setMode('ptt')).resolves.toBeUndefined();
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
    expect(s().mode).toBe('ptt');
    expect(s().transmitting).toBe(false);
  });

  it('voice activity opens the gate just above 0.035 and closes it 400 ms after the level falls', async () => {
    vi.useFakeTimers();
    const room = await (async () => {
      setup();
      await engine.init();
      const p = engine.connect();
      await vi.advanceTimersByTimeAsync(0);
      await p;
      return rooms[0];
    })();
    await engine.setMode('vad');
    audio.level = 0.04;
    await vi.advanceTimersByTimeAsync(100);
    expect(s().transmitting).toBe(true);
    expect(s().micLevel).toBeCloseTo(Math.min(1, 8 * (Math.round(0.04 * 128) / 128)), 5);
    audio.level = 0.01;
    await vi.advanceTimersByTimeAsync(300);
    expect(s().transmitting).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(s().transmitting).toBe(false);
    expect(room.mic.muted).toBe(true);
  });

  it('disconnect stops the monitor and its cloned track and closes the audio context', async () => {
    const room = await connected();
    await engine.disconnect();
    await flush();
    expect(room.micTrack.clones.every((c) => c.stopped)).toBe(true);
    expect(audio.contexts.every((c) => c.closed)).toBe(true);
    expect(s()).toMatchObject({ micLevel: 0, active: false, neighbors: [] });
  });
});

describe('devices and settings', () => {
  it('selecting devices needs a room; with one they switch and are remembered', async () => {
    setup();
    await engine.init();
    await expect(engine.selectInput('mic-2')).rejects.toThrow('Conéctate a la voz antes de cambiar el micrófono.');
    await expect(engine.selectOutput('out-1')).rejects.toThrow('Conéctate a la voz antes de cambiar la salida.');
    await engine.connect();
    await flush();
    await engine.selectInput('mic-2');
    await engine.selectOutput('out-1');
    expect(rooms[0].switched).toEqual([
      ['audioinput', 'mic-2'],
      ['audiooutput', 'out-1'],
    ]);
    expect(localStorage.getItem(engine.INPUT_KEY)).toBe('mic-2');
    expect(s().selectedOutputId).toBe('out-1');
  });

  it('without device enumeration the listing fails with its text; connecting still succeeds', async () => {
    await connected({ devices: false });
    expect(s().active).toBe(true);
    expect(s().micMonitorError).toBe('Este sistema no permite enumerar dispositivos de audio.');
  });

  it('settings give range and key; setRange patches and tells the room', async () => {
    setup();
    await engine.init();
    expect(s()).toMatchObject({ range: 'far', pttKey: 'F9' });
    bridge.push('settings://changed', { voice: { range: 'huge' } });
    await flush();
    expect(s()).toMatchObject({ range: 'normal', pttKey: 'F8' });
    await engine.setRange('near');
    expect(bridge.callsOf('patch_settings').at(-1).args).toEqual({ patch: { voice: { range: 'near' } } });
    expect(bridge.callsOf('voice_set_range').at(-1).args).toEqual({ range: 'near' });
  });

  it('the minimap feed is sent only when it changes', async () => {
    const room = await connected();
    const sent = () => bridge.calls.filter((c) => c.args?.event === 'minimap://voice').map((c) => c.args.payload);
    const before = sent().length;
    engine.applyVoiceState(voiceState(1, [{ identity: 'b', gain: 0.5 }]));
    room.raise('activeSpeakersChanged', [{ identity: 'b' }]);
    room.raise('activeSpeakersChanged', [{ identity: 'b' }]);
    const after = sent();
    expect(after.length).toBe(before + 2);
    expect(after.at(-1)).toEqual({ active: true, micState: 'ready', rows: [{ label: 'Jugador cercano', speaking: true }] });
  });
});

describe('voice through the voice host', () => {
  const HOST_CONNECTED = { active: true, connecting: false, status: 'Voz conectada. Solo oirás jugadores cercanos.', mode: 'ptt', neighbors: [{ identity: 'b', name: 'Bramido', species: null, distance: 12, gain: 0.8 }] };
  const hostSetup = (start = null) => setup({ webrtc: false, answers: { voice_host_state: { available: true, running: false }, voice_host_start: start } });
  const emitsOf = (event) => bridge.callsOf('plugin:event|emit').filter((c) => c.args.event === event);

  it('connecting starts the host, whose store the page shows; operations go to the host and come back', async () => {
    hostSetup();
    await engine.init();
    expect(s().available).toBe(true);
    expect(s().status).toBe('Disponible. El micrófono se activará al entrar.');
    await engine.connect();
    await flush();
    expect(bridge.callsOf('voice_host_start')).toHaveLength(1);
    expect(s().status).toBe('Conectando voz…');
    // The host's engine asks the platform for the token, not this page.
    expect(bridge.callsOf('friends_api').filter((c) => c.args.path === '/auth/voice/token')).toHaveLength(0);
    bridge.push('voice://host-state', { ...s(), ...HOST_CONNECTED });
    await flush();
    expect(s().active).toBe(true);
    expect(s().neighbors.map((n) => n.name)).toEqual(['Bramido']);
    const minimapBefore = emitsOf('minimap://voice').length;

    const sent = engine.transmit(true);
    await flush();
    const [call] = emitsOf('voice://host-call').map((c) => c.args.payload);
    expect(call).toMatchObject({ op: 'transmit', args: [true] });
    bridge.push('voice://host-result', { id: call.id, value: null, error: null });
    await expect(sent).resolves.toBeNull();

    const failing = engine.selectInput('mic-2');
    await flush();
    const select = emitsOf('voice://host-call').map((c) => c.args.payload).find((c) => c.op === 'selectInput');
    bridge.push('voice://host-result', { id: select.id, value: null, error: 'Conéctate a la voz antes de cambiar el micrófono.' });
    await expect(failing).rejects.toThrow('Conéctate a la voz antes de cambiar el micrófono.');
    expect(localStorage.getItem(engine.INPUT_KEY)).toBeNull();
    // The host's engine feeds the minimap while it runs; this page sends nothing of its own.
    expect(emitsOf('minimap://voice')).toHaveLength(minimapBefore);
  });

  it.each([
    ['a host that cannot start', 'unavailable', 'La voz no está disponible en esta versión de la app.', false],
    ['a host that ends while connected', 'exited', 'Voz desconectada. Vuelve a entrar para reconectar.', true],
  ])('%s', async (_, reason, status, alerted) => {
    hostSetup();
    await engine.init();
    await engine.connect();
    await flush();
    if (reason === 'exited') bridge.push('voice://host-state', { ...s(), ...HOST_CONNECTED });
    await flush();
    bridge.push('voice://host-ended', { reason });
    await flush();
    expect(s().active).toBe(false);
    expect(s().connecting).toBe(false);
    expect(s().status).toBe(status);
    expect(emitsOf('alert://voice-disconnected').length > 0).toBe(alerted);
    if (alerted) expect(bridge.callsOf('voice_set_presence').at(-1).args).toEqual({ active: false, range: null });
    else expect(s().available).toBe(false);
  });

  it('the host starts with the mode and devices this page remembers; a device chosen through it is remembered here', async () => {
    localStorage.setItem(engine.MODE_KEY, 'vad');
    localStorage.setItem(engine.INPUT_KEY, 'mic-2');
    hostSetup();
    await engine.init();
    await engine.connect();
    await flush();
    expect(bridge.callsOf('voice_host_start').map((c) => c.args)).toEqual([{ mode: 'vad', inputId: 'mic-2', outputId: 'default' }]);
    bridge.push('voice://host-state', { ...s(), ...HOST_CONNECTED, mode: 'vad', selectedInputId: 'mic-2' });
    await flush();
    const chosen = engine.selectOutput('out-1');
    await flush();
    const call = emitsOf('voice://host-call').map((c) => c.args.payload).find((c) => c.op === 'selectOutput');
    expect(call.args).toEqual(['out-1']);
    bridge.push('voice://host-result', { id: call.id, value: null, error: null });
    await chosen;
    expect(localStorage.getItem(engine.OUTPUT_KEY)).toBe('out-1');
  });

  it('in the host, the handed choices replace its own before it connects', async () => {
    setup();
    engine.adoptChoices({ mode: 'open', inputId: 'mic-2', outputId: '' });
    expect(s()).toMatchObject({ mode: 'open', selectedInputId: 'mic-2', selectedOutputId: 'default' });
    engine.adoptChoices({ mode: 'loud', inputId: null });
    expect(s()).toMatchObject({ mode: 'open', selectedInputId: 'mic-2' });
    await engine.init();
    await engine.connect();
    await flush();
    expect(rooms[0].switched).toEqual([['audioinput', 'mic-2']]);
    expect(s()).toMatchObject({ active: true, mode: 'open', transmitting: true });
  });

  it('a refused start leaves voice unavailable', async () => {
    hostSetup(() => {
      throw 'voice-host-unavailable';
    });
    await engine.init();
    await engine.connect();
    await flush();
    expect(s().available).toBe(false);
    expect(s().status).toBe('La voz no está disponible en esta versión de la app.');
  });
});
