import { describe, it, expect } from 'vitest';
import { test as fcTest, fc } from '@fast-check/vitest';
import {
  CODE_ERRORS,
  CHANNEL_KEYS,
  DEFAULT_COLORS,
  defaultSkinState,
  encodeSkinCode,
  fnv1a,
  normalizeHex,
  parseSkinCode,
  recognizeShareCode,
  skinFileName,
  lenientNumber,
} from '../../src/lib/skins/skinCode.js';
import { SKIN_PROJECT_ID } from '../../src/lib/site.js';

// An independent writer of codes: Node's base64url and a BigInt FNV-1a, so tests can build
// envelopes the encoder never would.
function fnvBig(text) {
  let h = 2166136261n;
  for (const ch of text) h = ((h ^ BigInt(ch.charCodeAt(0))) * 16777619n) % 4294967296n;
  return h.toString(16).padStart(8, '0');
}
function codeOfPayload(payload) {
  return 'XKQ-SKIN/1.' + payload + '.' + fnvBig(payload);
}
function codeOf(envelope) {
  const text = typeof envelope === 'string' ? envelope : JSON.stringify(envelope);
  return codeOfPayload(Buffer.from(text, 'utf8').toString('base64url'));
}
function design(fields = {}) {
  return {
    species: 'tyrannosaurus',
    channels: { ...DEFAULT_COLORS },
    skinVariation: 37.5,
    patternIndex: 2,
    themeIndex: 3,
    female: false,
    ...fields,
  };
}
function envelope(skin = design(), fields = {}) {
  return { project: SKIN_PROJECT_ID, format: 'XKQ-SKIN', version: 1, skin, ...fields };
}

const GOLDEN_STATE = {
  species: 'Tyrannosaurus',
  channels: { ...DEFAULT_COLORS, body: '#ABC', eyes: 'ff0000' },
  skinVariation: 37.5,
  patternIndex: 2.9,
  themeIndex: 15,
  female: true,
};
const GOLDEN_JSON =
  `{"project":"${SKIN_PROJECT_ID}","format":"XKQ-SKIN","version":1,"skin":{"species":"tyrannosaurus",` +
  '"channels":{"body":"#aabbcc","markings":"#670c0c","flank":"#8e4b3d","underbelly":"#c6a8a8","detail1":"#440016",' +
  '"eyes":"#ff0000","maleDisplay":"#62001c","teeth":"#e8e0cc","mouth":"#8a4a52","claws":"#3a3330"},' +
  '"skinVariation":37.5,"patternIndex":2,"themeIndex":15,"female":true}}';

describe('skin code: golden codes both ways', () => {
  it('writes the exact envelope, base64url without padding and the FNV-1a check', () => {
    const code = encodeSkinCode(GOLDEN_STATE);
    expect(code).toBe(codeOf(GOLDEN_JSON));
    expect(code.split('.')[1]).toMatch(/^[A-Za-z0-9_-]+$/);
  });

  it('FNV-1a keeps all 32 bits (known vectors)', () => {
    expect(fnv1a('')).toBe('811c9dc5');
    expect(fnv1a('a')).toBe('e40c292c');
    expect(fnv1a('foobar')).toBe('bf9cf968');
    const long = 'Zz'.repeat(500);
    expect(fnv1a(long)).toBe(fnvBig(long));
  });

  it('reads a golden code back, with an upper-case check value too', () => {
    const code = codeOf(GOLDEN_JSON);
    for (const text of [code, code.slice(0, -8) + code.slice(-8).toUpperCase(), `  ${code}\n`]) {
      const r = parseSkinCode(text);
      expect(r.ok).toBe(true);
      expect(r.format).toBe('thevornzandri-v1');
      expect(r.species).toBe('tyrannosaurus');
      expect(r.applied).toEqual(CHANNEL_KEYS);
      expect(r.state).toEqual({
        species: 'tyrannosaurus',
        channels: { ...DEFAULT_COLORS, body: '#aabbcc', eyes: '#ff0000' },
        skinVariation: 37.5,
        patternIndex: 2,
        themeIndex: 15,
        female: true,
      });
    }
  });

  it('names the file after the species, "dino" without one', () => {
    expect(skinFileName({ species: 'stegosaurus' })).toBe('skin-stegosaurus.xkqskin');
    expect(skinFileName({ species: '' })).toBe('skin-dino.xkqskin');
  });
});

