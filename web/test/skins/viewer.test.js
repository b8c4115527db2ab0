import { describe, it, expect, vi, beforeEach } from 'vitest';
import { render, cleanup } from '@testing-library/svelte';
import { createScriptedBridge } from '../scripted-bridge.js';
import { paintColourMap, detailNormalMap } from '../../src/lib/viewer/painting.js';
import { DEFAULT_PALETTE, MODEL_TABLE, modelKeyFor, paletteOfDesign, DETAIL_MAP } from '../../src/lib/viewer/modelTable.js';
import { createAssetCache } from '../../src/lib/viewer/assetCache.js';
import { ViewerSession, progressText } from '../../src/lib/viewer/viewerSession.js';
import { imageHeaderSize, checkImageLimits } from '../../src/lib/imageLimits.js';
import DinoViewer from '../../src/lib/viewer/DinoViewer.svelte';

const img = (pixels, width = pixels.length, height = 1) => ({ width, height, data: new Uint8ClampedArray(pixels.flat()) });
const px = (image, i) => [...image.data.slice(i * 4, i * 4 + 4)];
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('painting on tiny images', () => {
  const palette = { ...DEFAULT_PALETTE, display: '#ff8000', markings: '#204060', body: '#ffffff' };
  it('key colours take the palette at 55 %, within each threshold; others keep their colour', () => {
    const out = paintColourMap(img([[250, 20, 10, 7], [255, 0, 255, 0], [128, 128, 128, 255], [0, 250, 240, 255], [150, 0, 150, 255]]), palette);
    expect(px(out, 0)).toEqual([140, 70, 0, 255]); // near red -> display
    expect(px(out, 1)).toEqual([18, 35, 53, 255]); // magenta -> markings
    expect(px(out, 2)).toEqual([128, 128, 128, 255]); // grey stays
    expect(px(out, 3)).toEqual([140, 140, 140, 255]); // cyan-ish -> body
    // (150,0,150) is 0.35 from magenta: within 0.6 -> markings
    expect(px(out, 4)).toEqual([18, 35, 53, 255]);
  });
  it('RAC: green and blue at 255 leave the colour, either at 0 darkens to 15 %', () => {
    const pattern = img([[100, 120, 100, 255], [100, 120, 100, 255], [100, 120, 100, 255]]);
    const rac = img([[0, 255, 255, 255], [0, 0, 255, 255], [0, 255, 0, 255]]);
    const out = paintColourMap(pattern, palette, null, rac);
    expect(px(out, 0)).toEqual([100, 120, 100, 255]);
    expect(px(out, 1)).toEqual([15, 18, 15, 255]);
    expect(px(out, 2)).toEqual([15, 18, 15, 255]);
  });
  it('a smaller RAC map is read at the scaled position', () => {
    const pattern = img([[100, 100, 100, 255], [100, 100, 100, 255], [100, 100, 100, 255], [100, 100, 100, 255]]);
    const rac = img([[0, 255, 255, 255], [0, 0, 0, 255]]);
    expect(paintColourMap(pattern, palette, null, rac).data.slice(0, 16).filter((_, i) => i % 4 === 0)).toEqual(new Uint8ClampedArray([100, 100, 15, 15]));
  });
  it('same-sized maps are read pixel for pixel', () => {
    const width = 49;
    const pattern = img(Array.from({ length: width }, () => [100, 100, 100, 255]));
    const rac = img(Array.from({ length: width }, (_, x) => [0, x % 2 ? 255 : 0, 255, 255]));
    const out = paintColourMap(pattern, palette, null, rac);
    for (let x = 0; x < width; x++) expect(out.data[x * 4]).toBe(x % 2 ? 100 : 15);
  });
  it('detail normal: flat detail keeps the normal, detail tilts it, z at least 0.01', () => {
    const normal = img([[128, 128, 255, 9], [255, 128, 0, 255]]);
    const flat = img([[128, 128, 0, 255]]);
    expect(px(detailNormalMap(normal, flat, 12), 0)).toEqual([128, 128, 255, 9]);
    const tilted = detailNormalMap(normal, img([[255, 128, 0, 255]]), 12);
    expect(px(tilted, 0)[0]).toBeGreaterThan(200);
    expect(px(tilted, 1)[2]).toBe(128); // z clamped to 0.01 then normalised: near 0
    expect(detailNormalMap(normal, null)).toBe(normal);
    expect(detailNormalMap(null, flat)).toBeNull();
  });
});

