// Sends the settings tab's patches. The core answers each patch with the merged tree; an answer
// that a later patch has overtaken is dropped (the later one, or "settings://changed", brings the
// newer tree). A slider sends at most one patch at a time: while one is on its way, the newest
// value waits and goes out when the answer comes, so the last position is always sent and the
// core rebroadcasts the tree to every window far less often.
export function createPatchSender(send, onTree) {
  let sequence = 0;
  const sliders = new Map(); // key -> {busy, waiting}

  async function patch(body) {
    const mine = ++sequence;
    try {
      const tree = await send(body);
      if (mine === sequence && tree && typeof tree === 'object') onTree(tree);
    } catch (e) {
      console.error('settings patch failed', e);
    }
  }

  async function slider(key, body) {
    let state = sliders.get(key);
    if (!state) {
      state = { busy: false, waiting: null };
      sliders.set(key, state);
    }
    if (state.busy) {
      state.waiting = body;
      return;
    }
    state.busy = true;
    let next = body;
    while (next) {
      state.waiting = null;
      await patch(next);
      next = state.waiting;
    }
    state.busy = false;
  }

  return { patch, slider };
}
