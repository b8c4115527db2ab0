// Geometry of the zone map: game centimetres to the image square, the view (centre and zoom),
// zooming about a point, fitting, clamping and hit testing.
import { num } from './clan-format.js';

// The square the zone map draws, in game centimetres: u runs across with `long`, v down with
// `lat` (the room records' axes: lat is game X, long is game Y).
export const WORLD = { minLong: -560000, maxLong: 675000, minLat: -615000, maxLat: 615000 };
const SPAN = 1235000;

export const imageU = (long) => (long - WORLD.minLong) / (WORLD.maxLong - WORLD.minLong);
export const imageV = (lat) => (lat - WORLD.minLat) / (WORLD.maxLat - WORLD.minLat);

export function zoneImagePoint(zone) {
  const long = Number(zone?.long);
  const lat = Number(zone?.lat);
  if (!Number.isFinite(long) || !Number.isFinite(lat)) return null;
  return { u: imageU(long), v: imageV(lat) };
}

// Where the map picture goes in the square: its corners are the calibration's pixel corners
// (0, 0) and (imageWidthPx, imageHeightPx) whatever size the downloaded picture has, turned
// into the world by the core's `maproom_px_to_world`, which answers [lat, long].
export async function basePlacement(info, pxToWorld) {
  const width = Number(info?.imageWidthPx);
  const height = Number(info?.imageHeightPx);
  if (!(width > 0 && height > 0)) throw new Error('calibration size unknown');
  const [lat0, long0] = await pxToWorld(0, 0);
  const [lat1, long1] = await pxToWorld(width, height);
  if (![lat0, long0, lat1, long1].every(Number.isFinite)) throw new Error('map corners unknown');
  return { u0: imageU(long0), v0: imageV(lat0), u1: imageU(long1), v1: imageV(lat1) };
}

export function zoneImageRadius(zone) {
  const r = num(zone?.radiusM) || 150;
  return (r * 100) / SPAN;
}

// Zones the map draws: enabled and placed.
export function mapZones(list) {
  return (Array.isArray(list) ? list : [])
    .filter((z) => z && z.enabled !== false)
    .map((z) => ({ zone: z, point: zoneImagePoint(z), r: zoneImageRadius(z) }))
    .filter((z) => z.point !== null);
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function clampView(view) {
  return { cx: clamp(num(view.cx), 0, 1), cy: clamp(num(view.cy), 0, 1), zoom: clamp(num(view.zoom) || 1, 1, 10) };
}

export function scale(view, size) {
  return Math.min(size.width, size.height) * view.zoom;
}

export function toScreen(view, size, u, v) {
  const k = scale(view, size);
  return { x: (u - view.cx) * k + size.width / 2, y: (v - view.cy) * k + size.height / 2 };
}

export function toImage(view, size, x, y) {
  const k = scale(view, size);
  return { u: (x - size.width / 2) / k + view.cx, v: (y - size.height / 2) / k + view.cy };
}

export function drawnRadius(view, size, r) {
  return Math.max(10, r * scale(view, size));
}

export function zoomAbout(view, size, x, y, factor) {
  const before = toImage(view, size, x, y);
  const zoomed = clampView({ ...view, zoom: view.zoom * factor });
  const k = scale(zoomed, size);
  return clampView({ zoom: zoomed.zoom, cx: before.u - (x - size.width / 2) / k, cy: before.v - (y - size.height / 2) / k });
}

export function panBy(view, size, dx, dy) {
  const k = scale(view, size);
  return clampView({ ...view, cx: view.cx - dx / k, cy: view.cy - dy / k });
}

export function fitView(zones) {
  if (!zones.length) return { cx: 0.5, cy: 0.5, zoom: 1 };
  const us = zones.map((z) => z.point.u);
  const vs = zones.map((z) => z.point.v);
  const [u0, u1, v0, v1] = [Math.min(...us), Math.max(...us), Math.min(...vs), Math.max(...vs)];
  return clampView({ cx: (u0 + u1) / 2, cy: (v0 + v1) / 2, zoom: 1 / (Math.max(u1 - u0, v1 - v0) + 0.2) });
}

// The zone nearest to (x, y) among those within max(drawn radius, 16) px, or null.
export function hitTest(view, size, zones, x, y) {
  let best = null;
  let bestDistance = Infinity;
  for (const z of zones) {
    const p = toScreen(view, size, z.point.u, z.point.v);
    const d = Math.hypot(p.x - x, p.y - y);
    if (d <= Math.max(drawnRadius(view, size, z.r), 16) && d < bestDistance) {
      best = z;
      bestDistance = d;
    }
  }
  return best;
}

/* ---------- status texts ---------- */

function capturingName(c) {
  return c?.name || c?.tag || 'un clan';
}

export function captureProgress(capturing) {
  const p = capturing?.pct ?? capturing?.progress;
  return typeof p === 'number' && Number.isFinite(p) ? p : null;
}

export function zoneStatus(zone) {
  if (zone?.capturing) {
    const p = captureProgress(zone.capturing);
    return `${zone.contested ? 'En disputa · ' : ''}Capturando: ${capturingName(zone.capturing)}${p === null ? '' : ` ${Math.round(p)}%`}`;
  }
  if (zone?.contested) return 'En disputa';
  if (zone?.owner) return `[${zone.owner.tag || '?'}] ${zone.owner.name ?? ''}`;
  return 'Libre';
}

export function fighting(zone) {
  return Boolean(zone?.capturing || zone?.contested);
}
