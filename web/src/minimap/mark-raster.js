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
  // Opaque pixels are copied; the others are blended: x, y, word and, for blending, the colour
  // times its alpha and the alpha.
  const solid = [];
  const soft = [];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const o = (y * size + x) * 4;
      const a = data[o + 3];
      if (a === 0) continue;
      const word = (a << 24) | (data[o + 2] << 16) | (data[o + 1] << 8) | data[o];
      if (a === 255) solid.push(x, y, word);
      else soft.push(x, y, word, data[o] * a * 255, data[o + 1] * a * 255, data[o + 2] * a * 255, a);
    }
  }
  return { size, solid: Int32Array.from(solid), soft: Int32Array.from(soft) };
}

// A function that adds the mark of `look` with its padded corner at device pixel (x, y) of the
// picture to `marks`, unless it lies wholly outside [0, limit) on either axis.
export function markPlacer(look, ratio, limit) {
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
    if (ix + stamp.size <= 0 || iy + stamp.size <= 0 || ix >= limit || iy >= limit) return;
    marks.stamps.push(stamp);
    marks.xs.push(ix);
    marks.ys.push(iy);
  };
}

export const newMarks = () => ({ stamps: [], xs: [], ys: [] });

// Stamps the marks in order, each over those before, into `image`, an ImageData holding the
// picture's device pixels from (left, top).
export function stampMarks(image, left, top, marks) {
  const W = image.width;
  const H = image.height;
  const px = new Uint32Array(image.data.buffer, image.data.byteOffset, W * H);
  const { stamps: list, xs, ys } = marks;
  for (let m = 0; m < list.length; m++) {
    const stamp = list[m];
    const ox = xs[m] - left;
    const oy = ys[m] - top;
    const size = stamp.size;
    if (ox + size <= 0 || oy + size <= 0 || ox >= W || oy >= H) continue;
    const inside = ox >= 0 && oy >= 0 && ox + size <= W && oy + size <= H;
    const base = oy * W + ox;
    const solid = stamp.solid;
    for (let j = 0; j < solid.length; j += 3) {
      const x = solid[j];
      const y = solid[j + 1];
      if (!inside && (ox + x < 0 || oy + y < 0 || ox + x >= W || oy + y >= H)) continue;
      px[base + y * W + x] = solid[j + 2];
    }
    const soft = stamp.soft;
    for (let j = 0; j < soft.length; j += 7) {
      const x = soft[j];
      const y = soft[j + 1];
      if (!inside && (ox + x < 0 || oy + y < 0 || ox + x >= W || oy + y >= H)) continue;
      const i = base + y * W + x;
      const d = px[i];
      const da = d >>> 24;
      if (da === 0) {
        px[i] = soft[j + 2];
        continue;
      }
      // Source over with colours not premultiplied: alpha sa/255 over da/255, in 255ths of 255ths.
      const sa = soft[j + 6];
      const f = da * (255 - sa);
      const oa = sa * 255 + f;
      const r = (soft[j + 3] + (d & 255) * f) / oa;
      const g = (soft[j + 4] + ((d >>> 8) & 255) * f) / oa;
      const b = (soft[j + 5] + ((d >>> 16) & 255) * f) / oa;
      px[i] = (((oa / 255 + 0.5) | 0) << 24) | (((b + 0.5) | 0) << 16) | (((g + 0.5) | 0) << 8) | ((r + 0.5) | 0);
    }
  }
}
