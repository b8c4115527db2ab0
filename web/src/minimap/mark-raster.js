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

// Pixel words are read and written as 32-bit words in the platform's order, little-endian on
// every machine the program runs on: 0xAABBGGRR, colours not premultiplied (as in ImageData).
function paintStamp(look, ratio, qx, qy) {
  const size = Math.ceil(look.side * ratio) + 1;
  const canvas = new OffscreenCanvas(size, size);
  const c = canvas.getContext('2d', { willReadFrequently: true });
  c.translate(qx / PHASES, qy / PHASES);
  c.scale(ratio, ratio);
  c.translate(SPRITE_PAD, SPRITE_PAD);
  look.paint(c);
  const data = c.getImageData(0, 0, size, size).data;
  // Opaque pixels are copied, the others blended: their places, words and, for blending, the
  // colour times its alpha and the alpha.
  const solid = [];
  const soft = [];
  const softBlend = [];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const o = (y * size + x) * 4;
      const a = data[o + 3];
      if (a === 0) continue;
      const word = (a << 24) | (data[o + 2] << 16) | (data[o + 1] << 8) | data[o];
      if (a === 255) solid.push(x, y, word);
      else {
        soft.push(x, y, word);
        softBlend.push(data[o] * a, data[o + 1] * a, data[o + 2] * a, a);
      }
    }
  }
  return { size, solid: Int32Array.from(solid), soft: Int32Array.from(soft), softBlend: Int32Array.from(softBlend), width: -1, solidAt: null, softAt: null };
}

// A stamp's pixels as offsets in a buffer `width` pixels wide, made again when the width changes.
function offsetsFor(stamp, width) {
  if (stamp.width === width) return;
  const at = (list) => {
    const out = new Int32Array(list.length / 3);
    for (let j = 0, n = 0; j < list.length; j += 3, n++) out[n] = list[j + 1] * width + list[j];
    return out;
  };
  stamp.solidAt = at(stamp.solid);
  stamp.softAt = at(stamp.soft);
  stamp.width = width;
}

// A function that adds the mark of `look` with its padded corner at device pixel (x, y) of the
// picture to `marks` where it reaches into one of `areas` ([x0, y0, x1, y1] boxes).
export function markPlacer(look, ratio, areas) {
  const phases = new Array(PHASES * PHASES);
  return (marks, x, y) => {
    let ix = Math.floor(x);
    let iy = Math.floor(y);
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
    let stamp = phases[q];
    if (!stamp) {
      const id = `${look.key}|${look.side}|${ratio}|${q}`;
      stamp = stamps.get(id);
      if (!stamp) {
        if (stamps.size >= MAX_STAMPS) stamps.clear();
        stamp = paintStamp(look, ratio, qx, qy);
        stamps.set(id, stamp);
      }
      phases[q] = stamp;
    }
    const size = stamp.size;
    let reaches = false;
    for (let a = 0; a < areas.length && !reaches; a++) {
      const area = areas[a];
      reaches = ix + size > area[0] && iy + size > area[1] && ix < area[2] && iy < area[3];
    }
    if (!reaches) return;
    marks.stamps.push(stamp);
    marks.xs.push(ix);
    marks.ys.push(iy);
  };
}

export const newMarks = () => ({ stamps: [], xs: [], ys: [] });

// Clears the box [left, right) × [top, bottom) of `image` (the picture's device pixels) and stamps
// the marks that reach into it, in order, each over those before, cut to the box.
export function stampMarks(image, left, top, right, bottom, marks) {
  const W = image.width;
  const px = new Uint32Array(image.data.buffer, image.data.byteOffset, W * image.height);
  if (left === 0 && right === W) px.fill(0, top * W, bottom * W);
  else for (let y = top; y < bottom; y++) px.fill(0, y * W + left, y * W + right);
  const { stamps: list, xs, ys } = marks;
  for (let m = 0; m < list.length; m++) {
    const stamp = list[m];
    const ox = xs[m];
    const oy = ys[m];
    const size = stamp.size;
    if (ox + size <= left || oy + size <= top || ox >= right || oy >= bottom) continue;
    const base = oy * W + ox;
    const { solid, soft, softBlend } = stamp;
    if (ox >= left && oy >= top && ox + size <= right && oy + size <= bottom) {
      offsetsFor(stamp, W);
      const solidAt = stamp.solidAt;
      for (let j = 0, n = 2; j < solidAt.length; j++, n += 3) px[base + solidAt[j]] = solid[n];
      const softAt = stamp.softAt;
      for (let j = 0; j < softAt.length; j++) blend(px, base + softAt[j], soft[3 * j + 2], softBlend, 4 * j);
      continue;
    }
    for (let j = 0; j < solid.length; j += 3) {
      const x = ox + solid[j];
      const y = oy + solid[j + 1];
      if (x >= left && x < right && y >= top && y < bottom) px[y * W + x] = solid[j + 2];
    }
    for (let j = 0, n = 0; j < soft.length; j += 3, n += 4) {
      const x = ox + soft[j];
      const y = oy + soft[j + 1];
      if (x >= left && x < right && y >= top && y < bottom) blend(px, y * W + x, soft[j + 2], softBlend, n);
    }
  }
}

// Source over, colours not premultiplied: the pixel's word `word` with alpha sa over pixel i.
function blend(px, i, word, softBlend, n) {
  const d = px[i];
  const da = d >>> 24;
  if (da === 0) {
    px[i] = word;
    return;
  }
  const sa = softBlend[n + 3];
  const keep = 255 - sa;
  let r;
  let g;
  let b;
  let a;
  if (da === 255) {
    r = (softBlend[n] + (d & 255) * keep) / 255;
    g = (softBlend[n + 1] + ((d >>> 8) & 255) * keep) / 255;
    b = (softBlend[n + 2] + ((d >>> 16) & 255) * keep) / 255;
    a = 255;
  } else {
    // In 255ths of 255ths: the result's alpha times 255 and the colours weighted by alpha.
    const f = da * keep;
    const oa = sa * 255 + f;
    r = (softBlend[n] * 255 + (d & 255) * f) / oa;
    g = (softBlend[n + 1] * 255 + ((d >>> 8) & 255) * f) / oa;
    b = (softBlend[n + 2] * 255 + ((d >>> 16) & 255) * f) / oa;
    a = oa / 255;
  }
  px[i] = (((a + 0.5) | 0) << 24) | (((b + 0.5) | 0) << 16) | (((g + 0.5) | 0) << 8) | ((r + 0.5) | 0);
}
