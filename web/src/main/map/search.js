// Search of the side panel and the presets of the name dialog.
import { LAYER_COLORS } from '../../lib/prime.js';

const COORDS_LIKE = /\d[\d.,\s\-\u2212]*\d/;
export const looksLikeCoordinates = (text) => COORDS_LIKE.test(String(text ?? ''));

export const MAX_MATCHES = 6;

// Waypoints first, then the places, whose label holds the query; at most six.
export function searchMatches(query, waypoints, places) {
  const q = String(query ?? '').trim().toLowerCase();
  if (q === '') return [];
  const all = [
    ...(waypoints ?? []).map((w) => ({ label: String(w.name ?? ''), px: w.px, py: w.py, kind: 'wp' })),
    ...(places ?? []),
  ];
  return all.filter((m) => typeof m.label === 'string' && m.label.toLowerCase().includes(q)).slice(0, MAX_MATCHES);
}

export const matchColor = (kind) => (kind === 'wp' ? '#4fc3f7' : (LAYER_COLORS[kind] ?? '#e8a33d'));

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A preset replaces every preset the text begins with (each with its blanks).
export function applyPreset(text, preset, presets) {
  let rest = String(text ?? '');
  const lead = new RegExp(`^(?:${presets.map(escapeRegExp).join('|')})\\s*`, 'u');
  for (;;) {
    const next = rest.replace(lead, '');
    if (next === rest) break;
    rest = next;
  }
  return `${preset} ${rest}`.trimEnd();
}

export const WAYPOINT_COLOR_CYCLE = Object.freeze(['#4fc3f7', '#ef5350', '#ffa726', '#ffee58', '#66bb6a', '#ab47bc', '#eceff1']);

export function nextWaypointColor(color) {
  const i = WAYPOINT_COLOR_CYCLE.indexOf(color ?? WAYPOINT_COLOR_CYCLE[0]);
  return i < 0 ? WAYPOINT_COLOR_CYCLE[0] : WAYPOINT_COLOR_CYCLE[(i + 1) % WAYPOINT_COLOR_CYCLE.length];
}
