import { describe, it, expect, beforeEach } from 'vitest';
import {
  addSample,
  capLabel,
  createGrowthEstimator,
  estimate,
  estimateText,
  labelKey,
  seriesKey,
} from '../src/lib/growthEstimator.js';
import { translate } from '../src/lib/i18n/index.js';

const MIN = 60_000;
const T0 = Date.UTC(2026, 0, 10, 12);
const es = (key, params) => translate('es', key, params);
const account = () => '7656';

beforeEach(() => localStorage.clear());

describe('growth estimate', () => {
  it.each([
    ['10 minutes apart', [[T0, 40], [T0 + 10 * MIN, 40.5]], { rate: '3.00', hours: 20 }],
    ['9 minutes apart', [[T0, 40], [T0 + 9 * MIN, 40.5]], null],
    ['no rise', [[T0, 40], [T0 + 30 * MIN, 40]], null],
    ['no samples', [], null],
  ])('%s', (_, samples, expected) => {
    const est = estimate(samples);
    if (!expected) return expect(est).toBeNull();
    expect(est.ratePerHour.toFixed(2)).toBe(expected.rate);
    expect(Math.ceil(est.hoursRemaining)).toBe(expected.hours);
  });

  it.each([
    [30, 'madurez estimada en 30 h'],
    [50, 'madurez estimada en 3 días'],
  ])('%i hours remaining reads "%s"', (hours, text) => {
    expect(estimateText(es, { ratePerHour: 1, hoursRemaining: hours })).toContain(text);
  });
});

describe('samples in storage', () => {
  const key = seriesKey('a', 'Rex', 'Principal');

  it.each([
    ['a drop of 3 points restarts the series', 57, [[T0 + MIN, 57]]],
    ['a drop of 1 point keeps it', 59, [[T0, 60], [T0 + MIN, 59]]],
  ])('%s', (_, g, expected) => {
    addSample(localStorage, key, 60, T0);
    expect(addSample(localStorage, key, g, T0 + MIN)).toEqual(expected);
  });

  it('an unchanged growth keeps the time it was first seen', () => {
    for (let i = 0; i < 20; i++) addSample(localStorage, key, 40, T0 + i * MIN);
    expect(JSON.parse(localStorage.getItem(key))).toEqual([[T0, 40]]);
  });

  it('a sample not later than the newest is ignored', () => {
    addSample(localStorage, key, 40, T0);
    addSample(localStorage, key, 41, T0 + 20 * MIN);
    expect(addSample(localStorage, key, 42, T0 + 5 * MIN)).toEqual([[T0, 40], [T0 + 20 * MIN, 41]]);
    expect(addSample(localStorage, key, 42, T0 + 20 * MIN)).toHaveLength(2);
  });

  it('samples older than a day are dropped and at most 100 are kept', () => {
    addSample(localStorage, key, 10, T0);
    expect(addSample(localStorage, key, 11, T0 + 25 * 60 * MIN)).toEqual([[T0 + 25 * 60 * MIN, 11]]);
    for (let i = 1; i <= 150; i++) addSample(localStorage, key, 11 + i / 100, T0 + 25 * 60 * MIN + i * 1000);
    expect(JSON.parse(localStorage.getItem(key))).toHaveLength(100);
  });

  it.each([['{not json'], ['{"a":1}'], ['"text"']])('corrupt value %s is rebuilt', (stored) => {
    localStorage.setItem(key, stored);
    expect(addSample(localStorage, key, 40, T0)).toEqual([[T0, 40]]);
    expect(JSON.parse(localStorage.getItem(key))).toEqual([[T0, 40]]);
  });

  it('malformed pairs are left out', () => {
    localStorage.setItem(key, JSON.stringify([[T0, 40], [T0 + 1, null], ['x', 1], [T0 + 2, 41, 3]]));
    expect(addSample(localStorage, key, 41, T0 + MIN)).toEqual([[T0, 40], [T0 + MIN, 41]]);
  });
});

describe('estimator of the page', () => {
  it('two labels of one species keep two series; a label change clears the estimate', () => {
    const est = createGrowthEstimator(localStorage, account);
    est.feed(40, 'Rex', T0);
    est.feed(40.5, 'Rex', T0 + 10 * MIN);
    expect(est.state.estimate).not.toBeNull();
    est.setLabel('Alt');
    expect(est.state.estimate).toBeNull();
    est.feed(70, 'Rex', T0 + 11 * MIN);
    expect(JSON.parse(localStorage.getItem(seriesKey('7656', 'Rex', 'Alt')))).toEqual([[T0 + 11 * MIN, 70]]);
    expect(JSON.parse(localStorage.getItem(seriesKey('7656', 'Rex', 'Principal')))).toHaveLength(2);
    expect(localStorage.getItem(labelKey('7656', 'Rex'))).toBe('Alt');
    // Another page run finds the label again.
    const again = createGrowthEstimator(localStorage, account);
    again.loadLabel('Rex');
    expect(again.state.label).toBe('Alt');
  });

  it.each([
    ['missing growth', undefined, 'Rex', T0],
    ['not finite growth', NaN, 'Rex', T0],
    ['empty species', 40, '', T0],
    ['not finite time', 40, 'Rex', Infinity],
  ])('%s is not fed', (_, g, species, t) => {
    createGrowthEstimator(localStorage, account).feed(g, species, t);
    expect(localStorage.length).toBe(0);
  });

  it('caps the label at 40 characters', () => {
    expect(capLabel('x'.repeat(60))).toHaveLength(40);
    const est = createGrowthEstimator(localStorage, account);
    est.loadLabel('Rex');
    est.setLabel('y'.repeat(45));
    expect(localStorage.getItem(labelKey('7656', 'Rex'))).toBe('y'.repeat(40));
  });
});
