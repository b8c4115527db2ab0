// Recolouring of a species' textures, as pure functions over RGBA images {width, height, data}:
// the pattern's key colours take the palette, the RAC map darkens, and the shared detail map
// adds fine skin relief to the normal map.
import { DEFAULT_PALETTE } from './modelTable.js';

export const PAINT_SCALE = 0.55;
export const RAC_STRENGTH = 0.85;
export const MAX_TEXTURE_SIDE = 2048;

// palette key, key colour, acceptance threshold (squared distance in 0..1 units)
export const KEY_COLOURS = [
  ['display', [255, 0, 0], 0.42],
  ['underbelly', [0, 255, 0], 0.42],
  ['flank', [0, 1, 245], 0.42],
  ['body', [0, 255, 241], 0.42],
  ['markings', [255, 0, 255], 0.6],
  ['detail', [255, 255, 0], 0.42],
];

function rgbOf(hex) {
  const h = /^#[0-9a-f]{6}$/i.test(hex ?? '') ? hex : '#000000';
  return [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
}

// Index of the pixel of `img` that stands at (x, y) of a width x height image, wrapping.
function sampleIndex(img, x, y, width, height, scale = 1) {
  // Multiplying first keeps the product exact, so same-sized maps read the same pixel.
  const sx = Math.floor((x * img.width * scale) / width) % img.width;
  const sy = Math.floor((y * img.height * scale) / height) % img.height;
  return (sy * img.width + sx) * 4;
}

export function paintColourMap(pattern, palette = DEFAULT_PALETTE, mask = null, rac = null) {
  const { width, height } = pattern;
  const src = pattern.data;
  const out = new Uint8ClampedArray(width * height * 4);
  // Flat arrays keep the per-pixel loop free of allocations and property lookups.
  const n = KEY_COLOURS.length;
  const keyRgb = new Float64Array(n * 3);
  const paint = new Float64Array(n * 3);
  const threshold = new Float64Array(n);
  KEY_COLOURS.forEach(([key, rgb, t], k) => {
    const p = rgbOf(palette[key] ?? DEFAULT_PALETTE[key]);
    for (let c = 0; c < 3; c++) {
      keyRgb[k * 3 + c] = rgb[c] / 255;
      paint[k * 3 + c] = (p[c] / 255) * PAINT_SCALE;
    }
    threshold[k] = t;
  });
  const parts = ['teeth', 'mouth', 'claws'].map((k) => rgbOf(palette[k] ?? DEFAULT_PALETTE[k]).map((c) => c / 255));
  const racData = rac?.data;
  const sameRac = rac && rac.width === width && rac.height === height;
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 4) {
      let r = src[i] / 255;
      let g = src[i + 1] / 255;
      let b = src[i + 2] / 255;
      let best = 0;
      let bestD = Infinity;
      for (let k = 0; k < n; k++) {
        const dr = r - keyRgb[k * 3];
        const dg = g - keyRgb[k * 3 + 1];
        const db = b - keyRgb[k * 3 + 2];
        const d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
      if (bestD <= threshold[best]) {
        r = paint[best * 3];
        g = paint[best * 3 + 1];
        b = paint[best * 3 + 2];
      }
      if (mask) {
        const m = sampleIndex(mask, x, y, width, height);
        const t = [mask.data[m] / 255, mask.data[m + 1] / 255, mask.data[m + 2] / 255];
        for (let p = 0; p < 3; p++) {
          if (t[p] > 0) {
            r += (parts[p][0] - r) * t[p];
            g += (parts[p][1] - g) * t[p];
            b += (parts[p][2] - b) * t[p];
          }
        }
      }
      if (racData) {
        const q = sameRac ? i : sampleIndex(rac, x, y, width, height);
        const f = 1 - RAC_STRENGTH * (1 - (racData[q + 1] / 255) * (racData[q + 2] / 255));
        r *= f;
        g *= f;
        b *= f;
      }
      out[i] = Math.round(r * 255);
      out[i + 1] = Math.round(g * 255);
      out[i + 2] = Math.round(b * 255);
      out[i + 3] = 255;
    }
  }
  return { width, height, data: out };
}

export function detailNormalMap(normal, detail, scale = 12) {
  if (!normal) return null;
  if (!detail) return normal;
  const { width, height } = normal;
  const src = normal.data;
  const out = new Uint8ClampedArray(src.length);
  const s = scale ?? 12;
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 4) {
      const d = sampleIndex(detail, x, y, width, height, s);
      let nx = (src[i] / 255) * 2 - 1 + ((detail.data[d] / 255) * 2 - 1);
      let ny = (src[i + 1] / 255) * 2 - 1 + ((detail.data[d + 1] / 255) * 2 - 1);
      let nz = Math.max((src[i + 2] / 255) * 2 - 1, 0.01);
      const len = Math.hypot(nx, ny, nz) || 1;
      out[i] = ((nx / len + 1) / 2) * 255;
      out[i + 1] = ((ny / len + 1) / 2) * 255;
      out[i + 2] = ((nz / len + 1) / 2) * 255;
      out[i + 3] = src[i + 3];
    }
  }
  return { width, height, data: out };
}
