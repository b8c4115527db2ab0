// Local growth-rate estimate of the live dinosaur: growth samples per account, species and
// profile label in local storage, and the rate between the oldest and the newest of them.

export const LABEL_PREFIX = 'dino-growth-label:';
export const SERIES_PREFIX = 'dino-growth:';
export const DEFAULT_LABEL = 'Principal';
export const LABEL_MAX = 40;

const DAY_MS = 86_400_000;
const MIN_SPAN_MS = 600_000;
const MAX_SAMPLES = 100;
const RESET_DROP = 2;

export function accountOf(user) {
  if (user?.steamId) return String(user.steamId);
  if (user?.id != null && user.id !== '') return String(user.id);
  return 'local';
}

export function labelKey(account, species) {
  return LABEL_PREFIX + account + ':' + String(species ?? '').trim().toLowerCase();
}

export function seriesKey(account, species, label) {
  const name = String(label ?? '').trim().toLowerCase() || 'principal';
  return SERIES_PREFIX + account + ':' + String(species ?? '').toLowerCase() + ':' + name;
}

export function capLabel(text) {
  return Array.from(String(text ?? '')).slice(0, LABEL_MAX).join('');
}

export function readLabel(storage, key) {
  try {
    const value = storage.getItem(key);
    return value == null ? DEFAULT_LABEL : capLabel(value);
  } catch {
    return DEFAULT_LABEL;
  }
}

export function writeLabel(storage, key, text) {
  try {
    storage.setItem(key, capLabel(text));
  } catch {
    // A full or refused storage only loses the remembered label.
  }
}

const isSample = (s) => Array.isArray(s) && s.length === 2 && Number.isFinite(s[0]) && Number.isFinite(s[1]);

// The stored samples; an unreadable value is deleted and reads as none.
export function readSamples(storage, key) {
  let text;
  try {
    text = storage.getItem(key);
  } catch {
    return [];
  }
  if (text == null) return [];
  try {
    const parsed = JSON.parse(text);
    if (!Array.isArray(parsed)) throw new Error('not a list');
    return parsed.filter(isSample);
  } catch {
    try {
      storage.removeItem(key);
    } catch {
      // nothing more to do
    }
    return [];
  }
}

// Adds growth g (percent) seen at time t (ms) to the series under `key` and returns the series.
// A sample that is not later than the newest one is ignored: two clocks feed the estimator, and
// a step back in time would give a negative or huge rate.
export function addSample(storage, key, g, t) {
  let samples = readSamples(storage, key);
  const last = samples[samples.length - 1];
  if (last && !(t > last[0])) return samples;
  samples = samples.filter((s) => t - s[0] <= DAY_MS);
  const newest = samples[samples.length - 1];
  if (newest && g < newest[1] - RESET_DROP) samples = [];
  const tail = samples[samples.length - 1];
  if (!tail || tail[1] !== g) samples.push([t, g]);
  samples = samples.slice(-MAX_SAMPLES);
  try {
    storage.setItem(key, JSON.stringify(samples));
  } catch {
    // The estimate still works for this run.
  }
  return samples;
}

export function estimate(samples) {
  if (!Array.isArray(samples) || samples.length === 0) return null;
  const [t0, g0] = samples[0];
  const [t1, g1] = samples[samples.length - 1];
  if (t1 - t0 < MIN_SPAN_MS || !(g1 > g0)) return null;
  const ratePerHour = ((g1 - g0) / (t1 - t0)) * 3_600_000;
  if (!(ratePerHour > 0) || !Number.isFinite(ratePerHour)) return null;
  return { ratePerHour, hoursRemaining: Math.max(0, (100 - g1) / ratePerHour) };
}

// The estimate line; `t` is the dictionary translator.
export function estimateText(t, est) {
  if (!est) return '';
  const eta =
    est.hoursRemaining < 48
      ? t('dino.growth_eta_hours', { count: Math.ceil(est.hoursRemaining) })
      : t('dino.growth_eta_days', { count: Math.ceil(est.hoursRemaining / 24) });
  return t('dino.growth_estimate', { rate: est.ratePerHour.toFixed(2), eta });
}

// The estimator of one page: the current label per species and the shown estimate.
export function createGrowthEstimator(storage, getAccount) {
  const state = { labelKey: null, label: DEFAULT_LABEL, species: '', estimate: null };

  function loadLabel(species) {
    const name = String(species ?? '');
    if (name.trim() === '') return false;
    const key = labelKey(getAccount(), name);
    if (key === state.labelKey) return false;
    state.labelKey = key;
    state.species = name;
    state.label = readLabel(storage, key);
    state.estimate = null;
    return true;
  }

  function feed(g, species, t) {
    const name = String(species ?? '');
    if (typeof g !== 'number' || !Number.isFinite(g) || name === '') return;
    if (typeof t !== 'number' || !Number.isFinite(t)) return;
    loadLabel(name);
    const samples = addSample(storage, seriesKey(getAccount(), name, state.label), g, t);
    state.estimate = estimate(samples);
  }

  function setLabel(text) {
    state.label = capLabel(text);
    if (state.labelKey) writeLabel(storage, state.labelKey, state.label);
    state.estimate = null;
  }

  return { state, loadLabel, feed, setLabel };
}
