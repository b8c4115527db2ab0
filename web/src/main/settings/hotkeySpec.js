// Binding texts of the hotkey editor: what a key or mouse press gives, and how two texts compare.
// The editor only writes texts the core's hotkey parser reads as the key that was pressed, and
// compares texts the way that parser reads them, because another program writes the same file.

export const HOTKEY_ACTIONS = [
  'toggle_minimap',
  'toggle_minimap_expand',
  'toggle_map_view',
  'open_fullmap',
  'center_fullmap',
  'toggle_voice_mute',
  'toggle_click_through',
  'mark_here',
  'opacity_up',
  'opacity_down',
  'zoom_in',
  'zoom_out',
  'toggle_quests',
  'reload_ui',
];

// The one action that may take a key without a modifier.
export const BARE_KEY_ACTION = 'toggle_minimap_expand';

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS', 'Super', 'Hyper', 'CapsLock', 'Fn']);

const NAMED_KEYS = {
  ArrowLeft: 'Left',
  ArrowUp: 'Up',
  ArrowRight: 'Right',
  ArrowDown: 'Down',
  ' ': 'Space',
  Spacebar: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Insert: 'Insert',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  '+': 'Plus',
  '=': 'Plus',
  '-': 'Minus',
};

// Keys whose text a modifier may have changed (Shift+= gives "+", Shift+- gives "_").
const NAMED_CODES = { Equal: 'Plus', NumpadAdd: 'Plus', Minus: 'Minus', NumpadSubtract: 'Minus', Space: 'Space' };

const MOUSE_BUTTONS = { 0: 'Mouse1', 1: 'Mouse3', 2: 'Mouse2', 3: 'Mouse4', 4: 'Mouse5' };

function modifierNames(e) {
  const names = [];
  if (e.ctrlKey) names.push('Ctrl');
  if (e.altKey) names.push('Alt');
  if (e.shiftKey) names.push('Shift');
  if (e.metaKey) names.push('Win');
  return names;
}

// The key part of a press, or null for a key the editor cannot store.
export function keyName(key, code) {
  if (typeof key === 'string') {
    if (Object.hasOwn(NAMED_KEYS, key)) return NAMED_KEYS[key];
    if (/^[a-zA-Z0-9]$/.test(key)) return key.toUpperCase();
    const f = /^F([0-9]{1,2})$/.exec(key);
    if (f) {
      const n = Number(f[1]);
      return n >= 1 && n <= 24 ? key : null;
    }
  }
  // A modifier (Shift, AltGr) may have turned a letter or digit into another character: the
  // physical key still names it.
  if (typeof code === 'string') {
    const letter = /^Key([A-Z])$/.exec(code);
    if (letter) return letter[1];
    const digit = /^Digit([0-9])$/.exec(code);
    if (digit) return digit[1];
    if (Object.hasOwn(NAMED_CODES, code)) return NAMED_CODES[code];
  }
  return null;
}

// What a key press means to a capture: {cancel}, {ignore} (a modifier alone), {invalid} or
// {spec}.
export function specFromKeyEvent(e, action) {
  if (e.key === 'Escape') return { cancel: true };
  if (MODIFIER_KEYS.has(e.key)) return { ignore: true };
  const key = keyName(e.key, e.code);
  if (!key) return { invalid: true };
  const mods = modifierNames(e);
  if (mods.length === 0 && action !== BARE_KEY_ACTION) return { invalid: true };
  return { spec: [...mods, key].join('+') };
}

// What a mouse press means to a capture: the primary button alone is an ordinary click.
export function specFromMouseEvent(e) {
  const button = MOUSE_BUTTONS[e.button];
  if (!button) return { ignore: true };
  const mods = modifierNames(e);
  if (mods.length === 0) {
    if (e.button === 0) return { ignore: true };
    if (e.button === 2) return { invalid: true };
  }
  return { spec: [...mods, button].join('+') };
}

/* ---------- reading a binding text as the core does ---------- */

const MODIFIER_WORDS = { ctrl: 0x2, control: 0x2, alt: 0x1, shift: 0x4, win: 0x8, meta: 0x8 };
const KEY_WORDS = {
  up: 0x26, down: 0x28, left: 0x25, right: 0x27, home: 0x24, end: 0x23, pageup: 0x21, pagedown: 0x22,
  insert: 0x2d, delete: 0x2e, tab: 0x09, space: 0x20, enter: 0x0d, return: 0x0d, escape: 0x1b,
  backspace: 0x08, plus: 0xbb, minus: 0xbd, mouse1: 0x01, mouse2: 0x02, mouse3: 0x04, mouse4: 0x05,
  mouse5: 0x06,
};
const NO_REPEAT = 0x4000;

// {modifiers, vk} of a binding text, or null when the core would refuse it.
export function parseSpec(text) {
  if (typeof text !== 'string') return null;
  const hadPlus = text.includes('+');
  let mods = 0;
  let vk = null;
  for (const raw of text.split('+')) {
    const piece = raw.trim().toLowerCase();
    if (!piece) continue;
    if (Object.hasOwn(MODIFIER_WORDS, piece)) {
      mods |= MODIFIER_WORDS[piece];
    } else if (Object.hasOwn(KEY_WORDS, piece)) {
      vk = KEY_WORDS[piece];
    } else if (new TextEncoder().encode(piece).length === 4 && piece.startsWith('vk')) {
      vk = /^[0-9a-f]{2}$/.test(piece.slice(2)) ? parseInt(piece.slice(2), 16) : null;
    } else if ([...piece].length === 1) {
      vk = /^[a-z]$/.test(piece) ? piece.toUpperCase().charCodeAt(0) : piece.codePointAt(0);
    } else if (/^f[0-9]+$/.test(piece)) {
      const n = Number(piece.slice(1));
      if (n >= 1 && n <= 24) vk = 0x70 + n - 1;
    }
  }
  if (vk === null) return null;
  if (mods === 0 && hadPlus) return null;
  return { modifiers: mods | NO_REPEAT, vk };
}

export function sameBinding(a, b) {
  const pa = parseSpec(a);
  const pb = parseSpec(b);
  if (!pa || !pb) return false;
  return pa.modifiers === pb.modifiers && pa.vk === pb.vk;
}

// Whether another entry of the hotkeys section already holds the binding.
export function isDuplicate(hotkeys, action, spec) {
  return Object.entries(hotkeys ?? {}).some(([other, bound]) => other !== action && sameBinding(bound, spec));
}
