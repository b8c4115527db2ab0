// happy-dom has no 2D canvas; the map library's canvas renderer gets a context that records
// nothing. What the canvas shows is checked in the browser screenshots.
const proto = globalThis.HTMLCanvasElement?.prototype;
if (proto) {
  const original = proto.getContext;
  const noop = () => {};
  const context = (canvas) =>
    new Proxy(
      { canvas },
      {
        get(target, name) {
          if (name in target) return target[name];
          if (name === 'measureText') return () => ({ width: 0 });
          if (name === 'getImageData') return () => ({ data: new Uint8ClampedArray(4) });
          return noop;
        },
        set(target, name, value) {
          target[name] = value;
          return true;
        },
      },
    );
  proto.getContext = function getContext(kind, ...rest) {
    const real = original?.call(this, kind, ...rest);
    if (real || kind !== '2d') return real ?? null;
    this.__context ??= context(this);
    return this.__context;
  };
}
if (typeof globalThis.Path2D !== 'function') {
  globalThis.Path2D = class Path2D {
    constructor(d) {
      this.d = d;
    }

    moveTo() {}

    lineTo() {}

    arc() {}

    closePath() {}
  };
}
