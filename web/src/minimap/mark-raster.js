// Marks (point icons and dots) stamped into a pixel buffer by script. A canvas call costs
// microseconds in both engines (a drawImage about 10 µs in chromium's software canvas), so a
// picture of thousands of points cost tens of milliseconds; copying a mark's pixels costs a few
// nanoseconds a pixel. Each look is painted once by the canvas itself per device ratio and
// quarter-pixel phase, so a stamped mark looks like one drawn in place, to an eighth of a device
// pixel.
import { SPRITE_PAD } from './sprites.js';

const PHASES = 4;
const MAX_STAMPS = 4096;
const stamps = new Map();

// Pixels are 32-bit words in the platform's order, little-endian on every machine the program
// runs on: 0xAABBGGRR. Marks are stamped into a buffer of premultiplied colours (blending is then
// a multiply and an add, two channels at a time) and handed to the canvas not premultiplied, as an
// ImageData holds them. Words are held as signed integers (Int32Array): the engines keep those in
// integer arithmetic, while to them an unsigned word of 2^31 and more (every opaque pixel) is a
// floating-point number, and blending took a third longer.
function paintStamp(look, ratio, qx, qy) {
  const size = Math.ceil(look.side * ratio) + 1;
  const canvas = new OffscreenCanvas(size, size);
  const c = canvas.getContext('2d', { willReadFrequently: true });
  c.translate(qx / PHASES, qy / PHASES);
  c.scale(ratio, ratio);
  c.translate(SPRITE_PAD, SPRITE_PAD);
  look.paint(c);
  const data = c.getImageData(0, 0, size, size).data;
  // Opaque pixels are copied, the others blended: their places, their premultiplied words and
  // how much of what lies under them shows through (255 - alpha).
  const solid = [];
  const solidWords = [];
  const soft = [];
  const softWords = [];
  const softKeep = [];
  const premultiplied = (v, a) => Math.round((v * a) / 255);
  // Where each row starts in the lists (pixels are listed row by row), for marks cut by a box.
  const solidRows = new Int32Array(size + 1);
  const softRows = new Int32Array(size + 1);
  for (let y = 0; y < size; y++) {
    solidRows[y] = solidWords.length;
    softRows[y] = softKeep.length;
    for (let x = 0; x < size; x++) {
      const o = (y * size + x) * 4;
      const a = data[o + 3];
      if (a === 0) continue;
      if (a === 255) {
        solid.push(x, y);
        solidWords.push(((a << 24) | (data[o + 2] << 16) | (data[o + 1] << 8) | data[o]) >>> 0);
      } else {
        soft.push(x, y);
        softWords.push(((a << 24) | (premultiplied(data[o + 2], a) << 16) | (premultiplied(data[o + 1], a) << 8) | premultiplied(data[o], a)) >>> 0);
        softKeep.push(255 - a);
      }
    }
  }
  solidRows[size] = solidWords.length;
  softRows[size] = softKeep.length;
  return {
    solidRows,
    softRows,
    size,
    solid: Int32Array.from(solid),
    solidWords: Int32Array.from(solidWords),
    soft: Int32Array.from(soft),
    softWords: Int32Array.from(softWords),
    softKeep: Int32Array.from(softKeep),
    width: -1,
    solidAt: null,
    softAt: null,
  };
}

// A stamp's pixels as offsets in a buffer `width` pixels wide, made again when the width changes.
function offsetsFor(stamp, width) {
  if (stamp.width === width) return;
  const at = (list) => {
    const out = new Int32Array(list.length / 2);
    for (let j = 0, n = 0; j < list.length; j += 2, n++) out[n] = list[j + 1] * width + list[j];
    return out;
  };
  stamp.solidAt = at(stamp.solid);
  stamp.softAt = at(stamp.soft);
  stamp.width = width;
}

// The stamp of `look` for phase q (qx + qy × PHASES) at a device ratio.
function stampOf(look, ratio, q) {
  const id = `${look.key}|${look.side}|${ratio}|${q}`;
  let stamp = stamps.get(id);
  if (!stamp) {
    if (stamps.size >= MAX_STAMPS) stamps.clear();
    stamp = paintStamp(look, ratio, q % PHASES, Math.floor(q / PHASES));
    stamps.set(id, stamp);
  }
  return stamp;
}

// Room for the marks of `count` points.
export const newMarks = (count) => ({ stamps: new Array(count), xs: new Int32Array(count), ys: new Int32Array(count), count: 0 });

