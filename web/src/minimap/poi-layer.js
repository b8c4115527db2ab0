// Points of interest on the minimap. Every list has one drawing order, so any part of a picture
// can be painted again and match a picture painted whole. Many points are kept as one picture of
// the ground around the player: reused while the disc stays inside it (also when a new list holds
// the same points), moved with the player by whole device pixels, with only the uncovered edge
// painted, and painted afresh only for other points, another scale or another device ratio. Its
// marks are stamped as pixels by script (mark-raster.js); only the few labels are canvas text.
import { isFiniteNumber } from '../lib/prime.js';
import { FONT } from './fonts.js';
import { newMarks, placeLook, stampMarks, unpremultiply } from './mark-raster.js';
import { SPRITE_PAD, dotLook, drawDots, drawIcons, iconLook, iconShape } from './sprites.js';

export const poiIconWidth = (view) => Math.min(22, Math.max(11, view.poiSizePx * 3.6));

const isFinitePoint = (p) => isFiniteNumber(p?.px) && isFiniteNumber(p?.py);
const labelOf = (poi) => (typeof poi.label === 'string' && poi.label !== '' ? poi.label : null);

// The drawing order of a list: dots by colour, then icons by layer and colour (groups in the
// order of their first point in the list), then the icons' labels in list order.
const orders = new WeakMap();
function orderOf(pois) {
  let order = orders.get(pois);
  if (order) return order;
  const dots = new Map();
  const layers = new Map();
  const icons = [];
  const labels = [];
  for (const poi of pois) {
    if (!isFinitePoint(poi)) continue;
    const shape = iconShape(poi.layerKey);
    if (shape) {
      let colors = layers.get(poi.layerKey);
      if (!colors) layers.set(poi.layerKey, (colors = new Map()));
      let group = colors.get(poi.color);
      if (!group) {
        colors.set(poi.color, (group = { shape, layerKey: poi.layerKey, color: poi.color, pois: [], xy: [] }));
        icons.push(group);
      }
      group.pois.push(poi);
      group.xy.push(poi.px, poi.py);
      if (labelOf(poi) !== null) labels.push(poi);
    } else {
      let group = dots.get(poi.color);
      if (!group) dots.set(poi.color, (group = { pois: [], xy: [] }));
      group.pois.push(poi);
      group.xy.push(poi.px, poi.py);
    }
  }
  // Each group's points also as (x, y) map pixel pairs, for placing their marks.
  order = { dots: [...dots].map(([color, group]) => [color, group.pois, group.xy]), icons, labels, count: pois.length };
  orders.set(pois, order);
  return order;
}

// Paints the points that `keep` accepts, given the point, its canvas place and how far its drawing
// reaches from there (a labelled point reaches without end: its label is never refused for its
// reach).
export function paintPois(ctx, view, ratio, at, keep) {
  const order = orderOf(Array.isArray(view.pois) ? view.pois : []);
  const iconW = poiIconWidth(view);
  const iconExtent = iconW / 2 + SPRITE_PAD;
  const dotExtent = view.poiSizePx + SPRITE_PAD; // half the side of its picture
  const place = (pois, extent) => {
    const xy = [];
    for (const poi of pois) {
      const [x, y] = at(poi.px, poi.py);
      if (keep(poi, x, y, labelOf(poi) !== null ? Infinity : extent)) xy.push(x, y);
    }
    return xy;
  };
  for (const [color, pois] of order.dots) {
    const xy = place(pois, dotExtent);
    if (xy.length > 0) drawDots(ctx, poiDot(view, color), xy, ratio);
  }
  for (const group of order.icons) {
    const xy = place(group.pois, iconExtent);
    if (xy.length > 0) drawIcons(ctx, { ...group, at: xy }, iconW, ratio);
  }
  const labels = [];
  for (const poi of order.labels) {
    const [x, y] = at(poi.px, poi.py);
    if (keep(poi, x, y, Infinity)) labels.push([poi.label, x, y]);
  }
  drawIconLabels(ctx, labels, iconW);
}

