// The page of the voice host: the voice engine itself, in the helper program that has WebRTC.
// It starts with the microphone choices the main page remembers (handed over in the page's
// address) and connects as soon as it loads (the host runs only while voice is connected). It
// sends its store to the pages on every change ("voice://host-state") and carries out the
// operations the main page sends ("voice://host-call"), answering each with "voice://host-result".
import * as engine from '../lib/voice/engine.js';
import { emit, listen } from '../lib/platform.js';
import { errorText } from '../lib/voice/texts.js';

const OPERATIONS = Object.freeze({
  disconnect: engine.disconnect,
  transmit: engine.transmit,
  setMode: engine.setMode,
  toggleMute: engine.toggleMute,
  toggleDeafen: engine.toggleDeafen,
  refreshDevices: engine.refreshDevices,
  selectInput: engine.selectInput,
  selectOutput: engine.selectOutput,
  testMicrophone: engine.testMicrophone,
});

async function run({ id, op, args }) {
  let answer;
  try {
    if (!Object.hasOwn(OPERATIONS, op)) throw new Error('unknown voice operation ' + String(op));
    const value = await OPERATIONS[op](...(Array.isArray(args) ? args : []));
    answer = { id, value: value ?? null, error: null };
  } catch (e) {
    answer = { id, value: null, error: errorText(e) };
  }
  await emit('voice://host-result', answer);
}

async function start() {
  // The main page's remembered microphone mode and devices come in the page's address.
  const handed = new URLSearchParams(globalThis.location?.search ?? '');
  engine.adoptChoices({ mode: handed.get('mode'), inputId: handed.get('input'), outputId: handed.get('output') });
  engine.voice.subscribe((state) => {
    emit('voice://host-state', state).catch((e) => console.warn('voice state relay failed', e));
  });
  await listen('voice://host-call', (e) => {
    if (e.payload && typeof e.payload === 'object') run(e.payload).catch((err) => console.warn('voice call failed', err));
  });
  await engine.init();
  await engine.connect();
}

start().catch((e) => console.error('voice host page failed', e));