// Adds to `marks` the marks of `look` for the points `xy` (x, y, x, y, ... in map pixels) whose
// padded corners stand at device pixel (x × unit + left, y × unit + top) of the picture, where they
// reach into one of `areas` ([x0, y0, x1, y1] boxes).
export function placeLook(marks, look, ratio, xy, unit, left, top, areas) {
  const phases = new Array(PHASES * PHASES).fill(null);
  const size = Math.ceil(look.side * ratio) + 1;
  const { stamps: list, xs, ys } = marks;
  let n = marks.count;
  for (let p = 0; p < xy.length; p += 2) {
    const x = xy[p] * unit + left;
    const y = xy[p + 1] * unit + top;
    let ix = Math.floor(x);
    let iy = Math.floor(y);
    let reaches = false;
    for (let a = 0; a < areas.length && !reaches; a++) {
      const area = areas[a];
      reaches = ix + size + 1 > area[0] && iy + size + 1 > area[1] && ix < area[2] && iy < area[3];
    }
    if (!reaches) continue;
    let qx = Math.round((x - ix) * PHASES);
    let qy = Math.round((y - iy) * PHASES);
    if (qx === PHASES) {
      ix++;
      qx = 0;
    }
    if (qy === PHASES) {
      iy++;
      qy = 0;
    }
    const q = qy * PHASES + qx;
    list[n] = phases[q] ??= stampOf(look, ratio, q);
    xs[n] = ix;
    ys[n] = iy;
    n++;
  }
  marks.count = n;
}

// Clears the box [left, right) × [top, bottom) of `px` (the picture's premultiplied pixels, `W`
// a row) and stamps the marks that reach into it, in order, each over those before, cut to the box.
export function stampMarks(px, W, left, top, right, bottom, marks) {
  if (left === 0 && right === W) px.fill(0, top * W, bottom * W);
  else for (let y = top; y < bottom; y++) px.fill(0, y * W + left, y * W + right);
  const { stamps: list, xs, ys, count } = marks;
  for (let m = 0; m < count; m++) {
    const stamp = list[m];
    const ox = xs[m];
    const oy = ys[m];
    const size = stamp.size;
    if (ox + size <= left || oy + size <= top || ox >= right || oy >= bottom) continue;
    const { solid, solidWords, soft, softWords, softKeep } = stamp;
    if (ox >= left && oy >= top && ox + size <= right && oy + size <= bottom) {
      offsetsFor(stamp, W);
      const base = oy * W + ox;
      const solidAt = stamp.solidAt;
      for (let j = 0; j < solidAt.length; j++) px[base + solidAt[j]] = solidWords[j];
      const softAt = stamp.softAt;
      for (let j = 0; j < softAt.length; j++) {
        const i = base + softAt[j];
        px[i] = over(softWords[j], softKeep[j], px[i]);
      }
      continue;
    }
    // Cut by the box: only its rows, and in them only its columns.
    const { solidRows, softRows } = stamp;
    const first = Math.max(0, top - oy);
    const last = Math.min(size, bottom - oy);
    for (let n = solidRows[first], end = solidRows[last]; n < end; n++) {
      const x = ox + solid[2 * n];
      if (x >= left && x < right) px[(oy + solid[2 * n + 1]) * W + x] = solidWords[n];
    }
    for (let n = softRows[first], end = softRows[last]; n < end; n++) {
      const x = ox + soft[2 * n];
      if (x >= left && x < right) {
        const i = (oy + soft[2 * n + 1]) * W + x;
        px[i] = over(softWords[n], softKeep[n], px[i]);
      }
    }
  }
}

// Source over, premultiplied: word + under × keep / 255, rounded, two channels at a time (each
// 16-bit lane holds one channel's product; x / 255 rounds as (x + 128 + ((x + 128) >> 8)) >> 8).
function over(word, keep, under) {
  if (under === 0) return word;
  // Math.imul and | 0 keep every step in 32-bit integers: a plain product of a lane pair and
  // `keep` passes 2^31 and would be done in floating point.
  let rb = (Math.imul(under & 0xff00ff, keep) + 0x800080) | 0;
  rb = (((rb + ((rb >>> 8) & 0xff00ff)) | 0) >>> 8) & 0xff00ff;
  let ag = (Math.imul((under >>> 8) & 0xff00ff, keep) + 0x800080) | 0;
  ag = ((ag + ((ag >>> 8) & 0xff00ff)) | 0) & 0xff00ff00;
  return (word + rb + ag) | 0;
}

// Copies the box [left, right) × [top, bottom) of the premultiplied pixels `px` into `out` (an
// ImageData's words) with the colours divided by alpha.
const UNPREMULTIPLY = Float64Array.from({ length: 256 }, (_, a) => (a === 0 ? 0 : 255 / a));
export function unpremultiply(px, out, W, left, top, right, bottom) {
  for (let y = top; y < bottom; y++) {
    for (let i = y * W + left, end = y * W + right; i < end; i++) {
      const p = px[i];
      const a = p >>> 24;
      if (a === 255 || a === 0) {
        out[i] = p;
        continue;
      }
      const f = UNPREMULTIPLY[a];
      const r = ((p & 255) * f + 0.5) | 0;
      const g = (((p >>> 8) & 255) * f + 0.5) | 0;
      const b = (((p >>> 16) & 255) * f + 0.5) | 0;
      out[i] = (a << 24) | (b << 16) | (g << 8) | r;
    }
  }
}
