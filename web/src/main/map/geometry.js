// Map geometry of the full map, without the map library: pixel <-> map-library point, image and
// view bounds, the zoom range, the edge arrow.
import { isFinitePoint } from '../../lib/prime.js';

// A map pixel (px right, py down) is the map library's point (lat, lng) = (-py, px).
export const toLatLng = (px, py) => [-py, px];
export const fromLatLng = (latlng) => ({ px: latlng.lng, py: -latlng.lat });

export const imageBounds = (w, h) => [
  [-h, 0],
  [0, w],
];
// The view may pass 15 % beyond each edge.
export const maxBounds = (w, h) => [
  [-1.15 * h, -0.15 * w],
  [0.15 * h, 1.15 * w],
];

// Screen pixels per metre at the two ends of the zoom range and when locating a place.
const MIN_PX_PER_M = 0.028018;
const MAX_PX_PER_M = 2.1013;
const LOCATE_PX_PER_M = 0.35;

export function zoomRange(pxPerMY) {
  const ratio = Number.isFinite(pxPerMY) && pxPerMY > 0 ? pxPerMY : 1;
  return {
    min: Math.log2(MIN_PX_PER_M / ratio),
    max: Math.log2(MAX_PX_PER_M / ratio),
    locate: Math.log2(LOCATE_PX_PER_M / ratio),
  };
}

export const EDGE_MARGIN = 28;

// Where the edge arrow stands for a player at screen point `p` in a map of `size`; null when the
// player is inside the area shrunk by the margin.
export function edgeArrow(p, size) {
  if (!p || !isFinitePoint(p.x, p.y)) return null;
  const m = EDGE_MARGIN;
  if (p.x >= m && p.x <= size.x - m && p.y >= m && p.y <= size.y - m) return null;
  const cx = size.x / 2;
  const cy = size.y / 2;
  const dx = p.x - cx;
  const dy = p.y - cy;
  const fx = dx === 0 ? Infinity : (size.x / 2 - m) / Math.abs(dx);
  const fy = dy === 0 ? Infinity : (size.y / 2 - m) / Math.abs(dy);
  const f = Math.min(fx, fy, 1);
  return { x: cx + f * dx, y: cy + f * dy, angle: (Math.atan2(dy, dx) * 180) / Math.PI };
}
