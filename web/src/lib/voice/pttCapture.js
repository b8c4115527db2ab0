// Turns a key press or a mouse button into the push-to-talk binding text ("F8", "Ctrl+Shift+VK65",
// "Mouse2"). Two readings: `names` also falls back to the key's name; `codes` reads key codes only,
// with a few more codes in its table.

const CODE_TABLE = Object.freeze({
  Space: 'Space', ArrowLeft: 'Left', ArrowUp: 'Up', ArrowRight: 'Right', ArrowDown: 'Down', Enter: 'Enter', Tab: 'Tab',
  Backspace: 'VK08', Escape: 'VK1B', Insert: 'Insert', Delete: 'Delete', Home: 'Home', End: 'End', PageUp: 'PageUp',
  PageDown: 'PageDown', Minus: 'Minus', Equal: 'Plus', BracketLeft: 'VKDB', BracketRight: 'VKDD', Backslash: 'VKDC',
  Semicolon: 'VKBA', Quote: 'VKDE', Backquote: 'VKC0', Comma: 'VKBC', Period: 'VKBE', Slash: 'VKBF',
  NumpadMultiply: 'VK6A', NumpadAdd: 'VK6B', NumpadSubtract: 'VK6D', NumpadDecimal: 'VK6E', NumpadDivide: 'VK6F',
});

const EXTRA_CODES = Object.freeze({ CapsLock: 'VK14', PrintScreen: 'VK2C', ScrollLock: 'VK91', Pause: 'VK13', ContextMenu: 'VK5D' });

const KEY_NAMES = Object.freeze({
  ' ': 'Space', Spacebar: 'Space', ArrowLeft: 'Left', ArrowUp: 'Up', ArrowRight: 'Right', ArrowDown: 'Down',
  Insert: 'Insert', Delete: 'Delete', Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown', Tab: 'Tab',
});

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

function fromCode(code, mode) {
  if (/^F\d{1,2}$/.test(code)) return code;
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1];
  m = /^Numpad(\d)$/.exec(code);
  if (m) return 'VK' + (96 + Number(m[1])).toString(16).toUpperCase();
  if (Object.hasOwn(CODE_TABLE, code)) return CODE_TABLE[code];
  if (mode === 'codes' && Object.hasOwn(EXTRA_CODES, code)) return EXTRA_CODES[code];
  return null;
}

function fromKeyName(key) {
  if (Object.hasOwn(KEY_NAMES, key)) return KEY_NAMES[key];
  if (/^[A-Za-z0-9]$/.test(key)) return key.toUpperCase();
  const vk = { CapsLock: 20, PrintScreen: 44, ScrollLock: 145, Pause: 19, ContextMenu: 93 }[key];
  return vk === undefined ? null : 'VK' + vk.toString(16).toUpperCase().padStart(2, '0');
}

// The outcome of one key press while capturing: {done: false} goes on capturing, {done: true,
// binding: null} ends without change, {done: true, binding} stores the binding.
export function captureKey(e, mode = 'names') {
  if (e.key === 'Escape' || e.code === 'Escape') return { done: true, binding: null };
  if (MODIFIER_KEYS.has(e.key)) return { done: false };
  let name = fromCode(String(e.code ?? ''), mode);
  if (name === null && mode === 'names') name = fromKeyName(String(e.key ?? ''));
  if (name === null) return { done: false };
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift'].filter(Boolean);
  return { done: true, binding: [...mods, name].join('+') };
}

const MOUSE_NAMES = ['Mouse1', 'Mouse3', 'Mouse2', 'Mouse4', 'Mouse5'];

// A mouse button pressed on the key cap while capturing, or null for a button beyond the fifth.
export function captureMouse(e) {
  const name = MOUSE_NAMES[e.button];
  if (!name) return null;
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift', e.metaKey && 'Meta'].filter(Boolean);
  return [...mods, name].join('+');
}