describe('model table and palettes', () => {
  it('maps editor species to table keys and designs to viewer palettes', () => {
    expect(modelKeyFor('tyrannosaurus')).toBe('Tyrannosaurus');
    expect(modelKeyFor('unknowndino')).toBeNull();
    expect(Object.keys(MODEL_TABLE)).toHaveLength(21);
    expect(MODEL_TABLE.Deinosuchus.clip).toBe('Swim_Idle_Surface');
    expect(MODEL_TABLE.Deinosuchus.model).toBe('/cdn/skinviewer/Deino/Deinosuchus.glb');
    const p = paletteOfDesign({ channels: { detail1: '#ABCDEF', maleDisplay: 'url(x)', body: '#010203' } });
    expect(p).toMatchObject({ detail: '#abcdef', display: DEFAULT_PALETTE.display, body: '#010203' });
  });
  it('image headers and limits', () => {
    const png = new Uint8Array(24);
    png.set([0x89, 0x50, 0x4e, 0x47], 0);
    png.set([0, 0, 0x40, 0x01, 0, 0, 0, 2], 16);
    expect(imageHeaderSize(png)).toEqual([16385, 2]);
    expect(() => checkImageLimits(png)).toThrow();
    png.set([0, 0, 0x40, 0x00], 16);
    expect(() => checkImageLimits(png)).not.toThrow();
  });
});

// A counting stand-in for the loaders and the stage.
function countingEngine({ failPattern = false } = {}) {
  const live = { stages: 0, created: 0 };
  const fetched = [];
  let failing = failPattern;
  const pending = [];
  const cache = createAssetCache({
    fetchBytes: async (path) => {
      fetched.push(path);
      if (failing && path.includes('Pattern')) throw 'asset fetch failed: 500';
      return new Uint8Array([1]);
    },
    decodeImage: async () => img([[255, 0, 0, 255]]),
    parseModel: async () => ({ scene: {}, animations: [] }),
  });
  const engine = {
    cache,
    loadModules: () => new Promise((resolve) => pending.push(resolve)),
    createStage: (_m, host, scene) => {
      live.stages++;
      live.created++;
      const el = document.createElement('canvas');
      el.dataset.palette = scene.palette.body;
      host.container.appendChild(el);
      return {
        start() {},
        stop() {},
        resize() {},
        dispose() {
          live.stages--;
          el.remove();
        },
      };
    },
  };
  return {
    engine,
    live,
    fetched,
    setFailing: (v) => (failing = v),
    async settle() {
      for (let i = 0; i < 20; i++) {
        while (pending.length) pending.shift()({});
        await tick();
      }
    },
  };
}

function fakeView() {
  const container = document.createElement('div');
  const states = [];
  return { container: () => container, width: () => 300, height: () => 200, setState: (s) => states.push(s), setProgress: () => {}, states, el: container };
}