const poiDot = (view, color) => ({ color, r: view.poiSizePx, stroke: 'rgba(0, 0, 0, 0.59)', width: 1, fillAlpha: 1 });

// The marks of the points that reach into any of `areas` (device pixel boxes of the picture), in
// drawing order, each at its padded corner in device pixels: map pixel (x, y) stands at CSS pixel
// (x - cx) * k + half of the picture.
function placeMarks(view, ratio, { cx, cy, k, half }, areas) {
  const order = orderOf(Array.isArray(view.pois) ? view.pois : []);
  const marks = newMarks(order.count);
  const unit = k * ratio;
  const place = (look, xy) => {
    const corner = half - look.side / 2;
    placeLook(marks, look, ratio, xy, unit, (corner - cx * k) * ratio, (corner - cy * k) * ratio, areas);
  };
  for (const [color, , xy] of order.dots) place(dotLook(poiDot(view, color)), xy);
  const iconW = poiIconWidth(view);
  for (const group of order.icons) place(iconLook(group, iconW), group.xy);
  return marks;
}

function drawIconLabels(ctx, labels, w) {
  if (labels.length === 0) return;
  ctx.save();
  ctx.font = `bold 10px ${FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  ctx.lineWidth = 3;
  ctx.lineJoin = 'round';
  ctx.strokeStyle = '#150825';
  ctx.fillStyle = '#efd9ff';
  for (const [text, x, y] of labels) {
    ctx.strokeText(text, x, y - w / 2 - 2);
    ctx.fillText(text, x, y - w / 2 - 2);
  }
  ctx.restore();
}

const samePoint = (p, q) =>
  p === q || (!!p && !!q && p.px === q.px && p.py === q.py && p.layerKey === q.layerKey && p.color === q.color && labelOf(p) === labelOf(q));

// Whether two lists paint the same picture.
function samePoints(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!samePoint(a[i], b[i])) return false;
  return true;
}

// A list that differs from the last in a few points (as the chaos portals at its end change): the
// points to paint again where they were and where they are, or null for a list to paint whole.
// The points before and after the changed run keep their order, and so does every group, so the
// picture painted again around the changed points matches one painted whole.
const MAX_CHANGED = 64;
function changedPoints(a, b) {
  if (!Array.isArray(a) || !Array.isArray(b)) return null;
  let start = 0;
  while (start < a.length && start < b.length && samePoint(a[start], b[start])) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && samePoint(a[endA - 1], b[endB - 1])) {
    endA--;
    endB--;
  }
  if (endA - start + (endB - start) > MAX_CHANGED) return null;
  const groups = (order) => [...order.dots.map(([color]) => `dot\u0000${color}`), ...order.icons.map((g) => `${g.layerKey}\u0000${g.color}`)].join('\u0001');
  if (groups(orderOf(a)) !== groups(orderOf(b))) return null;
  return [...a.slice(start, endA), ...b.slice(start, endB)].filter(isFinitePoint);
}

// The boxes [x0, y0, x1, y1] a point's drawing covers around its canvas place (x, y): its mark's
// and, with its label, the mark's and the label's.
function pointBoxes(ctx, view, poi, x, y) {
  const iconW = poiIconWidth(view);
  const e = (iconShape(poi.layerKey) ? iconW / 2 : view.poiSizePx) + SPRITE_PAD + 1;
  const mark = [x - e, y - e, x + e, y + e];
  const label = iconShape(poi.layerKey) ? labelOf(poi) : null;
  if (label === null) return { mark, whole: mark };
  ctx.save();
  ctx.font = `bold 10px ${FONT}`;
  const w = ctx.measureText(label).width / 2 + 4;
  ctx.restore();
  const baseline = y - iconW / 2 - 2;
  return { mark, whole: [Math.min(mark[0], x - w), Math.min(mark[1], baseline - 20), Math.max(mark[2], x + w), mark[3]] };
}

// Below a few hundred points, or where the engine has no offscreen canvas (the stamps are painted
// on one), points are drawn one by one at each frame.
const POI_LAYER_MIN = 256;
// How far, in disc radii, the player moves before the picture moves along.
const SLACK = 0.1;
let kept = null;
// The canvas the picture is kept on and its marks' pixels, kept while the side stays. A page
// canvas, not an offscreen one: chromium's software canvas takes milliseconds to give an offscreen
// canvas new pixels at every picture (4 ms at 560 pixels a side), while a kept page canvas takes
// the picture's pixels in a tenth of that.
let surface = null;
function makeSurface(side) {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext('2d');
  if (!context) return null;
  const image = new ImageData(side, side);
  // Pixels as signed words (see mark-raster.js).
  const words = new Int32Array(image.data.buffer, image.data.byteOffset, side * side);
  return { side, canvas, context, image, words, premultiplied: new Int32Array(side * side) };
}

// Moves the pixels `px` of a picture `side` pixels wide by (-dx, -dy); what comes in at the edges
// is left to be painted.
function shiftPixels(px, side, dx, dy) {
  const offset = dy * side + dx;
  if (offset > 0) px.copyWithin(0, offset);
  else px.copyWithin(-offset, 0, px.length + offset);
}

// The picture of the points around the player for this frame: {picture, cx, cy, half, size}, the
// map pixel (cx, cy) at `half` CSS pixels from its corner, `size` CSS pixels a side; or null.
export function poiPicture(view, { R, k, pos, ratio }) {
  const pois = view.pois;
  if (!Array.isArray(pois) || pois.length < POI_LAYER_MIN || typeof OffscreenCanvas !== 'function' || typeof ImageData !== 'function') return null;
  const look = `${k}|${ratio}|${view.poiSizePx}|${R}`;
  // The disc with the reach of an icon must lie inside the picture.
  const reach = R + poiIconWidth(view) / 2 + SPRITE_PAD;
  let old = kept && kept.look === look ? kept : null;
  let changed = [];
  if (old && !samePoints(old.pois, pois)) {
    changed = changedPoints(old.pois, pois);
    if (changed === null) old = null;
  }
  const covers = (p) => Math.abs(pos.px - p.cx) * k + reach <= p.half && Math.abs(pos.py - p.cy) * k + reach <= p.half;
  if (old && changed.length === 0) {
    old.pois = pois;
    if (covers(old)) return old;
  }
  // The centre on a whole device pixel: a picture drawn where it was made shows every point where
  // drawing it directly would.
  const half = Math.ceil((reach + SLACK * R) * ratio) / ratio;
  const side = Math.round(2 * half * ratio);
  const unit = k * ratio; // device pixels per map pixel
  let cx = pos.px;
  let cy = pos.py;
  let dx = 0;
  let dy = 0;
  if (old && old.side === side) {
    if (!covers(old)) {
      // Moved by whole device pixels, every point keeps its exact place on the pixel grid.
      dx = Math.round((pos.px - old.cx) * unit);
      dy = Math.round((pos.py - old.cy) * unit);
    }
    if (Math.abs(dx) < side && Math.abs(dy) < side) {
      cx = old.cx + dx / unit;
      cy = old.cy + dy / unit;
    } else {
      old = null;
    }
  } else {
    old = null;
  }
  // The copy of the last picture goes first: chromium copies the whole canvas at the next write
  // while a copy made from it lives (5 ms at 560 pixels a side).
  if (kept && kept.picture !== surface?.canvas) kept.picture?.close?.();
  if (kept) kept.picture = null;
  if (surface?.side !== side) surface = makeSurface(side);
  if (!surface) {
    kept = null;
    return null;
  }
  const { image, words, premultiplied, context: c2 } = surface;
  const at = (x, y) => [half + (x - cx) * k, half + (y - cy) * k];
  // Device pixel boxes [x0, y0, x1, y1] to paint: the edge the move uncovered and the places of
  // changed points' marks; `shown`, where only points changed, the boxes whose pixels the canvas
  // takes again: the marks' boxes and their labels'.
  const areas = [];
  let shown = null;
  const devicePixels = ([x0, y0, x1, y1]) => [Math.max(0, Math.floor(x0 * ratio)), Math.max(0, Math.floor(y0 * ratio)), Math.min(side, Math.ceil(x1 * ratio)), Math.min(side, Math.ceil(y1 * ratio))];
  const filled = (box) => box[0] < box[2] && box[1] < box[3];
  if (old) {
    if (dx !== 0 || dy !== 0) {
      shiftPixels(premultiplied, side, dx, dy);
      shiftPixels(words, side, dx, dy);
    } else {
      shown = [];
    }
    if (dx !== 0) areas.push(dx > 0 ? [side - dx, 0, side, side] : [0, 0, -dx, side]);
    if (dy !== 0) areas.push(dy > 0 ? [0, side - dy, side, side] : [0, 0, side, -dy]);
    // A point that left was painted where the moved picture now has it, at `at`, too.
    for (const poi of changed) {
      const { mark, whole } = pointBoxes(c2, view, poi, ...at(poi.px, poi.py));
      const box = devicePixels(mark);
      if (filled(box)) areas.push(box);
      const label = devicePixels(whole);
      if (shown && filled(label)) shown.push(label);
    }
  } else {
    areas.push([0, 0, side, side]);
  }
  // The marks are kept as pixels: each box is cleared and every mark that reaches into it stamped
  // again, cut to the box, so a later box that overlaps an earlier one paints the overlap again in
  // full. The labels, drawn as text over all marks, are few: all are drawn again over the pixels
  // the canvas takes, and only there.
  const marks = placeMarks(view, ratio, { cx, cy, k, half }, areas);
  for (const [x0, y0, x1, y1] of areas) stampMarks(premultiplied, side, x0, y0, x1, y1, marks);
  for (const [x0, y0, x1, y1] of areas) unpremultiply(premultiplied, words, side, x0, y0, x1, y1);
  c2.setTransform(1, 0, 0, 1, 0, 0);
  if (shown) {
    // Only points changed: the canvas takes their boxes, and the labels are drawn inside them.
    c2.save();
    c2.beginPath();
    for (const [x0, y0, x1, y1] of shown) {
      c2.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
      c2.rect(x0, y0, x1 - x0, y1 - y0);
    }
    c2.clip();
  } else {
    c2.putImageData(image, 0, 0);
  }
  c2.setTransform(ratio, 0, 0, ratio, 0, 0);
  // A label reaches without end: its point may lie far off the picture.
  const labels = [];
  for (const poi of orderOf(pois).labels) {
    const [x, y] = at(poi.px, poi.py);
    if (x >= -half && y >= -half && x <= 3 * half && y <= 3 * half) labels.push([poi.label, x, y]);
  }
  drawIconLabels(c2, labels, poiIconWidth(view));
  if (shown) c2.restore();
  kept = { pois, look, cx, cy, half, side, size: side / ratio, picture: surface.canvas };
  adoptCopy(kept, surface.canvas);
  return kept;
}

// WebKit draws a bitmap made by createImageBitmap many times faster than a canvas, so the frames
// draw such a copy of the picture once it is ready, unless the picture changed meanwhile.
function adoptCopy(picture, canvas) {
  if (typeof createImageBitmap !== 'function') return;
  createImageBitmap(canvas).then(
    (copy) => {
      if (kept === picture && picture.picture === canvas) picture.picture = copy;
      else copy.close?.();
    },
    () => {},
  );
}
