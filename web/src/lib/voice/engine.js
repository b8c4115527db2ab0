// The proximity voice engine of the main page: one per page, alive as long as the page. The map
// room panel and the voice tab are views of it; the minimap learns its speakers through
// "minimap://voice". Positions, neighbours and gains come from the platform ("voice://state");
// the engine only carries them out on the media room.
import { writable, get } from 'svelte/store';
import * as api from '../api.js';
import { ListenerBag } from '../api.js';
import { emit } from '../platform.js';
import { defaultEnvironment, mediaAddressAllowed } from './environment.js';
import { callHost, followHost, hostLink, resetHostLink, startHost } from './hostLink.js';
import {
  MIC_DENIED,
  MIC_MISSING,
  NO_AUTHORIZATION,
  REFUSALS,
  STATUS,
  alertFailedText,
  connectFailedText,
  errorText,
  minimapPayload,
  rangeOrNormal,
  refusalText,
  shareDeniedText,
} from './texts.js';

export const MODE_KEY = 'thevornzandri-voice-mode';
export const INPUT_KEY = 'thevornzandri-voice-input';
export const OUTPUT_KEY = 'thevornzandri-voice-output';
export const MAX_NEIGHBORS = 64;
const POLL_MS = 15_000;
const MONITOR_MS = 100;
const GATE_RMS = 0.035;
const GATE_QUIET_TICKS = 4;
const TEST_MS = 2000;

// Names of the media room's events.
const ROOM_EVENTS = Object.freeze({
  trackSubscribed: 'trackSubscribed',
  trackUnsubscribed: 'trackUnsubscribed',
  trackPublished: 'trackPublished',
  participantConnected: 'participantConnected',
  activeSpeakersChanged: 'activeSpeakersChanged',
  disconnected: 'disconnected',
});
const MICROPHONE = 'microphone';

