// The basemap around the player, kept as one picture at the frame's scale and device ratio. Scaling
// the large basemap down with a good filter is most of a frame's cost (and more when the map turns
// with the heading); a frame copies the kept picture instead, turned where the map turns, until
// the disc leaves it or the basemap, the scale or the ratio change.
import { bitmapOf } from './bitmaps.js';

// How far, in disc radii, the player moves before the picture is made again.
const SLACK = 0.25;
const MAX_SIDE = 2048;
let kept = null;

// The picture for this frame: {picture, cx, cy, half, size}, the map pixel (cx, cy) at `half` CSS
// pixels from its corner (a whole device pixel), `size` CSS pixels a side; or null where the
// engine has no offscreen canvas or the picture would be too large.
export function basemapPicture(view, { R, k, pos, ratio, turning }) {
  if (typeof OffscreenCanvas !== 'function') return null;
  const m = view.miniScale;
  // A map that turns is drawn from a picture of at least two pixels per CSS pixel, so that turning
  // it loses no more detail than drawing the basemap turned would.
  const density = turning ? Math.max(2, ratio) : ratio;
  const look = `${k}|${ratio}|${density}|${m}|${R}`;
  if (
    kept &&
    kept.basemap === view.basemap &&
    kept.look === look &&
    Math.abs(pos.px - kept.cx) * k + R <= kept.half &&
    Math.abs(pos.py - kept.cy) * k + R <= kept.half
  ) {
    return kept;
  }
  const half = Math.ceil((R * (1 + SLACK) + 1) * ratio) / ratio;
  const side = Math.round(2 * half * density);
  // A large disc (the expanded map) is drawn directly rather than held as a picture of tens of MB.
  if (side > MAX_SIDE) {
    kept?.picture?.close?.();
    kept = null;
    return null;
  }
  const canvas = new OffscreenCanvas(side, side);
  const c2 = canvas.getContext('2d');
  if (!c2) return null;
  // Drawn as a frame draws it (a part of the basemap scaled into a square), so the engine filters
  // it the same way; map pixel (x, y) lands on CSS pixel half + (x - cx) * k.
  const cx = pos.px;
  const cy = pos.py;
  const t = half / k;
  c2.scale(density, density);
  c2.imageSmoothingEnabled = true;
  c2.imageSmoothingQuality = 'high';
  c2.drawImage(view.basemap, (cx - t) * m, (cy - t) * m, 2 * t * m, 2 * t * m, 0, 0, 2 * half, 2 * half);
  const picture = bitmapOf(canvas, (made, copy) => {
    if (kept?.picture !== made) return false;
    kept.picture = copy;
    made.close?.();
    return true;
  });
  if (kept && kept.picture !== picture) kept.picture?.close?.();
  kept = { basemap: view.basemap, look, cx, cy, half, size: side / density, picture };
  return kept;
}
