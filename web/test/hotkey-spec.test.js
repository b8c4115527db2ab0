import { describe, it, expect } from 'vitest';
import specTable from './fixtures/hotkey-specs.json';
import { isDuplicate, keyName, parseSpec, sameBinding, specFromKeyEvent, specFromMouseEvent } from '../src/main/settings/hotkeySpec.js';

const table = specTable.specs;
const hex = (v) => (v === null ? null : Number(v));

const key = (k, code, mods = {}) => ({ key: k, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
const ctrl = { ctrlKey: true };

describe('binding texts read like the core reads them', () => {
  it.each(table.map((row) => [row.spec, row]))('%j', (_, row) => {
    const parsed = parseSpec(row.spec);
    if (row.vk === null) expect(parsed).toBeNull();
    else expect(parsed).toEqual({ modifiers: hex(row.modifiers), vk: hex(row.vk) });
  });
});

describe('key presses', () => {
  const cases = [
    ['Ctrl alone waits', key('Control', 'ControlLeft', ctrl), 'toggle_minimap', { ignore: true }],
    ['AltGraph alone waits', key('AltGraph', 'AltRight'), 'toggle_minimap', { ignore: true }],
    ['Super alone waits', key('Super', 'MetaLeft'), 'toggle_minimap', { ignore: true }],
    ['Escape cancels', key('Escape', 'Escape'), 'toggle_minimap', { cancel: true }],
    ['Ctrl+K', key('k', 'KeyK', ctrl), 'toggle_minimap', { spec: 'Ctrl+K' }],
    ['Ctrl+Alt+K', key('k', 'KeyK', { ctrlKey: true, altKey: true }), 'toggle_minimap', { spec: 'Ctrl+Alt+K' }],
    ['modifier order', key('m', 'KeyM', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), 'zoom_in', { spec: 'Ctrl+Alt+Shift+Win+M' }],
    ['bare M for expand', key('m', 'KeyM'), 'toggle_minimap_expand', { spec: 'M' }],
    ['bare M elsewhere', key('m', 'KeyM'), 'toggle_minimap', { invalid: true }],
    ['Shift+= is Shift+Plus', key('+', 'Equal', { shiftKey: true }), 'zoom_in', { spec: 'Shift+Plus' }],
    ['Ctrl+- is Ctrl+Minus', key('-', 'Minus', ctrl), 'zoom_out', { spec: 'Ctrl+Minus' }],
    ['Shift+- is Shift+Minus', key('_', 'Minus', { shiftKey: true }), 'zoom_out', { spec: 'Shift+Minus' }],
    ['Shift+1 gives "!" but stores 1', key('!', 'Digit1', { shiftKey: true }), 'mark_here', { spec: 'Shift+1' }],
    ['AltGr+Q gives "@" but stores Q', key('@', 'KeyQ', { ctrlKey: true, altKey: true }), 'mark_here', { spec: 'Ctrl+Alt+Q' }],
    ['F8 bare for expand', key('F8', 'F8'), 'toggle_minimap_expand', { spec: 'F8' }],
    ['Ctrl+F24', key('F24', 'F24', ctrl), 'reload_ui', { spec: 'Ctrl+F24' }],
    ['F25 is refused', key('F25', 'F25', ctrl), 'reload_ui', { invalid: true }],
    ['F0 is refused', key('F0', 'F0', ctrl), 'reload_ui', { invalid: true }],
    ['arrow', key('ArrowLeft', 'ArrowLeft', ctrl), 'zoom_in', { spec: 'Ctrl+Left' }],
    ['space', key(' ', 'Space', ctrl), 'zoom_in', { spec: 'Ctrl+Space' }],
    ['page down', key('PageDown', 'PageDown', { altKey: true }), 'zoom_in', { spec: 'Alt+PageDown' }],
    ['a key outside the list', key('ñ', 'Semicolon', ctrl), 'zoom_in', { invalid: true }],
    ['a dead key', key('Dead', 'BracketLeft', ctrl), 'zoom_in', { invalid: true }],
  ];
  it.each(cases)('%s', (_, e, action, result) => expect(specFromKeyEvent(e, action)).toEqual(result));

  it('every text the editor writes is one the core reads', () => {
    for (const [, e, action] of cases) {
      const { spec } = specFromKeyEvent(e, action);
      if (spec) expect(parseSpec(spec), spec).not.toBeNull();
    }
  });

  it('letters and digits come from the physical key when a modifier changed the text', () => {
    expect(keyName('#', 'Digit3')).toBe('3');
    expect(keyName('Ω', 'KeyZ')).toBe('Z');
    expect(keyName('?', 'Slash')).toBeNull();
  });
});

describe('mouse presses', () => {
  const mouse = (button, mods = {}) => ({ button, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  it.each([
    ['primary alone is an ordinary click', mouse(0), { ignore: true }],
    ['secondary alone is refused', mouse(2), { invalid: true }],
    ['secondary with Ctrl', mouse(2, ctrl), { spec: 'Ctrl+Mouse2' }],
    ['primary with Alt', mouse(0, { altKey: true }), { spec: 'Alt+Mouse1' }],
    ['middle alone', mouse(1), { spec: 'Mouse3' }],
    ['back alone', mouse(3), { spec: 'Mouse4' }],
    ['forward with Alt', mouse(4, { altKey: true }), { spec: 'Alt+Mouse5' }],
  ])('%s', (_, e, result) => expect(specFromMouseEvent(e)).toEqual(result));
});

describe('duplicates compare as the core reads them', () => {
  const hotkeys = { toggle_minimap: 'ctrl+m', zoom_in: 'Ctrl+Plus', other_app_key: 'Alt + Shift + K', broken: 'Ctrl+' };
  it.each([
    ['Ctrl+M', 'zoom_out', true],
    ['Ctrl+M', 'toggle_minimap', false],
    ['Shift+Alt+K', 'zoom_out', true],
    ['Ctrl+Shift+M', 'zoom_out', false],
    ['Ctrl+Plus', 'zoom_in', false],
  ])('%s for %s', (spec, action, dup) => expect(isDuplicate(hotkeys, action, spec)).toBe(dup));
  it('texts the core refuses never match', () => expect(sameBinding('Ctrl+', 'Ctrl+')).toBe(false));
});
