// A picture painted on an offscreen canvas, as a bitmap to copy from. WebKit copies a bitmap taken
// with transferToImageBitmap slowly at every draw (ten times and more slower than one made by
// createImageBitmap), so such a copy is made too and handed to `adopt` once ready; `adopt`
// answers whether it took it (a copy not taken is released).
export function bitmapOf(canvas, adopt) {
  if (typeof canvas.transferToImageBitmap !== 'function') return canvas;
  const picture = canvas.transferToImageBitmap();
  if (typeof createImageBitmap === 'function') {
    createImageBitmap(picture).then(
      (copy) => {
        if (!adopt(picture, copy)) copy.close?.();
      },
      () => {},
    );
  }
  return picture;
}