function readLocal(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// A refused write (storage full or disabled) only loses the remembered choice.
function writeLocal(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch (e) {
    console.warn('voice choice not remembered', e);
  }
}

function initialState() {
  const storedMode = readLocal(MODE_KEY);
  return {
    available: false,
    active: false,
    connecting: false,
    status: STATUS.checking,
    mode: storedMode === 'vad' || storedMode === 'open' ? storedMode : 'ptt',
    muted: false,
    deafened: false,
    transmitting: false,
    micLevel: 0,
    micMonitorError: null,
    audioInputs: [],
    audioOutputs: [],
    selectedInputId: readLocal(INPUT_KEY) || 'default',
    selectedOutputId: readLocal(OUTPUT_KEY) || 'default',
    neighbors: [],
    config: null,
    range: 'normal',
    pttKey: 'F8',
    privacy: {
      cooldownMs: 300_000,
      shareName: { enabled: false, lockedForMs: 0 },
      shareSpecies: { enabled: false, lockedForMs: 0 },
    },
  };
}

export const voice = writable(initialState());
export const shareDenied = writable(null);

let env = defaultEnvironment;
let room = null;
let generation = 0; // bumped by each connect and disconnect: a stale connect ends its own room
let availabilityTurn = 0;
let lastSequence = 0;
let allowedListeners = [];
let speakers = new Set();
let monitor = null;
let holder = null;
let lastMinimap = null;
let initialised = false;
let bag = null;
let storeRelease = null;
let pollTimer = null;
let pollers = 0;

const update = (patch) => voice.update((s) => ({ ...s, ...patch }));
const state = () => get(voice);
// WebRTC in this page, or a voice host that has it.
export const supported = () => env.hasPeerConnection() || hostLink.available;
// While the voice host runs, the engine there is the one that acts; this page shows its store.
const inHost = () => !env.hasPeerConnection() && hostLink.running;

/* ---------- minimap feed ---------- */

function sendMinimap() {
  if (inHost()) return; // the host's engine feeds the minimap
  const payload = minimapPayload(state(), speakers);
  const text = JSON.stringify(payload);
  if (text === lastMinimap) return;
  lastMinimap = text;
  emit('minimap://voice', payload).catch((e) => console.warn('minimap voice feed failed', e));
}

/* ---------- settings and events ---------- */

function applySettings(tree) {
  const v = tree?.voice ?? {};
  update({ range: rangeOrNormal(v.range), pttKey: typeof v.ptt_key === 'string' && v.ptt_key ? v.ptt_key : 'F8' });
}

const clampGain = (g) => (typeof g === 'number' && Number.isFinite(g) ? Math.min(1, Math.max(0, g)) : 0);
const textOr = (v, fallback) => (typeof v === 'string' ? v : fallback);

function takeNeighbors(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((n) => n && typeof n.identity === 'string')
    .slice(0, MAX_NEIGHBORS)
    .map((n) => ({
      identity: n.identity,
      name: textOr(n.name, null),
      species: textOr(n.species, null),
      distance: typeof n.distance === 'number' && Number.isFinite(n.distance) ? n.distance : null,
      gain: clampGain(n.gain),
    }));
}

export function applyVoiceState(payload) {
  const sequence = payload?.sequence;
  if (typeof sequence !== 'number' || !(sequence > lastSequence)) return;
  lastSequence = sequence;
  allowedListeners = Array.isArray(payload.allowedListeners)
    ? payload.allowedListeners.filter((id) => typeof id === 'string').slice(0, MAX_NEIGHBORS)
    : [];
  const patch = { neighbors: takeNeighbors(payload.neighbors) };
  if (payload.config && typeof payload.config === 'object') patch.config = payload.config;
  if (payload.privacy && typeof payload.privacy === 'object') patch.privacy = payload.privacy;
  update(patch);
  applyListenerPermissions();
  applyGainsToAll();
}

export function applyShareDenied(payload) {
  if (payload?.privacy && typeof payload.privacy === 'object') update({ privacy: payload.privacy });
  shareDenied.set(shareDeniedText(payload?.retryInMs));
}

function onPtt(held) {
  const s = state();
  if (room && s.active && s.mode === 'ptt' && !s.muted) transmit(held === true).catch((e) => console.warn('push-to-talk failed', e));
}

/* ---------- lifecycle ---------- */

// Once per page: the minimap feed, the settings, the events, then availability.
export async function init() {
  if (initialised) return;
  initialised = true;
  storeRelease = voice.subscribe(() => sendMinimap());
  bag = new ListenerBag();
  if (!env.hasPeerConnection()) await followHost(bag, { onState: mirrorHost, onEnded: hostEnded });
  if (!supported()) {
    update({ available: false, status: STATUS.unsupported });
    return;
  }
  const unload = () => {
    if (room || state().connecting) disconnect();
  };
  globalThis.addEventListener?.('pagehide', unload);
  bag.add(Promise.resolve(() => globalThis.removeEventListener?.('pagehide', unload)));
  await Promise.all([
    bag.add(api.onSettingsChanged(applySettings)),
    bag.add(api.onVoicePtt(onPtt)),
    // With a voice host, the host's own engine hears the hotkey.
    bag.add(api.onVoiceToggleMute(() => !inHost() && state().active && toggleMute())),
    bag.add(api.onVoiceState(applyVoiceState)),
    bag.add(api.onVoiceShareDenied(applyShareDenied)),
  ]);
  try {
    applySettings(await api.getSettings());
  } catch (e) {
    console.warn('voice settings read failed', e);
  }
  await checkAvailability();
}

// Unless connected or connecting: asks the platform whether voice may be used. The newest answer
// wins, and none replaces the text of a connection in progress.
export async function checkAvailability(options = {}) {
  if (!supported()) {
    update({ available: false, status: STATUS.unsupported });
    return;
  }
  const s = state();
  if (s.active || s.connecting || room) return;
  const turn = ++availabilityTurn;
  let patch;
  try {
    const answer = await api.friendsApi('GET', '/auth/voice');
    const available = answer?.config?.enabled === true && answer?.eligible === true;
    let status = STATUS.unavailable;
    if (available) status = STATUS.available;
    else if (answer?.reason) status = refusalText(answer.reason);
    patch = { available, config: answer?.config ?? null, status };
  } catch (e) {
    patch = { available: false, status: refusalText(errorText(e)) };
  }
  if (turn !== availabilityTurn) return;
  const now = state();
  if (now.active || now.connecting || room) return;
  if (options.keepStatus) delete patch.status;
  update(patch);
}

// One 15 s availability poll shared by every view that shows voice; the answer releases it.
export function pollAvailability() {
  pollers += 1;
  if (pollers === 1) pollTimer = setInterval(() => checkAvailability(), POLL_MS);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    pollers -= 1;
    if (pollers === 0) {
      clearInterval(pollTimer);
      pollTimer = null;
    }
  };
}

