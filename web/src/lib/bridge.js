// Page side of the core bridge: commands, events and the small plugin calls.
// The core answers every call with a JSON envelope text: {"ok": value} or {"err": "text"}.

function channel() {
  const handler = globalThis.webkit?.messageHandlers?.thevorn;
  if (!handler) throw 'bridge unavailable';
  return handler;
}

// The core gives the top frame of our pages a key at its start and answers only messages that
// begin with it; a frame without one (a test page's stand-in core) sends none.
function frameKey() {
  const key = globalThis.__thevornBridgeKey;
  return typeof key === 'string' ? key : '';
}

export function invoke(cmd, args = {}) {
  let handler;
  try {
    handler = channel();
  } catch (e) {
    return Promise.reject(e);
  }
  const body = frameKey() + JSON.stringify({ cmd, args });
  return handler.postMessage(body).then((text) => {
    const answer = JSON.parse(text);
    if ('err' in answer) throw answer.err;
    return answer.ok;
  });
}

// Listeners of this page, by event name; the core sends only events the page listens to.
const listeners = new Map();
let nextId = 1;

function deliver(name, payload) {
  const bag = listeners.get(name);
  if (!bag) return;
  for (const [id, fn] of [...bag]) {
    try {
      fn({ event: name, id, payload });
    } catch (e) {
      console.error(e);
    }
  }
}

// The core calls this with the event name and its JSON payload.
Object.defineProperty(globalThis, '__thevornDeliver', { value: deliver, configurable: false });

export async function listen(event, handler) {
  const id = nextId++;
  const remove = () => {
    const bag = listeners.get(event);
    if (bag) {
      bag.delete(id);
      if (bag.size === 0) listeners.delete(event);
    }
  };
  // In place before the core knows the id: a state the core tells a page as soon as it listens
  // (hotkeys that failed before the page was there) may arrive ahead of the answer. A failed
  // subscription leaves nothing behind.
  if (!listeners.has(event)) listeners.set(event, new Map());
  listeners.get(event).set(id, handler);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (error) {
    remove();
    throw error;
  }
  return () => {
    remove();
    return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
}

export function message(text, options = {}) {
  return invoke('plugin:dialog|message', { message: String(text), ...options });
}

export function openUrl(url, openWith) {
  return invoke('plugin:opener|open_url', openWith ? { url, with: openWith } : { url });
}

// `location` ("fn@file:line:col") is optional and only sent when known.
export function log(level, message, location) {
  const args = { level, message: String(message) };
  if (location) args.location = String(location);
  return invoke('plugin:log|log', args);
}

// Address of a file under the local data folder, served by the local-file protocol. Only the
// scripted core of the page tests sets another base (a browser without that protocol).
export function convertFileSrc(path) {
  const base = globalThis.__thevornAssetBase;
  return (typeof base === 'string' ? base : 'asset://localhost/') + encodeURIComponent(path);
}
