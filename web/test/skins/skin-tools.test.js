import { describe, it, expect } from 'vitest';
import { CHANNEL_KEYS, DEFAULT_COLORS, defaultSkinState } from '../../src/lib/skins/skinCode.js';
import {
  PALETTES,
  PALETTE_GROUPS,
  adjustAll,
  applyColourList,
  applyPalette,
  copyChannel,
  extractPalette,
  gradientSkin,
  greyColours,
  harmonyPalette,
  hslToHex,
  invertColours,
  mulberry32,
  randomizeSkin,
  readabilityWarnings,
  rgbToHsl,
  seedFromText,
  swapChannels,
} from '../../src/lib/skins/skinTools.js';

const state = (channels = {}) => ({ ...defaultSkinState('tyrannosaurus'), channels: { ...DEFAULT_COLORS, ...channels } });
const fixedDraws = (...values) => {
  let i = 0;
  return () => values[i++ % values.length];
};

describe('colour arithmetic', () => {
  it('HSL round trips primary and mixed colours', () => {
    for (const hex of ['#ff0000', '#00ff00', '#0000ff', '#6f8d44', '#808080', '#000000', '#ffffff']) {
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      expect(hslToHex(...rgbToHsl(r, g, b))).toBe(hex);
    }
    expect(hslToHex(-120, 1, 0.5)).toBe('#0000ff');
    expect(hslToHex(480, 2, 0.5)).toBe('#00ff00');
  });
});

describe('mass tools respect locks and includeParts', () => {
  const all = CHANNEL_KEYS;
  const tools = [
    ['palette', (s, l, p) => applyPalette(s, PALETTES[0].channels, l, p)],
    ['harmony', (s, l, p) => applyPalette(s, harmonyPalette('#3366cc', 'triad', p), l, p)],
    ['dice', (s, l, p) => randomizeSkin(s, 'wild', l, p, mulberry32(7))],
    ['drift', (s, l, p) => randomizeSkin(s, 'drift', l, p, mulberry32(7))],
    ['adjust', (s, l, p) => adjustAll(s, { hue: 90, sat: 20, light: 10, contrast: 30 }, l, p)],
    ['invert', (s, l, p) => invertColours(s, l, p)],
    ['grey', (s, l, p) => greyColours(s, l, p)],
    ['gradient', (s, l) => gradientSkin(s, '#000000', '#ffffff', l)],
    ['image palette', (s, l) => applyColourList(['#010203', '#040506', '#070809', '#0a0b0c', '#0d0e0f', '#101112', '#131415', '#161718', '#191a1b', '#1c1d1e'], s, l)],
  ];
  it.each(tools)('%s changes nothing with all ten locked', (_n, tool) => {
    expect(tool(state(), all, true).channels).toEqual(DEFAULT_COLORS);
  });
  it.each(tools.slice(0, 7))('%s leaves teeth, mouth and claws without includeParts', (_n, tool) => {
    const out = tool(state(), [], false).channels;
    for (const k of ['teeth', 'mouth', 'claws']) expect(out[k]).toBe(DEFAULT_COLORS[k]);
    expect(out.body).not.toBe(DEFAULT_COLORS.body);
  });
  it('copy and swap ignore locks', () => {
    expect(copyChannel(state(), 'eyes', 'body').channels.body).toBe(DEFAULT_COLORS.eyes);
    const swapped = swapChannels(state(), 'teeth', 'claws').channels;
    expect([swapped.teeth, swapped.claws]).toEqual([DEFAULT_COLORS.claws, DEFAULT_COLORS.teeth]);
  });
  it('default reset with parts included resets teeth', () => {
    const s = state({ teeth: '#000000', body: '#111111' });
    expect(applyPalette(s, DEFAULT_COLORS, ['body'], true).channels).toEqual({ ...DEFAULT_COLORS, body: '#111111' });
  });
});

describe('gradient and colour lists', () => {
  it('spreads start to end over the unlocked skin channels in order', () => {
    const out = gradientSkin(state(), '#000000', '#ffffff', ['markings']).channels;
    expect([out.body, out.flank, out.underbelly, out.detail1]).toEqual(['#000000', '#555555', '#aaaaaa', '#ffffff']);
    expect(out.markings).toBe(DEFAULT_COLORS.markings);
  });
  it('only detail1 unlocked takes the start colour', () => {
    const out = gradientSkin(state(), '#2f4a1f', '#d9c98a', ['body', 'flank', 'underbelly', 'markings']).channels;
    expect(out.detail1).toBe('#2f4a1f');
  });
  it('a locked position is skipped, later colours do not move up, invalid ones are skipped', () => {
    const out = applyColourList(['#111111', '#222222', 'nope', '#444444'], state(), ['markings']).channels;
    expect(out).toMatchObject({ body: '#111111', markings: DEFAULT_COLORS.markings, flank: DEFAULT_COLORS.flank, underbelly: '#444444' });
  });
});