/* ---------- the media room ---------- */

const participantsOf = (r) => [...(r?.remoteParticipants?.values?.() ?? [])];
const micPublication = () => room?.localParticipant?.getTrackPublication?.(MICROPHONE) ?? null;

function audioHolder() {
  if (!holder || !holder.isConnected) {
    holder = document.createElement('div');
    holder.hidden = true;
    holder.dataset.part = 'voice-audio';
    document.body.append(holder);
  }
  return holder;
}

function removeAudioElements(identity) {
  if (!holder) return;
  for (const el of [...holder.children]) {
    if (identity === undefined || el.dataset.identity === identity) el.remove();
  }
}

function applyGain(participant) {
  const s = state();
  const neighbor = s.neighbors.find((n) => n.identity === participant?.identity);
  const heard = Boolean(neighbor) && !s.deafened;
  for (const publication of participant?.audioTrackPublications?.values?.() ?? []) {
    try {
      publication.setSubscribed(heard);
      if (heard && publication.track) publication.track.setVolume(neighbor.gain);
    } catch (e) {
      console.warn('voice gain failed', e);
    }
  }
}

function applyGainsToAll() {
  if (!room) return;
  for (const p of participantsOf(room)) applyGain(p);
}

function applyListenerPermissions() {
  if (!room) return;
  try {
    room.localParticipant.setTrackSubscriptionPermissions(
      false,
      allowedListeners.map((identity) => ({ participantIdentity: identity, allowAll: true })),
    );
  } catch (e) {
    console.warn('voice listener permissions failed', e);
  }
}

function bindRoomEvents(r) {
  // Every handler checks that its room is still the current one: an old room's late events
  // change nothing.
  const current = () => room === r;
  r.on(ROOM_EVENTS.trackSubscribed, (track, publication, participant) => {
    if (!current() || track?.kind !== 'audio') return;
    const el = track.attach();
    el.dataset.identity = String(participant?.identity ?? '');
    audioHolder().append(el);
    applyGain(participant);
  });
  r.on(ROOM_EVENTS.trackUnsubscribed, (track) => {
    if (!current()) return;
    for (const el of track?.detach?.() ?? []) el.remove();
  });
  r.on(ROOM_EVENTS.trackPublished, (publication, participant) => current() && applyGain(participant));
  r.on(ROOM_EVENTS.participantConnected, (participant) => current() && applyGain(participant));
  r.on(ROOM_EVENTS.activeSpeakersChanged, (list) => {
    if (!current()) return;
    speakers = new Set((Array.isArray(list) ? list : []).map((p) => p?.identity).filter((id) => typeof id === 'string'));
    sendMinimap();
  });
  r.on(ROOM_EVENTS.disconnected, async () => {
    if (!current()) return;
    let status = STATUS.dropped;
    try {
      await emit('alert://voice-disconnected', {});
    } catch (e) {
      status = alertFailedText(errorText(e));
    }
    if (current()) disconnect(status);
  });
}

function endRoom(r) {
  try {
    Promise.resolve(r?.disconnect?.()).catch(() => {});
  } catch {
    // An ending room's failure changes nothing for the page.
  }
}

function connectFailureReason(e) {
  const name = e?.name;
  if (name === 'NotAllowedError' || name === 'PermissionDeniedError') return MIC_DENIED;
  if (name === 'NotFoundError' || name === 'DevicesNotFoundError' || name === 'OverconstrainedError') return MIC_MISSING;
  const text = errorText(e);
  return Object.hasOwn(REFUSALS, text) ? REFUSALS[text] : text;
}

