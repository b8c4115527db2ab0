// Small pictures of the map's marks (point icons and dots), made once per look and device ratio
// and copied wherever a mark stands; where the engine has no offscreen canvas the marks are drawn
// as paths.
import { EVEN_ODD_SHAPES, ICON_SHAPES } from '../lib/prime.js';
import { bitmapOf } from './bitmaps.js';

const shapes = new Map();
export function iconShape(key) {
  if (!shapes.has(key)) shapes.set(key, ICON_SHAPES[key] ? new Path2D(ICON_SHAPES[key]) : null);
  return shapes.get(key);
}

// Icons and dots are drawn from small pictures made once per look and device ratio: thousands of
// antialiased outlines per frame cost far more than copying pixels.
export const SPRITE_PAD = 2;
const sprites = new Map();
const MAX_SPRITES = 256;

// A picture `side` CSS pixels square painted by `paint` (origin at the padded corner), or null
// where the engine has no offscreen canvas.
function sprite(key, side, ratio, paint) {
  if (typeof OffscreenCanvas !== 'function') return null;
  const id = `${key}|${side}|${ratio}`;
  let picture = sprites.get(id);
  if (picture) return picture;
  const px = Math.ceil(side * ratio);
  const canvas = new OffscreenCanvas(px, px);
  const c = canvas.getContext('2d');
  if (!c) return null;
  c.scale(ratio, ratio);
  c.translate(SPRITE_PAD, SPRITE_PAD);
  paint(c);
  // A bitmap is copied cheaply; a canvas would be snapshotted at every copy.
  picture = bitmapOf(canvas, (made, copy) => {
    if (sprites.get(id) !== made) return false;
    sprites.set(id, copy);
    made.close?.();
    return true;
  });
  if (sprites.size >= MAX_SPRITES) sprites.clear();
  sprites.set(id, picture);
  return picture;
}

// The looks of the marks: a key, the side of the padded square in CSS pixels and how to paint
// the mark from its padded corner. Icons and dots go both into small pictures and into
// the pixel stamps of mark-raster.js.
export function iconLook(group, w) {
  return { key: `icon|${group.layerKey}|${group.color}|${w}`, side: w + 2 * SPRITE_PAD, paint: (c) => paintIcon(c, group, w) };
}

export function dotLook(dot) {
  return { key: `dot|${dot.color}|${dot.r}|${dot.stroke}|${dot.width}|${dot.fillAlpha}`, side: 2 * dot.r + 2 * SPRITE_PAD, paint: (c) => paintDot(c, dot, dot.r, dot.r) };
}

function iconSprite(group, w, ratio) {
  const look = iconLook(group, w);
  return sprite(look.key, look.side, ratio, look.paint);
}

function paintDot(c, dot, cx, cy) {
  c.beginPath();
  c.arc(cx, cy, dot.r, 0, Math.PI * 2);
  c.globalAlpha = dot.fillAlpha;
  c.fillStyle = dot.color;
  c.fill();
  c.globalAlpha = 1;
  c.strokeStyle = dot.stroke;
  c.lineWidth = dot.width;
  c.stroke();
}

// Dots of one look centred on the points (x, y pairs in `at`).
export function drawDots(ctx, dot, at, ratio) {
  const look = dotLook(dot);
  const side = look.side;
  const picture = sprite(look.key, side, ratio, look.paint);
  ctx.save();
  const m = picture ? ctx.getTransform() : null;
  if (m && (m.b !== 0 || m.c !== 0)) {
    // Where the map turns, a dot (round) is copied unturned to where the turn puts its centre: a
    // picture copied turned is filtered pixel by pixel, three times the cost.
    const s = Math.hypot(m.a, m.b);
    ctx.setTransform(s, 0, 0, s, 0, 0);
    for (let i = 0; i < at.length; i += 2) {
      const x = (m.a * at[i] + m.c * at[i + 1] + m.e) / s;
      const y = (m.b * at[i] + m.d * at[i + 1] + m.f) / s;
      ctx.drawImage(picture, x - side / 2, y - side / 2, side, side);
    }
    ctx.restore();
    return;
  }
  for (let i = 0; i < at.length; i += 2) {
    if (picture) ctx.drawImage(picture, at[i] - side / 2, at[i + 1] - side / 2, side, side);
    else paintDot(ctx, dot, at[i], at[i + 1]);
  }
  ctx.restore();
}

function paintIcon(c, group, w) {
  const scale = w / 24;
  c.scale(scale, scale);
  c.lineWidth = 2.2 / scale;
  c.lineJoin = 'round';
  c.strokeStyle = 'rgba(0, 0, 0, 0.75)';
  c.stroke(group.shape);
  c.fillStyle = group.color;
  c.fill(group.shape, EVEN_ODD_SHAPES.has(group.layerKey) ? 'evenodd' : 'nonzero');
}

// Every icon of one layer and colour, centred on its points, w pixels wide.
export function drawIcons(ctx, group, w, ratio) {
  const picture = iconSprite(group, w, ratio);
  if (picture) {
    const side = w + 2 * SPRITE_PAD;
    for (let i = 0; i < group.at.length; i += 2) ctx.drawImage(picture, group.at[i] - side / 2, group.at[i + 1] - side / 2, side, side);
    return;
  }
  for (let i = 0; i < group.at.length; i += 2) {
    ctx.save();
    ctx.translate(group.at[i] - w / 2, group.at[i + 1] - w / 2);
    paintIcon(ctx, group, w);
    ctx.restore();
  }
}
