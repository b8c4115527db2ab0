// Parts of a frame kept as the pixels they drew, for frames that draw them again unchanged. While
// the player stands, frames come for other reasons (creatures, voices, feeds) and draw the same
// basemap, trail and points the same way; turning a kept picture with the map filters every pixel
// of the disc, and a long trail is stroked anew, milliseconds a frame each. Such a part is drawn
// on a canvas over the disc's square under the frame's own transform, moved by whole device
// pixels, so it gets the pixels the frame would get, and copied pixel for pixel under the frame's
// clip. The pixels are kept at the second frame that draws the part the same way: frames that
// draw it differently each time (the player moving or turning) draw it directly and pay nothing
// more.

const MAX_PIXELS = 1024 * 1024;

export const keptSlot = () => ({ key: null, seen: null, picture: null });

const sameKey = (a, b) => a !== null && a.length === b.length && a.every((v, i) => v === b[i]);

// Lets go of the pixels kept in `slot`.
export function dropKept(slot) {
  if (!slot.picture && !slot.seen) return;
  slot.picture?.close?.();
  Object.assign(slot, keptSlot());
}

// Draws what `paint(context)` draws, with the context's transform and clip, on `ctx`, or copies the
// pixels kept in `slot` when `key` (everything the drawing depends on but the transform) and the
// transform are those of the last time. `box` is the device pixel box [x0, y0, x1, y1] the clip
// lets through; `paint` sets up all other state it needs (it gets the context's alpha and image
// smoothing).
export function drawKept(ctx, slot, key, box, paint) {
  const [x0, y0, x1, y1] = box;
  // A large disc (the expanded map) is drawn directly rather than held as pixels of several MB.
  if (typeof OffscreenCanvas !== 'function' || (x1 - x0) * (y1 - y0) > MAX_PIXELS) {
    dropKept(slot);
    paint(ctx);
    return;
  }
  const m = ctx.getTransform();
  const full = [...key, m.a, m.b, m.c, m.d, m.e, m.f, ctx.globalAlpha, ctx.imageSmoothingEnabled, ctx.imageSmoothingQuality, ...box];
  if (!sameKey(slot.key, full)) {
    if (!sameKey(slot.seen, full)) {
      slot.seen = full;
      paint(ctx);
      return;
    }
    // A page canvas: chromium strokes on an offscreen one with other antialiasing, a few steps
    // off the frame's own.
    const canvas = typeof document !== 'undefined' ? document.createElement('canvas') : new OffscreenCanvas(x1 - x0, y1 - y0);
    canvas.width = x1 - x0;
    canvas.height = y1 - y0;
    const c2 = canvas.getContext('2d');
    if (!c2) {
      paint(ctx);
      return;
    }
    c2.setTransform(m.a, m.b, m.c, m.d, m.e - x0, m.f - y0);
    c2.globalAlpha = ctx.globalAlpha;
    c2.imageSmoothingEnabled = ctx.imageSmoothingEnabled;
    c2.imageSmoothingQuality = ctx.imageSmoothingQuality;
    paint(c2);
    slot.picture?.close?.();
    slot.key = full;
    slot.picture = canvas;
    // WebKit copies a canvas many times slower than a bitmap made by createImageBitmap: frames
    // copy such a copy once it is ready.
    if (typeof createImageBitmap === 'function') {
      createImageBitmap(canvas).then(
        (copy) => {
          if (slot.picture === canvas) slot.picture = copy;
          else copy.close?.();
        },
        () => {},
      );
    }
  }
  // The clip, held in device pixels, still applies; the alpha is in the kept pixels already.
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.drawImage(slot.picture, x0, y0);
  ctx.restore();
}

// Draws the picture of `layer` ({picture, size}, a new object whenever its pixels change: a
// picture canvas may be painted again in place) into the square (x, y, size). Only a turned
// picture is kept: unturned, it is copied pixel for pixel anyway.
export function drawTurned(ctx, slot, layer, x, y, box) {
  const { picture, size } = layer;
  const m = ctx.getTransform();
  if (m.b === 0 && m.c === 0) {
    dropKept(slot);
    ctx.drawImage(picture, x, y, size, size);
    return;
  }
  drawKept(ctx, slot, [layer, picture, x, y, size], box, (c) => c.drawImage(picture, x, y, size, size));
}
