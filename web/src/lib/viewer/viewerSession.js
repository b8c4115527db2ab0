// One viewer's loads: the last request wins (a generation counter), the state and progress it
// shows, and the stage it owns. Free of the DOM framework so tests can drive it with a counting
// stand-in for the stage.
import { DETAIL_MAP, MODEL_TABLE, isModelSpecies, viewerPalette } from './modelTable.js';

const MIB = 1048576;

export function progressText(bytes) {
  let received = 0;
  let total = 0;
  for (const b of bytes.values()) {
    received += b.received;
    total += b.total;
  }
  if (total <= 0) return '';
  return `${(received / MIB).toFixed(1)} / ${(total / MIB).toFixed(1)} MB`;
}

// engine: {cache, loadModules(), createStage(modules, host, scene)}; view: {container(), width(),
// height(), setState(state), setProgress(text)}.
export class ViewerSession {
  #engine;
  #view;
  #generation = 0;
  #lastKey = null;
  #stage = null;
  #release = null;
  #assets = [];
  #bytes = new Map();
  #shown = null;
  #visible = true;
  destroyed = false;

  constructor(engine, view) {
    this.#engine = engine;
    this.#view = view;
  }

  get stage() {
    return this.#stage;
  }

  // Runs when the load key of the inputs changes.
  show(species, palette) {
    const colours = viewerPalette(palette);
    const key = species + '|' + Object.values(colours).join(',');
    if (key === this.#lastKey || this.destroyed) return;
    this.#lastKey = key;
    const generation = ++this.#generation;
    this.#teardown();
    if (!isModelSpecies(species)) {
      this.#assets = [];
      this.#view.setState('no-model');
      return;
    }
    const record = MODEL_TABLE[species];
    this.#view.setState('loading');
    this.#bytes = new Map();
    this.#view.setProgress('');
    this.#assets = [record.model, record.pattern, record.rac, record.normal, DETAIL_MAP];
    this.#release = this.#engine.cache.hold(record.name);
    this.#load(generation, record, colours);
  }

  async #load(generation, record, palette) {
    const { cache } = this.#engine;
    try {
      const [modules, model, maps] = await Promise.all([
        this.#engine.loadModules(),
        cache.loadModel(record),
        cache.paintTextures(record, palette),
      ]);
      if (generation !== this.#generation) return;
      this.#shown = { record, palette, model, maps, modules };
      this.#build();
      this.#view.setState('ready');
    } catch (e) {
      if (generation !== this.#generation) return;
      console.error('dino 3d viewer:', e);
      this.#lastKey = null;
      this.#teardown();
      this.#view.setState('error');
    }
  }

  #build() {
    const s = this.#shown;
    this.#stage = this.#engine.createStage(
      s.modules,
      {
        container: this.#view.container(),
        width: this.#view.width() || 400,
        height: this.#view.height(),
        onLost: () => this.#view.setState('error'),
        onRestored: () => this.rebuild(),
      },
      { record: s.record, palette: s.palette, model: s.model, maps: s.maps },
    );
    if (this.#visible) this.#stage.start();
  }

  // After a lost WebGL context comes back: a new stage from the cached model and maps.
  rebuild() {
    if (!this.#shown || this.destroyed) return;
    this.#stage?.dispose();
    this.#stage = null;
    try {
      this.#build();
      this.#view.setState('ready');
    } catch (e) {
      console.error('dino 3d viewer:', e);
      this.#view.setState('error');
    }
  }

  // A "cdn://progress" payload {url, received, total}.
  progress(payload) {
    if (!this.#assets.length || !payload || typeof payload.url !== 'string') return;
    const received = payload.received;
    const total = payload.total;
    if (!(Number.isFinite(received) && received >= 0 && Number.isFinite(total) && total >= 0)) return;
    let path;
    try {
      path = new URL(payload.url, 'http://x.invalid').pathname;
    } catch {
      return;
    }
    const asset = this.#assets.find((a) => a === path || payload.url === a);
    if (!asset) return;
    this.#bytes.set(asset, { received, total });
    this.#view.setProgress(progressText(this.#bytes));
  }

  setVisible(visible) {
    this.#visible = visible;
    if (!this.#stage) return;
    if (visible) this.#stage.start();
    else this.#stage.stop();
  }

  resize(width) {
    this.#stage?.resize(width);
  }

  #teardown() {
    this.#shown = null;
    this.#stage?.dispose();
    this.#stage = null;
    this.#release?.();
    this.#release = null;
  }

  destroy() {
    this.destroyed = true;
    this.#generation++;
    this.#teardown();
    this.#assets = [];
  }
}
