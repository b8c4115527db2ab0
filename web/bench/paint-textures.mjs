// Painting a 2048-pixel pattern with a RAC map against copying the same pixels, in one run.
// Prints the times and their ratio; it never fails. Usage: node bench/paint-textures.mjs
import { paintColourMap } from '../src/lib/viewer/painting.js';
import { DEFAULT_PALETTE } from '../src/lib/viewer/modelTable.js';

const SIDE = 2048;
const KEYS = [[255, 0, 0], [0, 255, 0], [0, 1, 245], [0, 255, 241], [255, 0, 255], [255, 255, 0], [128, 120, 110]];
function image(fill) {
  const data = new Uint8ClampedArray(SIDE * SIDE * 4);
  for (let i = 0, p = 0; p < SIDE * SIDE; p++, i += 4) data.set(fill(p), i);
  return { width: SIDE, height: SIDE, data };
}
const pattern = image((p) => [...KEYS[(p >> 5) % KEYS.length], 255]);
const rac = image((p) => [0, 180 + (p % 70), 200 + (p % 50), 255]);

function time(label, fn, runs = 5) {
  fn(); // warm-up
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    samples.push(performance.now() - t);
  }
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(runs / 2)];
  console.log(`${label}: ${median.toFixed(1)} ms (median of ${runs})`);
  return median;
}

const copy = time('copy of the pixels (baseline)', () => {
  const out = new Uint8ClampedArray(pattern.data.length);
  for (let i = 0; i < out.length; i++) out[i] = pattern.data[i];
  return out;
});
const paint = time('paintColourMap with RAC', () => paintColourMap(pattern, DEFAULT_PALETTE, null, rac));
console.log(`ratio paint / copy: ${(paint / copy).toFixed(1)}x`);