describe('skin code: refusals in order', () => {
  const good = codeOf(envelope());
  const [payload, check] = good.slice('XKQ-SKIN/1.'.length).split('.');
  const withChannels = (channels) => codeOf(envelope(design({ channels })));
  const cases = [
    ['empty', '   ', 'E1'],
    ['lower-case prefix', good.replace('XKQ-SKIN', 'xkq-skin'), 'E2'],
    ['JSON document', JSON.stringify(design()), 'E2'],
    ['third part', good + '.abc', 'E3'],
    ['empty payload', 'XKQ-SKIN/1..' + fnvBig(''), 'E3'],
    ['seven-digit check', 'XKQ-SKIN/1.' + payload + '.' + check.slice(1), 'E3'],
    ['check of another payload', 'XKQ-SKIN/1.' + payload + '.' + fnvBig(payload + 'A'), 'E3'],
    ['over 16 KiB', codeOfPayload('A'.repeat(16 * 1024)), 'E3'],
    ['length one over a multiple of four', codeOfPayload(payload.slice(0, payload.length - (payload.length % 4)) + 'A'), 'E4'],
    ['bytes that are not UTF-8', codeOfPayload(Buffer.from([0x7b, 0xff, 0xfe, 0x7d]).toString('base64url')), 'E4'],
    ['not JSON', codeOf('{project:'), 'E4'],
    ['blank inside the payload', codeOfPayload(payload.slice(0, 8) + ' ' + payload.slice(8)), 'E5'],
    ['version as text', codeOf(envelope(design(), { version: '1' })), 'E5'],
    ['other project', codeOf(envelope(design(), { project: 'other.example' })), 'E5'],
    ['skin is an array', codeOf(envelope([])), 'E6'],
    ['channels missing', codeOf(envelope(design({ channels: undefined }))), 'E6'],
    ['channels an array', codeOf(envelope(design({ channels: [] }))), 'E7', 'Cuerpo'],
    ['letter beyond f', withChannels({ ...DEFAULT_COLORS, flank: '#8e4b3g' }), 'E7', 'Flanco'],
    ['teeth missing', withChannels({ ...DEFAULT_COLORS, teeth: undefined }), 'E7', 'Dientes'],
    ['variation 100.5', codeOf(envelope(design({ skinVariation: 100.5 }))), 'E8'],
    ['variation -1', codeOf(envelope(design({ skinVariation: -1 }))), 'E8'],
    ['variation missing', codeOf(envelope(design({ skinVariation: undefined }))), 'E8'],
    ['variation empty text', codeOf(envelope(design({ skinVariation: '' }))), 'E8'],
    ['variation "1e2"', codeOf(envelope(design({ skinVariation: '1e2' }))), 'E8'],
    ['pattern 2.5', codeOf(envelope(design({ patternIndex: 2.5 }))), 'E9'],
    ['pattern -1', codeOf(envelope(design({ patternIndex: -1 }))), 'E9'],
    ['pattern "0x10"', codeOf(envelope(design({ patternIndex: '0x10' }))), 'E9'],
    ['theme 16', codeOf(envelope(design({ themeIndex: 16 }))), 'E10'],
    ['female 0', codeOf(envelope(design({ female: 0 }))), 'E11'],
    ['female 1', codeOf(envelope(design({ female: 1 }))), 'E11'],
    ['female "true"', codeOf(envelope(design({ female: 'true' }))), 'E11'],
  ];
  it.each(cases)('%s', (_name, text, id, label) => {
    const base = defaultSkinState('stegosaurus');
    const r = parseSkinCode(text, base);
    expect(r.ok).toBe(false);
    expect(r.error).toBe(CODE_ERRORS[id].replace('{label}', label ?? '{label}'));
    expect(r.state).toBe(base);
    expect(r.format).toBeNull();
  });
});

describe('skin code: accepted edges', () => {
  const cases = [
    ['variation 100', { skinVariation: 100 }, { skinVariation: 100 }],
    ['variation 0', { skinVariation: 0 }, { skinVariation: 0 }],
    ['variation null reads 0', { skinVariation: null }, { skinVariation: 0 }],
    ['variation as decimal text', { skinVariation: '-0' }, { skinVariation: -0 }],
    ['pattern 250', { patternIndex: 250 }, { patternIndex: 250 }],
    ['pattern true reads 1', { patternIndex: true }, { patternIndex: 1 }],
    ['theme 15', { themeIndex: 15 }, { themeIndex: 15 }],
    ['three-digit colour with #', { channels: { ...DEFAULT_COLORS, body: '#ABC' } }, { channels: { ...DEFAULT_COLORS, body: '#aabbcc' } }],
    ['three-digit colour bare', { channels: { ...DEFAULT_COLORS, body: 'ABC' } }, { channels: { ...DEFAULT_COLORS, body: '#aabbcc' } }],
    ['species cleaned', { species: 'Tyranno-Saurus Rex' }, { species: 'tyrannosaurusrex' }],
  ];
  it.each(cases)('%s', (_name, fields, expected) => {
    const r = parseSkinCode(codeOf(envelope(design(fields))));
    expect(r.ok).toBe(true);
    expect(r.state).toMatchObject(expected);
  });

  it('an empty species keeps the base species and reports none', () => {
    const r = parseSkinCode(codeOf(envelope(design({ species: '' }))), defaultSkinState('dryosaurus'));
    expect(r.ok).toBe(true);
    expect(r.species).toBeNull();
    expect(r.state.species).toBe('dryosaurus');
  });

  it('lenient numbers: the decimal-text rule', () => {
    const table = [
      ['12', 12], ['-3.25', -3.25], ['', NaN], ['0x10', NaN], ['1e2', NaN], ['Infinity', NaN], [' 1', NaN],
      ['1.', NaN], [true, 1], [false, 0], [null, 0], [undefined, NaN], [[], NaN], [7.5, 7.5],
    ];
    for (const [input, want] of table) expect(lenientNumber(input)).toBe(want);
  });

  it('normalizeHex', () => {
    const table = [
      ['#ABCDEF', '#abcdef'], [' abc ', '#aabbcc'], ['##abc', null], ['abcd', null], [null, null], ['#12345g', null],
    ];
    for (const [input, want] of table) expect(normalizeHex(input)).toBe(want);
  });
});

