// The HUD window: the live dinosaur's percentages over the game's stat icons, refreshed every
// 2 s and on "dino://update", draggable onto the icons while the settings tab's edit mode is on.
import { invoke, listen } from '../lib/platform.js';
import { ReleaseList } from '../lib/releaseList.js';
import { dragPosition, emptyValues, layout, scaleFor, textSize, valuesFrom } from './hudModel.js';

const REFRESH_MS = 2000;

export class HudPage {
  #root;
  #win;
  #box;
  #hint;
  #releases = new ReleaseList();
  #hud = {};
  #values = emptyValues();
  #maxima = {};
  #editing = false;
  #refreshing = false;
  #again = false;
  #drag = null; // {key, el, pointerId, pos}
  #dragged = {}; // key -> position kept until the next settings change
  #elements = new Map();
  #positions = new Map(); // key -> where it was last drawn

  constructor(root, win = window) {
    this.#root = root;
    this.#win = win;
    this.#box = document.createElement('div');
    this.#box.className = 'hud-box';
    this.#hint = document.createElement('div');
    this.#hint.className = 'hud-hint';
    this.#hint.textContent = 'Arrastra cada valor · Ajustes > Terminar';
    root.replaceChildren(this.#box);
  }

  get values() {
    return { ...this.#values };
  }

  async start() {
    const win = this.#win;
    const onResize = () => this.draw();
    const onHide = () => this.stop();
    // A hidden window shows nothing: its values stop blinking until it is shown again.
    const onVisibility = () => this.draw();
    win.addEventListener('resize', onResize);
    win.addEventListener('pagehide', onHide);
    win.document?.addEventListener('visibilitychange', onVisibility);
    this.#releases.add(() => {
      win.removeEventListener('resize', onResize);
      win.removeEventListener('pagehide', onHide);
      win.document?.removeEventListener('visibilitychange', onVisibility);
    });
    const timer = setInterval(() => this.refresh(), REFRESH_MS);
    this.#releases.add(() => clearInterval(timer));
    try {
      this.#takeSettings(await invoke('get_settings'));
    } catch (e) {
      console.error('settings read failed', e);
    }
    await Promise.all([
      this.#releases.addSubscription(listen('settings://changed', (e) => this.#takeSettings(e.payload))),
      this.#releases.addSubscription(listen('hud://edit', (e) => this.setEditing(e.payload === true))),
      this.#releases.addSubscription(listen('dino://update', () => this.refresh())),
    ]);
    await this.refresh();
  }

  stop() {
    this.#endDrag(false);
    this.#releases.release();
  }

  #takeSettings(tree) {
    const hud = tree?.hud;
    this.#hud = hud && typeof hud === 'object' ? hud : {};
    this.#dragged = {};
    this.draw();
  }

  setEditing(on) {
    if (!on) this.#endDrag(true);
    this.#editing = on;
    this.draw();
  }

  // One snapshot read at a time; a request while one runs asks for one more afterwards.
  async refresh() {
    if (this.#releases.released) return;
    if (this.#refreshing) {
      this.#again = true;
      return;
    }
    this.#refreshing = true;
    try {
      do {
        this.#again = false;
        try {
          this.#values = valuesFrom(await invoke('corvanth_dino_state'), this.#maxima);
        } catch {
          this.#values = emptyValues();
        }
        this.draw();
      } while (this.#again && !this.#releases.released);
    } finally {
      this.#refreshing = false;
    }
  }

  #scale() {
    return scaleFor(this.#win.innerWidth);
  }

  // One element per value, kept across draws, so that a dragged value keeps its pointer capture.
  #element(key) {
    let el = this.#elements.get(key);
    if (!el) {
      el = document.createElement('div');
      el.dataset.key = key;
      el.addEventListener('pointerdown', (e) => this.#startDrag(e, key, el));
      this.#elements.set(key, el);
      this.#box.append(el);
    }
    return el;
  }

  draw() {
    const box = this.#box;
    box.style.transform = `scale(${this.#scale()})`;
    if (box.classList.contains('editing') !== this.#editing) box.classList.toggle('editing', this.#editing);
    if (this.#editing && !this.#hint.isConnected) box.prepend(this.#hint);
    if (!this.#editing) this.#hint.remove();
    const font = `${textSize(this.#hud)}px`;
    const pageShown = this.#win.document?.visibilityState !== 'hidden';
    const shownKeys = new Set();
    for (const item of layout(this.#hud, this.#values, this.#editing)) {
      shownKeys.add(item.key);
      const dragging = this.#drag?.key === item.key;
      const pos = dragging ? this.#drag.pos : (this.#dragged[item.key] ?? item.pos);
      const el = this.#element(item.key);
      el.hidden = false;
      // Written only when they differ: each write lays the value out and paints it again.
      const className = 'hud-value' + (item.blink && pageShown ? ' blink' : '') + (dragging ? ' dragging' : '');
      if (el.className !== className) el.className = className;
      if (el.textContent !== item.text) el.textContent = item.text;
      el.style.left = `${pos.x}px`;
      el.style.top = `${pos.y}px`;
      el.style.color = item.color;
      el.style.fontSize = font;
      this.#positions.set(item.key, pos);
    }
    for (const [key, el] of this.#elements) if (!shownKeys.has(key)) el.hidden = true;
  }

  #startDrag(e, key, el) {
    const pos = this.#positions.get(key);
    if (!this.#editing || this.#drag || !pos) return;
    e.preventDefault();
    this.#drag = { key, el, pointerId: e.pointerId, pos: { ...pos } };
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // Capture is a convenience: the moves still reach the value while the pointer is over it.
    }
    el.onpointermove = (ev) => this.#moveDrag(ev);
    el.onpointerup = () => this.#endDrag(true);
    el.onpointercancel = () => this.#endDrag(true);
    el.onlostpointercapture = () => this.#endDrag(true);
    this.draw();
  }

  #moveDrag(e) {
    if (!this.#drag) return;
    const rect = this.#box.getBoundingClientRect();
    this.#drag.pos = dragPosition(e.clientX - rect.left, e.clientY - rect.top, this.#scale());
    this.draw();
  }

  // Every way a drag can end stores the position like a release.
  #endDrag(store) {
    const drag = this.#drag;
    if (!drag) return;
    this.#drag = null;
    drag.el.onpointermove = drag.el.onpointerup = drag.el.onpointercancel = drag.el.onlostpointercapture = null;
    this.#dragged[drag.key] = drag.pos;
    if (store) {
      invoke('patch_settings', { patch: { hud: { pos: { [drag.key]: drag.pos } } } }).catch(() => {});
    }
    this.draw();
  }
}
