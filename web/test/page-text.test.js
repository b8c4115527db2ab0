import { describe, it, expect, vi, afterEach } from 'vitest';
import fc from 'fast-check';
import { errorText, grouped, dateTime, mediumDate, readAmount, clampPercent, httpsUrl } from '../src/lib/pageText.js';
import { createRequestIds, readPendingTransfer, isRequestId, NO_SECURE_IDS } from '../src/lib/pendingRequest.js';
import { readReward } from '../src/main/missions/questData.js';

afterEach(() => sessionStorage.clear());

describe('error texts', () => {
  const table = { INSUFFICIENT_FUNDS: 'No tienes monedas suficientes.' };
  it.each([
    ['INSUFFICIENT_FUNDS', 'No tienes monedas suficientes.'],
    ['Error: INSUFFICIENT_FUNDS', 'No tienes monedas suficientes.'],
    ['connection refused', 'connection refused'],
    ['', 'Error desconocido'],
    [null, 'Error desconocido'],
    [new Error('Error: INSUFFICIENT_FUNDS'), 'No tienes monedas suficientes.'],
    ['toString', 'toString'],
  ])('%s -> %s', (input, text) => expect(errorText(input, table)).toBe(text));
});

describe('formats', () => {
  it.each([
    [50000, '50.000'],
    [1000000, '1.000.000'],
    [Number.NaN, '—'],
    [Infinity, '—'],
    ['500', '—'],
    [null, '—'],
  ])('grouped(%s) = %s', (value, text) => expect(grouped(value)).toBe(text));

  it.each([null, undefined, '', 'yesterday', Number.NaN])('an invalid date %s shows "—"', (value) => {
    expect(dateTime(value)).toBe('—');
    expect(mediumDate(value)).toBe('—');
  });

  it('bars clamp and images need https', () => {
    expect([140, -5, 50, Number.NaN, '80'].map(clampPercent)).toEqual([100, 0, 50, 0, 0]);
    expect(httpsUrl('HTTPS://cdn.example/a.png')).toBe('HTTPS://cdn.example/a.png');
    expect(httpsUrl('http://cdn.example/a.png')).toBeNull();
    expect(httpsUrl('javascript:alert(1)')).toBeNull();
  });
});

describe('amounts', () => {
  it.each([
    ['500', 500],
    [' 50000 ', 50000],
    ['499', null],
    ['50001', null],
    ['600.5', null],
    ['5e2', null],
    ['0x1F4', null],
    ['500.0', null],
    ['', null],
    ['  ', null],
    ['-500', null],
    ['+500', null],
    [600.5, null],
    [500, 500],
  ])('readAmount(%j) in 500..50000 = %s', (text, value) => expect(readAmount(text, 500, 50000)).toBe(value));

  it('never throws and only accepts whole numbers in range written as digits', () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.stringMatching(/^\s*[0-9]{1,7}\s*$/)), (text) => {
        const value = readAmount(text, 1, 1000000);
        if (value === null) return true;
        return Number.isSafeInteger(value) && value >= 1 && value <= 1000000 && /^\s*[0-9]+\s*$/.test(text);
      }),
    );
  });
});

describe('rewards', () => {
  it.each([
    ['1,500 monedas', { amount: 1500, kind: 'monedas' }],
    ['Insignia dorada', { amount: 0, kind: 'insignia dorada' }],
    [{ amount: 300, kind: 'Monedas' }, { amount: 300, kind: 'monedas' }],
    [{ value: '2,000', type: 'Éxito' }, { amount: 2000, kind: 'exito' }],
    [{ amount: 'x' }, { amount: 0, kind: '' }],
    [null, { amount: 0, kind: '' }],
  ])('%j reads %j', (reward, read) => expect(readReward(reward)).toEqual(read));

  it('never throws and always gives a finite amount and a normalised kind', () => {
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.record({ amount: fc.anything(), kind: fc.anything() }), fc.anything()), (reward) => {
        const { amount, kind } = readReward(reward);
        return Number.isFinite(amount) && typeof kind === 'string' && kind === kind.trim() && kind === kind.toLowerCase();
      }),
    );
  });
});

describe('pending records', () => {
  const id = '0b5e4c8e-3a0f-4c1e-9f6a-2d3b4c5d6e7f';
  it.each([
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: 500, requestId: id }), true],
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: 0, requestId: id }), false],
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: 1000001, requestId: id }), false],
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: 2.5, requestId: id }), false],
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: '500', requestId: id }), false],
    [JSON.stringify({ recipientSteamId: '76561198000030001', amount: 500, requestId: 'again' }), false],
    [JSON.stringify({ recipientSteamId: 42, amount: 500, requestId: id }), false],
    ['{broken', false],
    ['null', false],
  ])('%s valid: %s', (text, valid) => expect(readPendingTransfer(text) !== null).toBe(valid));

  it('never throws on random text or JSON and returns only valid records', () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.string(),
          fc.json(),
          fc.record({ recipientSteamId: fc.string(), amount: fc.oneof(fc.integer(), fc.double()), requestId: fc.oneof(fc.uuid(), fc.string()) }).map((r) => JSON.stringify(r)),
        ),
        (text) => {
          const record = readPendingTransfer(text);
          if (record === null) return true;
          return isRequestId(record.requestId) && Number.isSafeInteger(record.amount) && record.amount >= 1 && record.amount <= 1000000 && typeof record.recipientSteamId === 'string';
        },
      ),
    );
  });

  it('an id is reused for the same key, survives a new store, and a malformed stored id is replaced', () => {
    const first = createRequestIds('k:');
    const a = first.idFor('create:1:500');
    expect(isRequestId(a)).toBe(true);
    expect(first.idFor('create:1:500')).toBe(a);
    expect(first.idFor('create:1:600')).not.toBe(a);
    expect(sessionStorage.getItem('k:create:1:500')).toBe(a);
    expect(createRequestIds('k:').idFor('create:1:500')).toBe(a);
    sessionStorage.setItem('k:create:2:500', '{"amount":99999}');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const replaced = createRequestIds('k:').idFor('create:2:500');
    expect(isRequestId(replaced)).toBe(true);
    expect(warn).toHaveBeenCalled();
    first.drop('create:1:500');
    expect(sessionStorage.getItem('k:create:1:500')).toBeNull();
  });

  it('without random UUIDs no id is made', () => {
    const original = globalThis.crypto.randomUUID;
    Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      expect(createRequestIds('n:').idFor('x')).toBeNull();
      expect(NO_SECURE_IDS).toMatch(/navegador/);
    } finally {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: original, configurable: true });
    }
  });
});