export async function connect() {
  if (!supported()) return;
  const s = state();
  if (room || s.connecting || s.active) return;
  if (!env.hasPeerConnection()) return connectThroughHost();
  const turn = ++generation;
  const stale = () => turn !== generation;
  update({ connecting: true, status: STATUS.connecting });
  let created = null;
  try {
    const grant = await api.friendsApi('POST', '/auth/voice/token', null);
    if (stale()) return;
    const url = grant?.url;
    const token = grant?.token;
    if (typeof url !== 'string' || typeof token !== 'string' || !url || !token || !mediaAddressAllowed(url)) {
      throw new Error(NO_AUTHORIZATION);
    }
    created = await env.createRoom();
    if (stale()) return endRoom(created);
    bindRoomEvents(created);
    await created.connect(url, token, { autoSubscribe: false });
    if (stale()) return endRoom(created);
    room = created;
    await api.voiceSetPresence(true, state().range);
    if (room !== created) return;
    await created.localParticipant.setMicrophoneEnabled(true, { echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    if (room !== created) return;
    try {
      await refreshDevices();
      const { selectedInputId, selectedOutputId } = state();
      if (selectedInputId !== 'default') await created.switchActiveDevice('audioinput', selectedInputId);
      if (selectedOutputId !== 'default') await created.switchActiveDevice('audiooutput', selectedOutputId);
    } catch (e) {
      update({ micMonitorError: errorText(e) });
    }
    if (room !== created) return;
    await api.voiceTrackReady();
    if (room !== created) return;
    try {
      startMonitor();
    } catch (e) {
      stopMonitor();
      update({ micMonitorError: errorText(e) });
    }
    update({ active: true, connecting: false, status: STATUS.connected });
    applyListenerPermissions();
    await applyMode();
    applyGainsToAll();
  } catch (e) {
    if (stale()) {
      if (created && room !== created) endRoom(created);
      return;
    }
    if (created && room !== created) endRoom(created);
    await disconnect(connectFailedText(connectFailureReason(e)));
  }
}

export async function disconnect(status = STATUS.disconnected) {
  // Without WebRTC there is never a connection, and the unavailable text stays.
  if (!supported()) return;
  if (inHost()) return callHost('disconnect', [status]);
  generation += 1;
  stopMonitor();
  const old = room;
  room = null;
  allowedListeners = [];
  speakers = new Set();
  api.voiceSetPresence(false, null).catch(() => {});
  if (old) {
    try {
      await old.disconnect();
    } catch {
      // Leaving a room that already failed is not an error for the user.
    }
  }
  removeAudioElements();
  update({ active: false, connecting: false, transmitting: false, micLevel: 0, micMonitorError: null, neighbors: [], status });
  await checkAvailability({ keepStatus: true });
  update({ status });
}

/* ---------- the voice host ---------- */

// Connecting starts the host; its engine connects and its store comes back here.
async function connectThroughHost() {
  const { mode, selectedInputId, selectedOutputId } = state();
  update({ connecting: true, status: STATUS.connecting });
  try {
    await startHost({ mode, inputId: selectedInputId, outputId: selectedOutputId });
  } catch (e) {
    console.warn('voice host did not start', e);
    hostEnded('unavailable');
  }
}

// In the voice host: the choices the main page handed over replace the host's own defaults
// before the engine connects (the main page's storage holds the user's choices).
export function adoptChoices({ mode, inputId, outputId } = {}) {
  const patch = {};
  if (mode === 'ptt' || mode === 'vad' || mode === 'open') patch.mode = mode;
  if (typeof inputId === 'string' && inputId) patch.selectedInputId = inputId;
  if (typeof outputId === 'string' && outputId) patch.selectedOutputId = outputId;
  update(patch);
}

function mirrorHost(hostState) {
  voice.set({ ...state(), ...hostState });
}

// The host is gone. One that could not start leaves voice unavailable, as without WebRTC; one
// that ended while connected dropped the connection.
function hostEnded(reason) {
  const s = state();
  lastMinimap = null;
  if (reason === 'unavailable') {
    hostLink.available = false;
    update({ available: false, active: false, connecting: false, transmitting: false, micLevel: 0, neighbors: [], status: STATUS.unsupported });
    return;
  }
  if (reason !== 'done' && (s.active || s.connecting)) {
    api.voiceSetPresence(false, null).catch(() => {});
    emit('alert://voice-disconnected', {}).catch((e) => console.warn('voice alert failed', e));
    update({ active: false, connecting: false, transmitting: false, micLevel: 0, micMonitorError: null, neighbors: [], status: STATUS.dropped });
    checkAvailability({ keepStatus: true });
    return;
  }
  sendMinimap();
}

/* ---------- microphone ---------- */

export async function transmit(on) {
  if (inHost()) return callHost('transmit', [on]);
  const s = state();
  const want = Boolean(on) && room !== null && !s.muted;
  const publication = micPublication();
  if (publication) {
    if (want) await publication.unmute();
    else await publication.mute();
  }
  update({ transmitting: want });
}

async function applyMode() {
  if (!room) return;
  const { mode } = state();
  if (monitor) monitor.open = false;
  if (mode === 'open') {
    await transmit(true);
  } else if (mode === 'vad') {
    if (!monitor) {
      try {
        startMonitor();
      } catch (e) {
        stopMonitor();
        update({ micMonitorError: errorText(e) });
        return;
      }
    }
    await transmit(false);
  } else {
    await transmit(false);
  }
}

export async function setMode(mode) {
  if (mode !== 'ptt' && mode !== 'vad' && mode !== 'open') return;
  writeLocal(MODE_KEY, mode);
  if (inHost()) return callHost('setMode', [mode]);
  update({ mode });
  try {
    await applyMode();
  } catch (e) {
    update({ micMonitorError: errorText(e), status: STATUS.micFailed });
  }
}

export async function toggleMute() {
  if (inHost()) return callHost('toggleMute');
  const muted = !state().muted;
  update({ muted });
  try {
    if (muted) await transmit(false);
    else await applyMode();
  } catch (e) {
    update({ micMonitorError: errorText(e) });
  }
}

export function toggleDeafen() {
  if (inHost()) return callHost('toggleDeafen');
  update({ deafened: !state().deafened });
  applyGainsToAll();
}

function monitorTick() {
  const m = monitor;
  if (!m) return;
  m.analyser.getByteTimeDomainData(m.samples);
  let sum = 0;
  for (const b of m.samples) {
    const v = (b - 128) / 128;
    sum += v * v;
  }
  const rms = Math.sqrt(sum / m.samples.length);
  update({ micLevel: Math.min(1, 8 * rms), micMonitorError: null });
  const s = state();
  if (s.mode !== 'vad') return;
  if (rms > GATE_RMS && !s.muted) {
    m.quiet = 0;
    if (!m.open) {
      m.open = true;
      transmit(true).catch((e) => update({ micMonitorError: errorText(e) }));
    }
  } else {
    m.quiet += 1;
    if (m.open && (m.quiet >= GATE_QUIET_TICKS || s.muted)) {
      m.open = false;
      transmit(false).catch((e) => update({ micMonitorError: errorText(e) }));
    }
  }
}

function startMonitor() {
  if (monitor) return;
  const track = micPublication()?.track?.mediaStreamTrack;
  if (!track) throw new Error('No se encontró la pista del micrófono.');
  const clone = track.clone();
  const context = env.createAudioContext();
  monitor = { clone, context, analyser: null, samples: null, open: false, quiet: 0, timer: null };
  const source = context.createMediaStreamSource(env.mediaStream([clone]));
  const analyser = context.createAnalyser();
  analyser.fftSize = 512;
  source.connect(analyser);
  monitor.analyser = analyser;
  monitor.samples = new Uint8Array(analyser.fftSize);
  monitor.timer = setInterval(monitorTick, MONITOR_MS);
}

function stopMonitor() {
  const m = monitor;
  monitor = null;
  if (!m) return;
  clearInterval(m.timer);
  try {
    m.clone?.stop();
  } catch {
    // Already ended.
  }
  Promise.resolve()
    .then(() => m.context?.close())
    .catch((e) => update({ micMonitorError: errorText(e) }));
  if (m.open && room) transmit(false).catch(() => {});
  update({ micLevel: 0 });
}

/* ---------- devices ---------- */

export async function refreshDevices() {
  if (inHost()) return callHost('refreshDevices');
  const devices = env.mediaDevices();
  if (!devices?.enumerateDevices) throw new Error('Este sistema no permite enumerar dispositivos de audio.');
  const list = await devices.enumerateDevices();
  const pick = (kind, fallback) =>
    list
      .filter((d) => d?.kind === kind)
      .map((d, i) => ({ deviceId: d.deviceId || 'default', label: d.label || fallback + ' ' + (i + 1) }));
  update({ audioInputs: pick('audioinput', 'Micrófono'), audioOutputs: pick('audiooutput', 'Salida de audio') });
}

export async function selectInput(id) {
  if (inHost()) {
    await callHost('selectInput', [id]);
    writeLocal(INPUT_KEY, id);
    return;
  }
  if (!room) throw new Error('Conéctate a la voz antes de cambiar el micrófono.');
  await room.switchActiveDevice('audioinput', id);
  writeLocal(INPUT_KEY, id);
  update({ selectedInputId: id, micMonitorError: null });
  stopMonitor();
  try {
    startMonitor();
  } catch (e) {
    stopMonitor();
    update({ micMonitorError: errorText(e) });
    throw e;
  }
}

export async function selectOutput(id) {
  if (inHost()) {
    await callHost('selectOutput', [id]);
    writeLocal(OUTPUT_KEY, id);
    return;
  }
  if (!room) throw new Error('Conéctate a la voz antes de cambiar la salida.');
  await room.switchActiveDevice('audiooutput', id);
  writeLocal(OUTPUT_KEY, id);
  update({ selectedOutputId: id });
}

// Plays the microphone on the chosen output for two seconds.
export async function testMicrophone() {
  if (inHost()) return callHost('testMicrophone');
  const track = micPublication()?.track?.mediaStreamTrack;
  if (!room || !track) throw new Error('No se encontró la pista activa del micrófono.');
  const output = state().selectedOutputId;
  const clone = track.clone();
  const audio = document.createElement('audio');
  try {
    if (output !== 'default') {
      if (typeof audio.setSinkId !== 'function') throw new Error('El navegador no permite seleccionar la salida para la prueba.');
      await audio.setSinkId(output);
    }
    audio.srcObject = env.mediaStream([clone]);
    await audio.play();
    await new Promise((resolve) => setTimeout(resolve, TEST_MS));
  } finally {
    audio.pause();
    audio.srcObject = null;
    clone.stop();
  }
}

/* ---------- settings changes ---------- */

export async function setRange(range) {
  const r = rangeOrNormal(range);
  update({ range: r });
  await api.patchSettings({ voice: { range: r } });
  await api.voiceSetRange(r);
}

export async function setPttKey(text) {
  update({ pttKey: text });
  await api.patchSettings({ voice: { ptt_key: text } });
}

export async function setShare(field, enabled) {
  shareDenied.set(null);
  await api.voiceSetShare(field, enabled);
}

/* ---------- tests ---------- */

// Puts the engine back to a fresh page with the given stand-ins (tests only).
export function resetVoiceEngine(environment = {}) {
  generation += 1;
  if (room) endRoom(room);
  room = null;
  if (monitor) clearInterval(monitor.timer);
  monitor = null;
  bag?.dispose();
  bag = null;
  storeRelease?.();
  storeRelease = null;
  clearInterval(pollTimer);
  pollTimer = null;
  pollers = 0;
  holder?.remove();
  holder = null;
  lastSequence = 0;
  allowedListeners = [];
  speakers = new Set();
  lastMinimap = null;
  initialised = false;
  availabilityTurn += 1;
  env = { ...defaultEnvironment, ...environment };
  resetHostLink();
  voice.set(initialState());
  shareDenied.set(null);
}

export const currentRoomForTests = () => room;
