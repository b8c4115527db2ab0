// A stand-in for the core behind the page bridge, for page tests and browser screenshots.
// It answers commands from a script, records every call and pushes events on demand. It speaks
// the bridge's own channel (webkit.messageHandlers.thevorn and __thevornDeliver), so the pages'
// real bridge code runs unchanged. Plain script without imports: the screenshot run injects its
// text into the browser page.
//
// It holds the pages and the script to the core's contract (core-contract.json, which the core
// writes from its own command and event tables, and core-samples.json, answers the core's own
// tests check): a call the core would refuse is refused with the core's text, and every
// departure from the contract is kept as a violation that fails the test (see
// `takeViolations`): a call the core refuses, a listener for an event nobody sends, an event a
// page may not send, and a scripted answer of a kind or shape the core never gives.

/* ---------- the core's argument errors, as its readers word them ---------- */

// The core's text of a float ("1.5", "1e21", "NaN"): shortest digits, as its JSON reader shows them.
function coreFloatText(d) {
  if (Number.isNaN(d)) return 'NaN';
  if (!Number.isFinite(d)) return d < 0 ? '-inf' : 'inf';
  const [mantissa, exponent] = Math.abs(d).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const kk = Number(exponent) + 1;
  const k = kk - digits.length;
  let out = d < 0 ? '-' : '';
  if (k >= 0 && kk <= 16) out += digits + '0'.repeat(k) + '.0';
  else if (kk > 0 && kk <= 16) out += digits.slice(0, kk) + '.' + digits.slice(kk);
  else if (kk > -5 && kk <= 0) out += '0.' + '0'.repeat(-kk) + digits;
  else out += digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') + 'e' + (kk - 1);
  return out;
}

function coreStringText(s) {
  let out = 'string "';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (c === 0) out += '\\0';
    else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) out += `\\u{${c.toString(16)}}`;
    else if (c >= 0xd800 && c <= 0xdfff) out += '\ufffd';
    else out += ch;
  }
  return out + '"';
}

// How the core sees a number the page sent: the JSON text decides integer or float.
function coreNumber(n) {
  const text = JSON.stringify(n);
  if (!/[.eE]/.test(text)) {
    const big = BigInt(text);
    if (big >= -(2n ** 63n) && big < 2n ** 64n) return { integer: true, text, negative: big < 0n };
  }
  return { integer: false, text: coreFloatText(n), negative: n < 0 };
}

// The core's description of a JSON value in its type errors.
function coreValueText(value) {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number') {
    const n = coreNumber(value);
    return n.integer ? `integer \`${n.text}\`` : `floating point \`${n.text}\``;
  }
  if (typeof value === 'string') return coreStringText(value);
  if (Array.isArray(value)) return 'sequence';
  return 'map';
}

const invalidType = (value, expected) => `invalid type: ${coreValueText(value)}, expected ${expected}`;

function pointError(point) {
  const coordinate = (v) => (typeof v === 'number' ? null : invalidType(v, 'f64'));
  if (Array.isArray(point)) {
    if (point.length < 2) return `invalid length ${point.length}, expected struct MaproomPointPx with 2 elements`;
    if (point.length > 2) return `invalid length ${point.length}, expected fewer elements in array`;
    return coordinate(point[0]) ?? coordinate(point[1]);
  }
  if (point !== null && typeof point === 'object') {
    for (const key of ['px', 'py']) {
      if (key in point) {
        const error = coordinate(point[key]);
        if (error) return error;
      }
    }
    if (!('px' in point)) return 'missing field `px`';
    if (!('py' in point)) return 'missing field `py`';
    return null;
  }
  return invalidType(point, 'struct MaproomPointPx');
}

// The reason a value of `kind` cannot be read, or null.
function readError(kind, value) {
  switch (kind) {
    case 'string':
    case 'string?':
      return typeof value === 'string' ? null : invalidType(value, 'a string');
    case 'boolean':
      return typeof value === 'boolean' ? null : invalidType(value, 'a boolean');
    case 'number':
      return typeof value === 'number' ? null : invalidType(value, 'f64');
    case 'unsigned': {
      if (typeof value !== 'number') return invalidType(value, 'u64');
      const n = coreNumber(value);
      if (!n.integer) return invalidType(value, 'u64');
      return n.negative ? `invalid value: ${coreValueText(value)}, expected u64` : null;
    }
    case 'points':
      if (!Array.isArray(value)) return invalidType(value, 'a sequence');
      for (const point of value) {
        const error = pointError(point);
        if (error) return error;
      }
      return null;
    default:
      return null; // JSON values take anything
  }
}

