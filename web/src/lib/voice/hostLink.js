// The main page's link to the voice host: a helper program that runs this same engine where
// WebRTC exists (the program's own webviews have none). The core starts it when the user
// connects, relays its engine's store to the pages ("voice://host-state") and says when it ends
// ("voice://host-ended"); the page's operations reach it as "voice://host-call" and come back
// as "voice://host-result".
import * as api from '../api.js';
import { emit } from '../platform.js';

const CALL_MS = 15_000;

export const hostLink = { available: false, running: false };
let pending = new Map();
let nextCall = 1;

function settle(answer) {
  const entry = pending.get(answer?.id);
  if (!entry) return;
  pending.delete(answer.id);
  clearTimeout(entry.timer);
  if (answer.error == null) entry.resolve(answer.value ?? null);
  else entry.reject(new Error(String(answer.error)));
}

function failPending(text) {
  const calls = pending;
  pending = new Map();
  for (const entry of calls.values()) {
    clearTimeout(entry.timer);
    entry.reject(new Error(text));
  }
}

// Asks the core whether a voice host exists and, when it does, follows it. False when voice
// must stay unavailable in this page.
export async function followHost(bag, { onState, onEnded }) {
  let answer;
  try {
    answer = await api.voiceHostState();
  } catch (e) {
    console.warn('voice host state failed', e);
    return false;
  }
  if (answer?.available !== true) return false;
  hostLink.available = true;
  await Promise.all([
    bag.add(api.onVoiceHostState((state) => hostLink.running && state && typeof state === 'object' && onState(state))),
    bag.add(api.onVoiceHostResult(settle)),
    bag.add(
      api.onVoiceHostEnded((ended) => {
        hostLink.running = false;
        failPending('La voz se cerró.');
        onEnded(ended?.reason ?? 'done');
      }),
    ),
  ]);
  hostLink.running = answer.running === true;
  return true;
}

// `choices` {mode, inputId, outputId}: what this page remembers, for the host's engine to start with.
export async function startHost(choices) {
  hostLink.running = true;
  try {
    await api.voiceHostStart(choices);
  } catch (e) {
    hostLink.running = false;
    throw e;
  }
}

// Runs one engine operation in the host; its failure text comes back as the rejection.
export function callHost(op, args = []) {
  const id = nextCall++;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      pending.delete(id);
      reject(new Error('La voz no respondió.'));
    }, CALL_MS);
    pending.set(id, { resolve, reject, timer });
    emit('voice://host-call', { id, op, args }).catch((e) => {
      pending.delete(id);
      clearTimeout(timer);
      reject(e);
    });
  });
}

export function resetHostLink() {
  failPending('reset');
  hostLink.available = false;
  hostLink.running = false;
}
