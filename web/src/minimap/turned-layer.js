// A kept picture (the basemap's, the points') drawn turned with the map costs milliseconds a frame:
// every pixel of the disc is filtered again. While the player stands, frames come for other
// reasons (creatures, voices, feeds) and turn the same picture the same way, so the turned pixels
// are kept too, on a canvas over the disc's square, and such a frame copies them pixel for pixel.
// They are made at the second frame that asks for the same turn: frames that turn the picture
// differently each time (the player moving or turning) draw it directly and pay nothing more.
import { bitmapOf } from './bitmaps.js';

export const turnedSlot = () => ({ key: null, seen: null, picture: null });

const sameKey = (a, b) => a !== null && a.length === b.length && a.every((v, i) => v === b[i]);

// Draws the picture of `layer` ({picture, size}, a new object whenever its pixels change: a
// picture canvas may be painted again in place) into the square (x, y, size) under the context's
// transform, state and clip, as ctx.drawImage would; `box` is the device pixel box
// [x0, y0, x1, y1] the clip lets through.
export function drawTurned(ctx, slot, layer, x, y, box) {
  const { picture, size } = layer;
  const m = ctx.getTransform();
  const turned = m.b !== 0 || m.c !== 0;
  if (!turned || typeof OffscreenCanvas !== 'function') {
    // The map no longer turns: the turned pixels kept go.
    if (slot.picture) {
      slot.picture.close?.();
      Object.assign(slot, turnedSlot());
    }
    ctx.drawImage(picture, x, y, size, size);
    return;
  }
  const key = [layer, picture, x, y, size, m.a, m.b, m.c, m.d, m.e, m.f, ctx.globalAlpha, ctx.imageSmoothingEnabled, ctx.imageSmoothingQuality, ...box];
  const [x0, y0, x1, y1] = box;
  if (!sameKey(slot.key, key)) {
    if (!sameKey(slot.seen, key)) {
      slot.seen = key;
      ctx.drawImage(picture, x, y, size, size);
      return;
    }
    // The same turn a second time: drawn turned on a canvas of the box, with the same transform
    // moved by whole device pixels, so its pixels are the ones the frame would get.
    const canvas = new OffscreenCanvas(x1 - x0, y1 - y0);
    const c2 = canvas.getContext('2d');
    if (!c2) {
      ctx.drawImage(picture, x, y, size, size);
      return;
    }
    c2.setTransform(m.a, m.b, m.c, m.d, m.e - x0, m.f - y0);
    c2.globalAlpha = ctx.globalAlpha;
    c2.imageSmoothingEnabled = ctx.imageSmoothingEnabled;
    c2.imageSmoothingQuality = ctx.imageSmoothingQuality;
    c2.drawImage(picture, x, y, size, size);
    slot.picture?.close?.();
    slot.key = key;
    slot.picture = bitmapOf(canvas, (made, copy) => {
      if (slot.picture !== made) return false;
      slot.picture = copy;
      made.close?.();
      return true;
    });
  }
  // The clip, held in device pixels, still applies; the alpha is in the kept pixels already.
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.drawImage(slot.picture, x0, y0);
  ctx.restore();
}