// The core's rejection of a call with these arguments (as the page's JSON sent them), or null.
export function argumentError(command, args) {
  const payload = args !== null && typeof args === 'object' && !Array.isArray(args) ? args : {};
  for (const { key, kind } of command.params) {
    if (kind === 'app' || kind === 'state') continue;
    const optional = kind.endsWith('?');
    const present = Object.prototype.hasOwnProperty.call(payload, key);
    const value = payload[key];
    let reason = null;
    if (!present) reason = optional ? null : `command ${command.name} missing required key ${key}`;
    else if (value === null && optional) reason = null;
    else if (value === null && kind === 'JSON') reason = null;
    else reason = readError(kind, value);
    if (reason) return `invalid args \`${key}\` for command \`${command.name}\`: ${reason}`;
  }
  return null;
}

/* ---------- answers: their kind, their shape, and the core's coordinates ---------- */

const describe = (value) => {
  const text = JSON.stringify(value);
  return text === undefined ? String(value) : text.length > 120 ? text.slice(0, 117) + '...' : text;
};

function fitsKind(kind, value) {
  const optional = kind.endsWith('?');
  const base = optional ? kind.slice(0, -1) : kind;
  if (value === null && (optional || base === 'null' || base === 'number' || base === 'JSON')) return true;
  switch (base) {
    case 'null':
      return value === null;
    case 'boolean':
      return typeof value === 'boolean';
    case 'number':
      return typeof value === 'number';
    case 'string':
      return typeof value === 'string';
    case '[number, number]':
      return Array.isArray(value) && value.length === 2 && value.every((v) => v === null || typeof v === 'number');
    default:
      return true;
  }
}

const kindOf = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// Whether `value` has the shape of the core's sample answer: the same keys in the same order
// (records keep their declared order), the same kinds of values, list items like the sample's
// first. A null inside a sample says nothing about that place.
export function shapeError(sample, value, where = '') {
  if (sample === null) return null;
  const at = where || 'the answer';
  if (typeof sample === 'number') return value === null || typeof value === 'number' ? null : `${at} is ${kindOf(value)}, not a number`;
  if (kindOf(sample) !== kindOf(value)) return `${at} is ${kindOf(value)}, not ${kindOf(sample)}`;
  if (Array.isArray(sample)) {
    if (sample.length === 0) return null;
    for (let i = 0; i < value.length; i++) {
      const error = shapeError(sample[0], value[i], `${where}[${i}]`);
      if (error) return error;
    }
    return null;
  }
  if (typeof sample === 'object') {
    const want = Object.keys(sample);
    const got = Object.keys(value);
    if (want.join(',') !== got.join(',')) return `${at} has the keys ${got.join(', ') || 'none'}, the core's ${want.join(', ')}`;
    for (const key of want) {
      const error = shapeError(sample[key], value[key], `${where}.${key}`);
      if (error) return error;
    }
  }
  return null;
}

// The core's room-coordinate conversions for a calibration of the contract: pixel to world
// ([lat, long]: lat from py, long from px) and world to pixel ([px, py]; the image size
// multiplies first, so an overflow gives null).
export function corePxToWorld(cal, px, py) {
  const w = cal.image_width_px;
  const h = cal.image_height_px;
  return [(cal.min_X + (cal.max_X - cal.min_X) * (py / h)) * 1000, (cal.min_Y + (cal.max_Y - cal.min_Y) * (px / w)) * 1000];
}

export function coreWorldToPx(cal, lat, long) {
  const finite = (v) => (Number.isFinite(v) ? v : null);
  return [
    finite((cal.image_width_px * (long / 1000 - cal.min_Y)) / (cal.max_Y - cal.min_Y)),
    finite((cal.image_height_px * (lat / 1000 - cal.min_X)) / (cal.max_X - cal.min_X)),
  ];
}

