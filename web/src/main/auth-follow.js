// The sign-in gate's view of the sign-in state: one read at start, then every announced state.
// A read that fails hands its error text on (so the gate can leave "…" for its sign-in screen)
// and is tried again after a pause, until a read answers or a state is announced.

export const AUTH_RETRY_MS = 5000;

const errorText = (e) => (typeof e === 'string' ? e : String(e?.message ?? e));

export function followAuthState({ read, onState, onError, retryMs = AUTH_RETRY_MS, timers = globalThis }) {
  let stopped = false;
  let announced = 0;
  let timer = null;

  async function attempt() {
    timer = null;
    if (stopped) return;
    const before = announced;
    try {
      const answer = await read();
      // A state announced meanwhile is newer than this answer.
      if (!stopped && announced === before) onState(answer);
    } catch (e) {
      if (stopped || announced !== before) return;
      onError(errorText(e));
      timer = timers.setTimeout(attempt, retryMs);
    }
  }

  function cancel() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  return {
    start: attempt,
    announce(state) {
      if (stopped) return;
      announced += 1;
      cancel();
      onState(state);
    },
    stop() {
      stopped = true;
      cancel();
    },
  };
}
