// Which alerts the main window shows: the kinds with their switches and texts, the dinosaur state
// changes worth a toast, and the stack of at most three toasts.

export const ALERT_KINDS = Object.freeze({
  voice: { setting: 'voice_disconnected', icon: '🎙', key: 'alert.voice' },
  creature: { setting: 'nearby_creature', icon: '🐾', key: 'alert.creature' },
  health: { setting: 'state_changes', icon: '⚠', key: 'alert.health' },
  bleeding: { setting: 'state_changes', icon: '⚠', key: 'alert.bleeding' },
  fracture: { setting: 'state_changes', icon: '⚠', key: 'alert.fracture' },
});

export const MAX_TOASTS = 3;
export const TOAST_MS = 8000;

export function alertEnabled(settings, kind) {
  const alerts = settings?.alerts;
  if (!alerts || typeof alerts !== 'object') return false;
  return alerts[ALERT_KINDS[kind].setting] === true;
}

// Health in percent, or null unless both values are known and the maximum is above zero.
export function healthPercent(player) {
  const h = player?.health;
  const current = h?.current;
  const max = h?.max;
  if (typeof current !== 'number' || !Number.isFinite(current) || typeof max !== 'number' || !Number.isFinite(max) || max <= 0) return null;
  return (current / max) * 100;
}

const positive = (v) => typeof v === 'number' && v > 0;
const truthyFlag = (v) => v === true || positive(v);

// The alert kinds between two updates of the same dinosaur (previous may be null).
export function stateChanges(previous, next) {
  if (!previous?.player || !next?.player) return [];
  if (previous.domain !== next.domain || previous.player.dinoName !== next.player.dinoName) return [];
  const kinds = [];
  const before = healthPercent(previous.player);
  const after = healthPercent(next.player);
  if (before !== null && after !== null && before >= 25 && after < 25) kinds.push('health');
  if (!positive(previous.player.bloodLoss ?? 0) && positive(next.player.bloodLoss)) kinds.push('bleeding');
  if (!truthyFlag(previous.player.fracture) && truthyFlag(next.player.fracture)) kinds.push('fracture');
  return kinds;
}

// The stack after a new toast: the two newest old ones, then the new one.
export const pushToast = (toasts, toast) => [...toasts.slice(-(MAX_TOASTS - 1)), toast];