// A record as the core writes it: every field of the sample record `name` (core-samples.json)
// in its declared order, null unless `values` gives it; a field the record lacks is a script
// fault.
export function coreRecord(name, values = {}, samples = globalThis.__thevornCoreSamples) {
  const skeleton = samples?.records?.[name];
  if (!skeleton) throw new Error(`the core writes no record ${name}`);
  for (const key of Object.keys(values)) {
    if (!(key in skeleton)) throw new Error(`the core's ${name} has no field ${key}`);
  }
  return { ...structuredClone(skeleton), ...values };
}

// The core's own answer of `cmd` in its first sample (core-samples.json), as a script's answer.
export function coreSample(cmd, samples = globalThis.__thevornCoreSamples) {
  const found = samples?.samples?.find((s) => s.cmd === cmd && 'answer' in s);
  if (!found) throw new Error(`no sample answer of ${cmd}`);
  return structuredClone(found.answer);
}

// The core's conversions on one basemap's calibration of the contract ("kestrow", or an imagery
// source): what a script answers for maproom_world_to_px and maproom_px_to_world.
export function coreMap(source = 'kestrow', contract = globalThis.__thevornCoreContract) {
  const cal = contract.calibrations[source === 'kestrow' ? 'kestrow' : 'vornmaps'];
  return {
    calibration: cal,
    worldToPx: (lat, long) => coreWorldToPx(cal, lat, long),
    pxToWorld: (px, py) => corePxToWorld(cal, px, py),
    // The two commands' answers, for a script's answer table.
    answers: {
      maproom_world_to_px: ({ lat, long }) => coreWorldToPx(cal, lat, long),
      maproom_px_to_world: ({ px, py }) => corePxToWorld(cal, px, py),
    },
  };
}

const CONVERSIONS = {
  maproom_px_to_world: (cal, a) => corePxToWorld(cal, a.px, a.py),
  maproom_world_to_px: (cal, a) => coreWorldToPx(cal, a.lat, a.long),
};

function near(a, b) {
  if (a === null || b === null) return a === b;
  return Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));
}

// The answer the core gives for these arguments on one of its calibrations, or an error text.
function conversionError(cmd, args, value, contract) {
  const convert = CONVERSIONS[cmd];
  if (!convert || !Array.isArray(value)) return null;
  const expected = Object.values(contract.calibrations ?? {}).map((cal) => convert(cal, args));
  if (expected.some((e) => e.every((v, i) => near(v, value[i])))) return null;
  return `${cmd} ${describe(args)} answered ${describe(value)}; the core answers ${expected.map(describe).join(' or ')}`;
}

/* ---------- the scripted core ---------- */

// The six plugin calls the pages make; the framework answers them, not the command table.
const PLUGIN_COMMANDS = [
  'plugin:event|listen',
  'plugin:event|unlisten',
  'plugin:event|emit',
  'plugin:log|log',
  'plugin:opener|open_url',
  'plugin:dialog|message',
];

