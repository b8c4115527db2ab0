// The minimap's kept picture of many points against one painted whole, pixel by pixel, on real
// canvases in Debian's chromium: moved along with the player, painted again around points that
// changed, and kept for a new list of the same points. At device ratios 1, 2 and 1.5, north-up
// and heading-up. The marks stamped into the picture are checked against the same marks drawn in
// place as paths by the canvas. Heading-up frames drawn again from turned pixels kept before are
// checked against the same frames turning the pictures, and frames copying a long trail's kept
// pixels against frames stroking it. Exits non-zero on a difference.
// Usage: node test/minimap-pictures.mjs
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveModulePage } from './module-page-server.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>window.addEventListener('error', (e) => { window.__error ??= String(e.error ?? e.message); });</script>
<script type="module">
import { drawFrame } from '/src/minimap/render.js';
import { poiIconWidth, poiPicture } from '/src/minimap/poi-layer.js';
import { SPRITE_PAD, dotLook, iconLook, iconShape } from '/src/minimap/sprites.js';
import { createView } from '/src/minimap/page.js';
const P = { px: 1000, py: 800, xCm: 0, yCm: 0 };
let seed = 11;
const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
// Points within 1.6 disc radii of the player (600 m at 0.7 px/m), icons and dots of two colours.
const near = () => { const r = 960 * Math.sqrt(rnd()); const a = rnd() * 6.283; return { xCm: 0, yCm: 0, px: P.px + r * 0.7 * Math.cos(a), py: P.py + r * 0.7 * Math.sin(a) }; };
const keys = ['water', 'food', 'saltlick', 'migration', 'chaos', 'gastrolith', 'sanctuary', 'mudwallow'];
const list = Array.from({ length: 3000 }, (_, i) => ({ ...near(), color: ['#4aa8d8', '#e8a33d'][i % 2], layerKey: keys[i % keys.length] }));
const other = Array.from({ length: 400 }, () => ({ ...near(), color: '#000000', layerKey: 'water' }));
// Labelled portals at the list's end, as the chaos feed adds them.
const portals = (n, shift) => Array.from({ length: n }, (_, i) => ({ px: P.px + 30 * Math.cos(i) + shift, py: P.py + 30 * Math.sin(i), xCm: 0, yCm: 0, color: '#b388ff', layerKey: 'chaos', label: 'Portal ' + i }));
// How many colour channels differ and by how much at most. Points copied from an older picture
// stand where the arithmetic of its centre put them, which may differ from a fresh picture's in the
// last bits; the image filter then rounds a few channels some steps apart. A point missed or
// misplaced changes a whole patch, most of it by far more.
const differences = (a, b) => {
  let count = 0;
  let max = 0;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    if (d > 0) count++;
    if (d > max) max = d;
  }
  return { count, max, share: count / a.length };
};
const ROUNDING = { max: 16, share: 1e-3 };
// Pixels kept (a picture turned, a trail stroked) and copied against the same drawn in place: the
// same colours, each rounded to a whole step once more (and a translucent basemap blended in a second step), so
// colours weighted by their alpha differ by a few steps at most. A picture turned otherwise,
// misplaced by a pixel or drawn twice differs by far more.
const TURNED = { max: 4 };
// A trail stroked on a canvas of its own and copied under the disc's clip: where the clip's edge
// cuts the trail the two coverages are rounded apart, and a turned line's antialiasing lands a few
// steps off at a few pixels. A trail missed, moved or stale differs along its whole length.
const KEPT_TRAIL = { max: 8, share: 1e-4 };
const premultipliedDifference = (a, b) => {
  let max = 0;
  let count = 0;
  for (let i = 0; i < a.length; i += 4) {
    for (let q = 0; q < 4; q++) {
      const d = q === 3 ? Math.abs(a[i + 3] - b[i + 3]) : Math.abs((a[i + q] * a[i + 3] - b[i + q] * b[i + 3]) / 255);
      if (d > 0.5) count++;
      if (d > max) max = d;
    }
  }
  return { count, max: Math.round(max * 10) / 10, share: count / a.length };
};
// A stamped mark is its look painted by the canvas at the nearest quarter of a device pixel: its
// edges differ a little from the mark drawn in place, its body not at all. A wrong colour, a mark
// missed or misplaced, or a wrong blend differs by far more, over whole marks.
const IN_PLACE = { mean: 5, step: 64, share: 2e-3 };
const farOff = (a, b) => {
  let sum = 0;
  let far = 0;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    sum += d;
    if (d > IN_PLACE.step) far++;
  }
  return { mean: sum / a.length, share: far / a.length };
};
// The points' marks drawn one by one as paths, in the picture's drawing order (dots by colour, then
// icons by layer and colour, groups in the order of their first point).
const drawnInPlace = (v, layer, ratio) => {
  const side = layer.picture.width;
  const ctx = document.createElement('canvas').getContext('2d');
  ctx.canvas.width = side;
  ctx.canvas.height = side;
  ctx.scale(ratio, ratio);
  const k = 115 / 420;
  const dots = new Map();
  const icons = new Map();
  for (const p of v.pois) {
    const groups = iconShape(p.layerKey) ? icons : dots;
    const key = iconShape(p.layerKey) ? p.layerKey + '|' + p.color : p.color;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(p);
  }
  const draw = (look, points) => {
    for (const p of points) {
      ctx.save();
      ctx.translate(layer.half + (p.px - layer.cx) * k - look.side / 2 + SPRITE_PAD, layer.half + (p.py - layer.cy) * k - look.side / 2 + SPRITE_PAD);
      look.paint(ctx);
      ctx.restore();
    }
  };
  for (const [color, points] of dots) draw(dotLook({ color, r: v.poiSizePx, stroke: 'rgba(0, 0, 0, 0.59)', width: 1, fillAlpha: 1 }), points);
  for (const points of icons.values()) draw(iconLook({ shape: iconShape(points[0].layerKey), layerKey: points[0].layerKey, color: points[0].color }, poiIconWidth(v)), points);
  return ctx.getImageData(0, 0, side, side).data;
};
// A basemap with detail at every pixel, so a picture turned or placed otherwise shows.
const ground = await (async () => {
  const art = new OffscreenCanvas(2000, 1600);
  const a = art.getContext('2d');
  for (let i = 0; i < 4000; i++) {
    a.fillStyle = 'hsl(' + Math.floor(rnd() * 360) + ', 60%, ' + Math.floor(20 + rnd() * 50) + '%)';
    a.fillRect(rnd() * 2000, rnd() * 1600, 3 + rnd() * 30, 3 + rnd() * 30);
  }
  return createImageBitmap(art);
})();
const results = [];
for (const ratio of [1, 2, 1.5]) {
  for (const mode of ['north', 'heading']) {
    // No basemap: only the points' picture is compared.
    const view = (pois, pos = P) => ({ ...createView(), position: { ...pos, headingDeg: 30, compassKey: null }, basemap: null, pxPerM: 0.7, sizePx: 260, radiusM: 600, headingLabel: 'NE 30°', dpr: ratio, rotationMode: mode, pois });
    const frame = (v) => { const ctx = document.createElement('canvas').getContext('2d'); drawFrame(ctx, v, 0); return ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data; };
    // A frame drawn, then its context left clipped to the disc and turned as the map is, for
    // drawing over it by hand in the frame's own units (the disc's centre at 130, 420 m to its edge).
    const c = 130;
    const k = 115 / 420;
    const underDisc = (v) => {
      const ctx = document.createElement('canvas').getContext('2d');
      drawFrame(ctx, v, 0);
      ctx.save();
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.beginPath();
      ctx.arc(c, c, 115, 0, Math.PI * 2);
      ctx.clip();
      if (v.rotationMode === 'heading') {
        ctx.translate(c, c);
        ctx.rotate((-30 * Math.PI) / 180);
        ctx.translate(-c, -c);
      }
      return ctx;
    };
    const at = (pos) => ({ R: 115, k: 115 / 420, pos, ratio });
    const P2 = { ...P, px: P.px + 53.37, py: P.py - 71.91 };
    const name = ratio + ' ' + mode + '-up';

    // The picture itself, its edges beyond the disc included.
    const picture = (v, pos) => {
      frame(v);
      const { picture: bitmap } = poiPicture(v, at(pos));
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.canvas.width = bitmap.width;
      ctx.canvas.height = bitmap.height;
      ctx.drawImage(bitmap, 0, 0);
      return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    };

    frame(view(other));
    frame(view(list.slice(), P));
    for (let s = 1; s <= 10; s++) frame(view(list.slice(), { ...P, px: P.px + 5.337 * s, py: P.py - 7.191 * s }));
    const moved = picture(view(list.slice(), P2), P2);
    const centre = poiPicture(view(list.slice(), P2), at(P2));
    const C = { ...P, px: centre.cx, py: centre.cy };
    frame(view(other));
    const whole = picture(view(list.slice(), C), C);
    results.push({ name: name + ': moved with the player', differ: differences(moved, whole) });

    const withPortals = (n, shift) => [...list, ...portals(n, shift)];
    frame(view(other));
    const wholeEdited = picture(view(withPortals(5, 7), P2), P2);
    frame(view(other));
    frame(view(withPortals(3, 0), P2));
    frame(view(withPortals(6, 0), P2));
    const edited = picture(view(withPortals(5, 7), P2), P2);
    results.push({ name: name + ': painted again around changed points', differ: differences(edited, wholeEdited) });

    if (mode === 'north') {
      frame(view(other));
      const stamped = picture(view(list.slice(), P2), P2);
      const differ = farOff(stamped, drawnInPlace(view(list, P2), poiPicture(view(list.slice(), P2), at(P2)), ratio));
      results.push({ name: name + ': stamped marks against marks drawn in place', differ: { count: 0, max: 0, share: 0 }, inPlace: differ, ok: differ.mean <= IN_PLACE.mean && differ.share <= IN_PLACE.share });
    }

    // A trail that leaves the disc and comes back, drawn by the frame (which leaves out what stays
    // off the disc) against the whole trail stroked over the same frame without it. Compared on
    // the disc away from the player, the pill and the disc's edge, where nothing else is drawn.
    {
      const walk = [];
      for (let i = 0; i <= 60; i++) walk.push([P.px - 60 + i * 2, P.py - 50 + 12 * Math.sin(i / 5)]);
      for (let i = 1; i <= 30; i++) walk.push([P.px + 60 + i * 40, P.py - 50 - i * 25]);
      for (let i = 29; i >= 0; i--) walk.push([P.px + 60 + i * 40 + 15, P.py + 55 + i * 22]);
      for (let i = 0; i <= 60; i++) walk.push([P.px + 60 - i * 2, P.py + 55 - 10 * Math.cos(i / 4)]);
      // Along the inside of the disc's edge, out and back in.
      for (let i = 0; i <= 90; i++) walk.push([P.px + 365 * Math.cos(i / 30 + 2), P.py + 365 * Math.sin(i / 30 + 2)]);
      walk.push([P.px - 2000, P.py + 300], [P.px - 380, P.py - 40]);
      const plain = { ...view([], P), showWaypoints: false, opacity: 1 };
      const withTrail = frame({ ...plain, trailPx: [walk] });
      const ctx = underDisc(plain);
      ctx.strokeStyle = plain.trailColor;
      ctx.lineWidth = 2;
      ctx.lineJoin = 'round';
      ctx.beginPath();
      walk.forEach(([x, y], i) => (i === 0 ? ctx.moveTo : ctx.lineTo).call(ctx, c + (x - P.px) * k, c + (y - P.py) * k));
      ctx.stroke();
      ctx.restore();
      const whole = ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
      const W = ctx.canvas.width;
      const keep = (i) => {
        const x = (i >> 2) % W / ratio - c;
        const y = Math.floor((i >> 2) / W) / ratio - c;
        const d = Math.hypot(x, y);
        return d > 30 && d < 110 && !(y > 0.4 * 115 && y < 0.52 * 115 + 28);
      };
      const masked = (a) => a.map((v, i) => (keep(i) ? v : 0));
      results.push({ name: name + ': a trail leaving the disc against the whole trail', differ: differences(masked(withTrail), masked(whole)) });

      // A long trail drawn again unchanged is copied from the pixels kept of it: against the
      // same frame stroking it; and a new trail is not taken from them.
      const long = [...walk];
      for (let i = 0; i <= 600; i++) long.push([P.px - 300 + i, P.py + 40 * Math.sin(i / 9) + (i % 2)]);
      const longView = { ...plain, trailPx: [long] };
      frame(plain);
      const stroked = frame(longView);
      [frame(longView), frame(longView)].forEach((pixels, i) => {
        const differ = premultipliedDifference(pixels, stroked);
        results.push({ name: name + ': ' + ['long trail kept', 'long trail copied'][i] + ' against it stroked', differ, ok: differ.max <= KEPT_TRAIL.max && differ.share <= KEPT_TRAIL.share });
      });
      const longer = { ...plain, trailPx: [[...long, [P.px + 50, P.py + 120]]] };
      const after = frame(longer);
      frame(plain);
      const differ = premultipliedDifference(after, frame(longer));
      results.push({ name: name + ': a new trail after a kept one against it stroked', differ, ok: differ.max <= KEPT_TRAIL.max && differ.share <= KEPT_TRAIL.share });
    }

    // A frame drawn again with nothing changed, where the map turns, copies the basemap and the
    // points as they were turned before: against the same frame drawn turning them.
    if (mode === 'heading') {
      const v = { ...view(list.slice(), P2), basemap: ground, miniScale: 1, opacity: 0.85 };
      frame(view(other));
      const turning = frame(v);
      const again = [frame(v), frame(v)];
      again.forEach((pixels, i) => {
        const differ = premultipliedDifference(pixels, turning);
        results.push({ name: name + ': ' + ['turned pictures made', 'turned pictures kept'][i] + ' against them drawn turned', differ, ok: differ.max <= TURNED.max });
      });
      // Points that change where the player stands (the points' picture painted again in place)
      // are not taken from the turned pixels kept before.
      const edited = { ...v, pois: [...list, ...portals(5, 7)] };
      const after = frame(edited);
      frame(view(other));
      const differ = premultipliedDifference(after, frame(edited));
      results.push({ name: name + ': changed points after kept turned pictures against them drawn turned', differ, ok: differ.max <= TURNED.max });
    }

    // Creatures' dots in a turned frame, copied unturned to their turned places, against the dots
    // drawn turned as paths.
    if (mode === 'heading') {
      const creatures = Array.from({ length: 300 }, () => ({ ...near(), id: 'a', color: '#e05a50' }));
      const plain = { ...view([], P), showWaypoints: false, opacity: 1 };
      const withDots = frame({ ...plain, aiCreatures: creatures });
      const ctx = underDisc(plain);
      const look = dotLook({ color: '#e05a50', r: Math.max(3, plain.poiSizePx), stroke: 'rgba(11, 29, 51, 0.9)', width: 1, fillAlpha: 0.9 });
      for (const p of creatures) {
        ctx.save();
        ctx.translate(c + (p.px - P.px) * k - look.side / 2 + SPRITE_PAD, c + (p.py - P.py) * k - look.side / 2 + SPRITE_PAD);
        look.paint(ctx);
        ctx.restore();
      }
      ctx.restore();
      const differ = farOff(withDots, ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data);
      results.push({ name: name + ': creatures copied unturned against them drawn turned', differ: { count: 0, max: 0, share: 0 }, inPlace: differ, ok: differ.mean <= IN_PLACE.mean && differ.share <= IN_PLACE.share });
    }

    const kept = poiPicture(view(list, P2), at(P2));
    const again = poiPicture(view(list.map((p) => ({ ...p })), P2), at(P2));
    results.push({ name: name + ': kept for the same points in a new list', differ: kept === again ? { count: 0, max: 0, share: 0 } : { count: 1, max: 255, share: 1 } });
  }
}
window.__result = results.map((r) => ({ ...r, ok: r.ok ?? (r.differ.max <= ROUNDING.max && r.differ.share <= ROUNDING.share) }));
</script></body></html>`;

const IN_PLACE = { step: 64 };
const served = await serveModulePage(web, PAGE);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
let failures = 0;
try {
  const page = await browser.newPage();
  await page.goto(`${served.origin}/`, { waitUntil: 'commit' });
  const answer = await page.waitForFunction(() => window.__result ?? (window.__error && { error: window.__error }), null, { timeout: 120_000 }).then((h) => h.jsonValue());
  if (answer.error) throw new Error(`the check page failed: ${answer.error}`);
  for (const { name, differ, inPlace, ok } of answer) {
    if (!ok) failures++;
    let note = differ.count === 0 ? '' : ` (${differ.count} colour channels differ from a picture painted whole, by ${differ.max} steps at most)`;
    if (inPlace) note = ` (${inPlace.mean.toFixed(2)} steps apart on average, ${(inPlace.share * 100).toFixed(3)} % of the channels by more than ${IN_PLACE.step})`;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${note}`);
  }
} finally {
  await browser.close();
  await served.close();
}
console.log(`minimap pictures: ${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