describe('share codes and links', () => {
  const table = [
    ['ABCDEFGH', 'ABCDEFGH'],
    ['abcdefgh', null],
    ['ABCDEFG1', null],
    ['  K7M2PQRS  ', 'K7M2PQRS'],
    ['https://platform.example/skin?code=ab1cd0ef', 'AB1CD0EF'],
    ['http://x.example/skin?a=1&code=ABCDEFGH#top', 'ABCDEFGH'],
    ['https://platform.example/skin?code=ABCDEFGHI', null],
    ['https://platform.example/skin?xcode=ABCDEFGH', null],
    ['ftp://platform.example/skin?code=ABCDEFGH', null],
    ['https://plat form.example/skin?code=ABCDEFGH', null],
  ];
  it.each(table)('%s', (text, want) => expect(recognizeShareCode(text)).toBe(want));

  it('a megabyte of near-links answers at once', () => {
    const text = 'https://a.example/' + '?code=ABCDEFG'.repeat(80000);
    const started = performance.now();
    expect(recognizeShareCode(text)).toBeNull();
    expect(performance.now() - started).toBeLessThan(2000);
  });
});

describe('skin code fuzz', () => {
  const colour = fc.integer({ min: 0, max: 0xffffff }).map((n) => '#' + n.toString(16).padStart(6, '0'));
  const state = fc.record({
    species: fc.stringMatching(/^[a-z0-9]{1,12}$/),
    channels: fc.record(Object.fromEntries(CHANNEL_KEYS.map((k) => [k, colour]))),
    skinVariation: fc.integer({ min: 0, max: 200 }).map((n) => n / 2),
    patternIndex: fc.nat(1000),
    themeIndex: fc.integer({ min: 0, max: 15 }),
    female: fc.boolean(),
  });

  fcTest.prop([state])('a state within limits survives encoding and parsing', (s) => {
    const r = parseSkinCode(encodeSkinCode(s));
    expect(r.ok).toBe(true);
    expect(r.state).toEqual(s);
  });

  const base = defaultSkinState('base');
  function checkResult(r) {
    if (r.ok) {
      expect(parseSkinCode(encodeSkinCode(r.state), base).state).toEqual(r.state);
    } else {
      expect(r.state).toBe(base);
      expect(typeof r.error).toBe('string');
    }
  }

  fcTest.prop([fc.string({ maxLength: 300 })])('random text never throws', (text) => {
    checkResult(parseSkinCode(text, base));
    checkResult(parseSkinCode('XKQ-SKIN/1.' + text, base));
  });

  fcTest.prop([state, fc.nat(), fc.string({ minLength: 1, maxLength: 4 })])('mutated codes never throw', (s, at, insert) => {
    const code = encodeSkinCode(s);
    const i = at % code.length;
    checkResult(parseSkinCode(code.slice(0, i) + insert + code.slice(i + 1), base));
  });

  fcTest.prop([fc.jsonValue(), fc.anything()])('random envelopes with correct checks never throw', (skin, other) => {
    checkResult(parseSkinCode(codeOf(envelope(skin)), base));
    let text;
    try {
      text = JSON.stringify(envelope(other));
    } catch {
      return;
    }
    if (text !== undefined) checkResult(parseSkinCode(codeOf(text), base));
  });

  fcTest.prop([fc.string({ minLength: 1, maxLength: 40 })], { numRuns: 5 })(
    'recognizeShareCode on a megabyte never throws',
    (chunk) => {
      const text = chunk.repeat(Math.ceil(1000000 / chunk.length));
      recognizeShareCode(text);
      recognizeShareCode('https://x.example/?' + text);
    },
  );
});
