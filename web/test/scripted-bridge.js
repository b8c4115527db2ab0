// A stand-in for the core behind the page bridge, for page tests and browser screenshots.
// It answers commands from a script, records every call and pushes events on demand. It speaks
// the bridge's own channel (webkit.messageHandlers.thevorn and __thevornDeliver), so the pages'
// real bridge code runs unchanged. Plain script without imports: the screenshot run injects its
// text into the browser page.

export function createScriptedBridge(options = {}) {
  const target = options.target ?? globalThis;
  // cmd -> value, or function (args, bridge) giving a value or a promise; a thrown or rejected
  // string becomes the command's error text.
  const answers = new Map(Object.entries(options.answers ?? {}));
  const held = new Map(); // cmd -> queue of pending calls waiting for the test
  const calls = [];
  const active = new Map(); // event -> Set of listener ids
  let dialogAnswer = options.dialogAnswer ?? true;

  const plugin = {
    'plugin:event|listen': (args) => {
      if (!active.has(args.event)) active.set(args.event, new Set());
      active.get(args.event).add(args.handler);
      return null;
    },
    'plugin:event|unlisten': (args) => {
      active.get(args.event)?.delete(args.eventId);
      return null;
    },
    'plugin:event|emit': (args) => {
      // Page events go to every window, this one included.
      setTimeout(() => bridge.push(args.event, args.payload), 0);
      return null;
    },
    'plugin:log|log': () => null,
    'plugin:opener|open_url': () => null,
    'plugin:dialog|message': () => dialogAnswer,
  };

  function envelope(run) {
    return Promise.resolve()
      .then(run)
      .then(
        (value) => JSON.stringify({ ok: value === undefined ? null : value }),
        (err) => JSON.stringify({ err: typeof err === 'string' ? err : String(err?.message ?? err) }),
      );
  }

  function answer(cmd, args) {
    const queue = held.get(cmd);
    if (queue) {
      return new Promise((resolve, reject) => queue.push({ args, resolve, reject }));
    }
    if (answers.has(cmd)) {
      const a = answers.get(cmd);
      return typeof a === 'function' ? a(args, bridge) : structuredClone(a);
    }
    if (cmd in plugin) return plugin[cmd](args);
    throw `no scripted answer for ${cmd}`;
  }

  const bridge = {
    calls,
    // Every recorded call of one command, oldest first.
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    answer(cmd, value) {
      answers.set(cmd, value);
      return bridge;
    },
    fail(cmd, text) {
      answers.set(cmd, () => {
        throw text;
      });
      return bridge;
    },
    // Calls of `cmd` wait until the test settles them: returns {pending, resolve, reject}.
    hold(cmd) {
      const queue = [];
      held.set(cmd, queue);
      return {
        get pending() {
          return queue.length;
        },
        args(i = 0) {
          return queue[i]?.args;
        },
        resolve(value) {
          const call = queue.shift();
          if (!call) throw new Error(`no held call of ${cmd}`);
          call.resolve(value);
        },
        reject(text) {
          const call = queue.shift();
          if (!call) throw new Error(`no held call of ${cmd}`);
          call.reject(text);
        },
        release() {
          held.delete(cmd);
        },
      };
    },
    setDialogAnswer(value) {
      dialogAnswer = value;
    },
    // Whether the page holds a subscription to the event.
    listening(event) {
      return (active.get(event)?.size ?? 0) > 0;
    },
    // Sends a core event to the page, as the core would: only when the page listens to it.
    push(event, payload = null) {
      if (!bridge.listening(event)) return false;
      target.__thevornDeliver(event, payload);
      return true;
    },
  };

  // Where page file addresses point instead of the local-file protocol.
  if (options.assetBase) target.__thevornAssetBase = options.assetBase;

  target.webkit = {
    messageHandlers: {
      thevorn: {
        postMessage(body) {
          const { cmd, args } = JSON.parse(body);
          calls.push({ cmd, args });
          return envelope(() => answer(cmd, args));
        },
      },
    },
  };
  return bridge;
}