export function createScriptedBridge(options = {}) {
  const target = options.target ?? globalThis;
  const contract = options.contract ?? globalThis.__thevornCoreContract;
  const samples = options.samples ?? globalThis.__thevornCoreSamples ?? { samples: [] };
  if (!contract?.commands) throw new Error('the scripted core needs the core contract (core-contract.json)');
  const commands = new Map(contract.commands.map((c) => [c.name, c]));
  const events = new Map(contract.events.map((e) => [e.name, e]));
  // Sample answers and event payloads by command or event name.
  const shapes = new Map();
  for (const s of samples.samples ?? []) {
    const name = s.cmd ?? s.event;
    if (s.error !== undefined) continue;
    if (!shapes.has(name)) shapes.set(name, []);
    shapes.get(name).push(s.cmd ? s.answer : s.payload);
  }
  const shapeOff = (name, value) => {
    const known = shapes.get(name);
    if (!known) return null;
    const errors = known.map((sample) => (sample === null ? (value === null ? null : 'not null') : shapeError(sample, value)));
    return errors.includes(null) ? null : (errors.find((e) => e !== 'not null') ?? errors[0]);
  };
  const violations = [];
  const violate = (text) => violations.push(text);

  const scriptable = (cmd) => {
    if (!commands.has(cmd) && !PLUGIN_COMMANDS.includes(cmd)) throw new Error(`the core has no command ${cmd}`);
  };

  // cmd -> value, or function (args, bridge) giving a value or a promise; a thrown or rejected
  // string becomes the command's error text.
  const answers = new Map(Object.entries(options.answers ?? {}));
  for (const cmd of answers.keys()) scriptable(cmd);
  const held = new Map(); // cmd -> queue of pending calls waiting for the test
  const calls = [];
  const active = new Map(); // event -> Set of listener ids
  let dialogAnswer = options.dialogAnswer ?? true;

  // What the framework would take from a page, held or not.
  const pluginChecks = {
    'plugin:event|listen': (args) => {
      if (!events.has(args.event)) violate(`listens to "${args.event}", which neither the core nor a page sends`);
    },
    'plugin:event|emit': (args) => {
      if (!events.get(args.event)?.pages) violate(`sends "${args.event}", which is not an event pages send`);
    },
  };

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
      setTimeout(() => deliver(args.event, args.payload), 0);
      return null;
    },
    'plugin:log|log': () => null,
    'plugin:opener|open_url': () => null,
    'plugin:dialog|message': () => dialogAnswer,
  };

  // The scripted value checked against what the core can answer.
  function checked(cmd, args, value) {
    const command = commands.get(cmd);
    if (!command) return value;
    const shown = value === undefined ? null : value;
    if (!fitsKind(command.answer, shown)) {
      violate(`${cmd} answered ${describe(shown)}; the core answers ${command.answer}`);
      return value;
    }
    const shape = shapeOff(cmd, shown);
    if (shape) violate(`${cmd} answered ${describe(shown)}: ${shape}`);
    const off = conversionError(cmd, args, shown, contract);
    if (off) violate(off);
    return value;
  }

  function envelope(run) {
    return Promise.resolve()
      .then(run)
      .then(
        (value) => JSON.stringify({ ok: value === undefined ? null : value }),
        (err) => JSON.stringify({ err: typeof err === 'string' ? err : String(err?.message ?? err) }),
      );
  }

  function answer(cmd, args) {
    const command = commands.get(cmd);
    if (command) {
      const refused = argumentError(command, args);
      if (refused) {
        violate(`${cmd} ${describe(args)} is refused by the core: ${refused}`);
        throw refused;
      }
    } else if (cmd in plugin) {
      pluginChecks[cmd]?.(args);
    } else {
      violate(`calls ${cmd}, which is not a command of the core`);
      throw `Command ${cmd} not found`;
    }
    const queue = held.get(cmd);
    if (queue) {
      return new Promise((resolve, reject) => queue.push({ args, resolve, reject }));
    }
    if (answers.has(cmd)) {
      const a = answers.get(cmd);
      if (typeof a !== 'function') return checked(cmd, args, structuredClone(a));
      return Promise.resolve(a(args, bridge)).then((value) => checked(cmd, args, value));
    }
    if (!command) return plugin[cmd](args);
    throw `no scripted answer for ${cmd}`;
  }

  function deliver(event, payload) {
    if (!bridge.listening(event)) return false;
    target.__thevornDeliver(event, payload);
    return true;
  }

  const bridge = {
    calls,
    // Departures from the core's contract seen since the last call; the test kit fails a test
    // that leaves any.
    takeViolations() {
      return violations.splice(0);
    },
    // Every recorded call of one command, oldest first.
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    answer(cmd, value) {
      scriptable(cmd);
      answers.set(cmd, value);
      return bridge;
    },
    fail(cmd, text) {
      scriptable(cmd);
      answers.set(cmd, () => {
        throw text;
      });
      return bridge;
    },
    // Calls of `cmd` wait until the test settles them: returns {pending, resolve, reject}.
    hold(cmd) {
      scriptable(cmd);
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
          call.resolve(checked(cmd, call.args, value));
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
    // Sends an event to the page, as the core or another window would: only an event of the
    // contract, and only when the page listens to it.
    push(event, payload = null) {
      if (!events.has(event)) throw new Error(`neither the core nor a page sends "${event}"`);
      const shape = shapeOff(event, payload);
      if (shape) violate(`"${event}" carried ${describe(payload)}: ${shape}`);
      return deliver(event, payload);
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
  (globalThis.__thevornBridges ??= new Set()).add(bridge);
  return bridge;
}