describe('viewer session with a counting stage', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

  it('of two quick palettes only the second shows', async () => {
    const c = countingEngine();
    const view = fakeView();
    const s = new ViewerSession(c.engine, view);
    s.show('Tyrannosaurus', { body: '#111111' });
    s.show('Tyrannosaurus', { body: '#222222' });
    await c.settle();
    expect(c.live.created).toBe(1);
    expect(view.el.querySelector('canvas').dataset.palette).toBe('#222222');
    expect(view.states.at(-1)).toBe('ready');
  });

  it('a palette shown before is a cache hit; the 13th palette repaints', async () => {
    const c = countingEngine();
    const s = new ViewerSession(c.engine, fakeView());
    const colour = (i) => '#' + i.toString(16).padStart(6, '0');
    for (let i = 0; i <= 12; i++) {
      s.show('Stegosaurus', { body: colour(i) });
      await c.settle();
    }
    expect(c.engine.cache.stats.painted).toBe(13);
    s.show('Stegosaurus', { body: colour(12) });
    await c.settle();
    expect(c.engine.cache.stats.painted).toBe(13); // hit
    s.show('Stegosaurus', { body: colour(0) });
    await c.settle();
    expect(c.engine.cache.stats.painted).toBe(14); // evicted by the 13th, painted again
    expect(c.engine.cache.stats.detailed).toBe(1); // the normal map once per species
    expect(c.live.stages).toBe(1);
  });

  it('a failure shows the error, then the same inputs retry', async () => {
    const c = countingEngine({ failPattern: true });
    const view = fakeView();
    const s = new ViewerSession(c.engine, view);
    s.show('Troodon', null);
    await c.settle();
    expect(view.states.at(-1)).toBe('error');
    c.setFailing(false);
    s.show('Troodon', null);
    await c.settle();
    expect(view.states.at(-1)).toBe('ready');
    expect(c.fetched.filter((p) => p.endsWith('Pattern_1.png'))).toHaveLength(2);
  });

  it('a species outside the table loads nothing', async () => {
    const c = countingEngine();
    const view = fakeView();
    new ViewerSession(c.engine, view).show('Velociraptor', null);
    await c.settle();
    expect(view.states).toEqual(['no-model']);
    expect(c.fetched).toEqual([]);
  });

  it('keeps models and textures of four species, and the detail map', async () => {
    const c = countingEngine();
    const s = new ViewerSession(c.engine, fakeView());
    for (const name of ['Allosaurus', 'Carnotaurus', 'Dryosaurus', 'Omniraptor', 'Troodon', 'Stegosaurus']) {
      s.show(name, null);
      await c.settle();
    }
    const sizes = c.engine.cache.sizes();
    expect(sizes.models).toBe(4);
    expect(sizes.textures).toBe(4 * 3 + 1);
    expect(c.fetched.filter((p) => p === DETAIL_MAP)).toHaveLength(1);
  });

  it('progress counts finite, non-negative bytes of this load only', async () => {
    const c = countingEngine();
    const texts = [];
    const view = { ...fakeView(), setProgress: (t) => texts.push(t) };
    const s = new ViewerSession(c.engine, view);
    s.show('Tyrannosaurus', null);
    const r = MODEL_TABLE.Tyrannosaurus;
    s.progress({ url: 'https://vornpilot.example.invalid' + r.model, received: 1048576, total: 3145728 });
    s.progress({ url: 'https://x.example/cdn/skinviewer/Other/a.glb', received: 5, total: 5 });
    s.progress({ url: r.pattern, received: Infinity, total: 10 });
    s.progress({ url: r.pattern, received: -1, total: 10 });
    s.progress({ url: r.pattern, received: 524288, total: 1048576 });
    expect(texts.filter(Boolean)).toEqual(['1.0 / 3.0 MB', '1.5 / 4.0 MB']);
    expect(progressText(new Map())).toBe('');
  });
});

describe('DinoViewer component', () => {
  beforeEach(() => {
    createScriptedBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('shows the loading text, then the model; unmounting during a load leaves nothing', async () => {
    const c = countingEngine();
    const { container, unmount } = render(DinoViewer, { species: 'Tyrannosaurus', palette: DEFAULT_PALETTE, height: 200, engine: c.engine });
    await tick();
    expect(container.textContent).toContain('Cargando modelo 3D…');
    unmount();
    await c.settle();
    expect(c.live.created).toBe(0);
    expect(c.live.stages).toBe(0);
    cleanup();
  });

  it('no model and error texts', async () => {
    const c = countingEngine({ failPattern: true });
    const a = render(DinoViewer, { species: 'Nope', engine: c.engine });
    await c.settle();
    expect(a.container.textContent).toContain('Esta especie aún no tiene modelo 3D.');
    const b = render(DinoViewer, { species: 'Troodon', engine: c.engine });
    await c.settle();
    expect(b.container.textContent).toContain('No se pudo cargar el modelo 3D — comprueba la red.');
    cleanup();
  });
});