describe('dice', () => {
  it('first mulberry32 draws for seeds 0 and 1', () => {
    const zero = mulberry32(0);
    expect([zero(), zero(), zero()]).toEqual([0.26642920868471265, 0.0003297457005828619, 0.2232720274478197]);
    const one = mulberry32(1);
    expect([one(), one(), one()]).toEqual([0.6270739405881613, 0.002735721180215478, 0.5274470399599522]);
    const negative = mulberry32(-1);
    const wrapped = mulberry32(2 ** 32 - 1);
    expect(negative()).toBe(wrapped());
  });
  it('the seed field: 12.9 rolls 12; empty and non-numbers roll random', () => {
    const table = [['12.9', 12], [' 7 ', 7], ['0', 0], ['-3.5', -4], ['', null], ['abc', null], ['1e3', null], ['0x10', null]];
    for (const [text, want] of table) expect(seedFromText(text)).toBe(want);
  });
  it('the same seed and mode give the same design; the draws follow the documented order', () => {
    const a = randomizeSkin(state(), 'natural', [], false, mulberry32(12));
    const b = randomizeSkin(state(), 'natural', [], false, mulberry32(12));
    expect(a).toEqual(b);
    // natural: hue index, hue jitter, sat, light, harmony, eye hue, eye light.
    const scripted = randomizeSkin(state(), 'natural', [], false, fixedDraws(0.5, 0.5, 0, 0, 0, 0, 0));
    const palette = harmonyPalette(hslToHex(110, 0.18, 0.28), 'analogous', false);
    expect(scripted.channels).toMatchObject({ ...palette, eyes: hslToHex(40, 0.9, 0.5), teeth: DEFAULT_COLORS.teeth });
  });
});

describe('extractPalette on synthetic images', () => {
  function image(colours) {
    const px = new Uint8ClampedArray(colours.length * 4);
    colours.forEach(([r, g, b, a = 255], i) => px.set([r, g, b, a], i * 4));
    return px;
  }
  it('orders by count, averages buckets and drops near colours', () => {
    const pixels = image([
      ...Array(5).fill([200, 10, 10]),
      [8, 8, 198],
      ...Array(2).fill([10, 10, 200]),
      [12, 12, 202], // same bucket as blue: averaged in
      ...Array(2).fill([230, 15, 12]), // a different bucket but within 38 of red: dropped
      ...Array(4).fill([0, 0, 0, 0]), // transparent: skipped
    ]);
    const out = extractPalette(pixels);
    expect(out).toEqual(['#c80a0a', '#0a0ac8']);
  });
  it('a fully transparent image gives nothing; at most ten colours', () => {
    expect(extractPalette(image(Array(10).fill([255, 0, 0, 0])))).toEqual([]);
    const many = image(Array.from({ length: 64 }, (_, i) => [(i & 3) * 80, ((i >> 2) & 3) * 80, (i >> 4) * 80]));
    expect(extractPalette(many)).toHaveLength(10);
  });
});

describe('readability warnings', () => {
  it('black body and markings: black infos, body-markings, flat last, in that order', () => {
    const ids = readabilityWarnings(state({ body: '#000000', markings: '#000000', flank: '#010101', underbelly: '#020202', detail1: '#000000' })).map((w) => w.id);
    expect(ids).toEqual(['black-body', 'black-markings', 'black-flank', 'black-underbelly', 'body-markings', 'body-belly', 'flat']);
  });
  it('white teeth and eyes give no white info; black detail1 gives no black info', () => {
    const ids = readabilityWarnings(state({ teeth: '#ffffff', eyes: '#ffffff', detail1: '#000000', body: '#ffffff' })).map((w) => w.id);
    expect(ids).toEqual(['white-body']);
  });
  it('dark eyes and teeth like the mouth', () => {
    const warnings = readabilityWarnings(state({ eyes: '#050505', teeth: '#8a4a50' }));
    expect(warnings.map((w) => [w.id, w.level])).toEqual([['black-eyes', 'info'], ['body-belly', 'info'], ['eyes-dark', 'warn'], ['teeth-mouth', 'info']]);
    expect(warnings[0].message).toBe('Ojos es casi negro: el motor lo trata como 0.01 y se pierde el detalle.');
  });
});

it('palettes: 22 in four groups, teeth to claws from the defaults', () => {
  expect(PALETTES).toHaveLength(22);
  expect(new Set(PALETTES.map((p) => p.group))).toEqual(new Set(PALETTE_GROUPS));
  expect(PALETTES.find((p) => p.id === 'neon').channels).toMatchObject({ body: '#1af0c8', maleDisplay: '#f0f020', claws: DEFAULT_COLORS.claws });
});
