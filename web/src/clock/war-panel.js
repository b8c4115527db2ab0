// The clan territory-war panel of the `clock` window: polls the clan's war status, redraws every
// second so that countdowns run, follows settings, side and edit mode, and remembers per clan
// that the user hid it. Every platform text is put in as a text node.
import * as api from '../lib/api.js';
import { ListenerBag } from '../lib/api.js';
import {
  BOX,
  cardModel,
  clampPos,
  dismissalOf,
  emptyMemory,
  loadMemory,
  panelPlacement,
  panelSettings,
  saveMemory,
  shouldRearm,
  syncText,
  visibleZones,
} from './war-model.js';

const REDRAW_MS = 1000;
const REFRESH_MS = 5000;

// Written only when it differs: each write lays the text out and paints it again.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}
function setData(node, text) {
  if (node.data !== text) node.data = text;
}

// What decides a card's nodes; the texts are written into them.
function shapeOf(card) {
  return [card.style, card.attack != null, card.capture != null, card.capture?.pct != null, card.species.length].join('|');
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

export class WarPanel {
  #root;
  #env;
  #bag = new ListenerBag();
  #timers = [];
  #destroyed = false;
  #settings = panelSettings({});
  #settingsEvents = 0; // a settings read overtaken by an event is dropped
  #status = null;
  #arrivedAt = 0;
  #sideLeft = false;
  #edit = false;
  #refreshing = false;
  #memory = emptyMemory();
  #memoryClan = null;
  #pos = null; // set while dragging
  #dom;
  #cards = []; // the cards on show: {node, shape, update}

  // env: {window, storage, now} (tests give their own clock).
  constructor(root, env = {}) {
    this.#root = root;
    this.#env = { window: env.window ?? window, storage: env.storage ?? env.window?.localStorage ?? localStorage, now: env.now ?? Date.now };
    this.#dom = this.#build();
  }

  #build() {
    const box = el('div', 'war-box');
    const panel = el('section', 'war-panel');
    panel.setAttribute('aria-label', 'Estado de guerra de territorios');
    const header = el('header', 'war-header');
    const title = el('div', 'war-title');
    title.append(el('span', 'war-swords', '⚔'), ' ', el('span', null, 'CENTRO DE GUERRA'));
    const subtitle = el('div', 'war-subtitle', 'TERRITORIOS DE TU CLAN · ESTADO EN VIVO');
    const sync = el('div', 'war-sync');
    const hide = el('button', 'war-hide', '×');
    hide.type = 'button';
    hide.setAttribute('aria-label', 'Ocultar panel de guerra');
    hide.title = 'Ocultar hasta una nueva ventana de entrada';
    header.append(title, subtitle, sync, hide);
    const list = el('div', 'war-list');
    panel.append(header, list);
    box.append(panel);
    this.#root.replaceChildren(box);
    return { box, panel, header, sync, hide, list };
  }

  now() {
    return this.#status ? this.#status.serverNow + (this.#env.now() - this.#arrivedAt) : this.#env.now();
  }

  async start() {
    const { hide, panel } = this.#dom;
    const win = this.#env.window;
    const onHide = () => this.hide();
    const onHideDown = (e) => e.stopPropagation();
    const onDown = (e) => this.#dragStart(e);
    const onResize = () => this.redraw();
    // A hidden window shows nothing: its clock stops until the window shows again.
    const onVisibility = () => this.redraw();
    hide.addEventListener('click', onHide);
    hide.addEventListener('pointerdown', onHideDown);
    panel.addEventListener('pointerdown', onDown);
    win.addEventListener('resize', onResize);
    win.document?.addEventListener('visibilitychange', onVisibility);
    this.#bag.add(
      Promise.resolve(() => {
        hide.removeEventListener('click', onHide);
        hide.removeEventListener('pointerdown', onHideDown);
        panel.removeEventListener('pointerdown', onDown);
        win.removeEventListener('resize', onResize);
        win.document?.removeEventListener('visibilitychange', onVisibility);
      }),
    );
    // Subscribed before the reads, so that no change in between is lost.
    await Promise.all([
      this.#bag.add(
        api.onSettingsChanged((tree) => {
          this.#settingsEvents += 1;
          this.#settings = panelSettings(tree?.clock);
          this.redraw();
        }),
      ),
      this.#bag.add(
        api.onClockSide((left) => {
          this.#sideLeft = left === true;
          this.redraw();
        }),
      ),
      this.#bag.add(
        api.onHudEdit((on) => {
          this.#edit = on === true;
          this.redraw();
        }),
      ),
    ]);
    if (this.#destroyed) return;
    const seen = this.#settingsEvents;
    try {
      const tree = await api.getSettings();
      if (seen === this.#settingsEvents) this.#settings = panelSettings(tree?.clock);
    } catch (e) {
      console.error('Could not read the clan-war panel settings:', e);
    }
    this.redraw();
    try {
      this.#sideLeft = (await api.clockSideLeft()) === true;
    } catch (e) {
      console.error('Could not read the clan-war panel side:', e);
    }
    if (this.#destroyed) return;
    this.#timers.push(
      win.setInterval(() => {
        if (win.document?.visibilityState !== 'hidden') this.redraw();
      }, REDRAW_MS),
      win.setInterval(() => this.refresh(), REFRESH_MS),
    );
    this.redraw();
    await this.refresh();
  }

  async refresh() {
    if (this.#refreshing || this.#destroyed) return;
    this.#refreshing = true;
    try {
      const status = await api.loadTerritoryWar();
      if (this.#destroyed) return;
      this.#status = status && typeof status === 'object' ? { ...status } : null;
      if (this.#status && !Number.isFinite(this.#status.serverNow)) this.#status.serverNow = this.#env.now();
      this.#arrivedAt = this.#env.now();
    } catch (e) {
      this.#status = null;
      console.error('Could not refresh clan territory-war status:', e);
    } finally {
      this.#refreshing = false;
    }
    this.redraw();
  }

  hide() {
    const clanId = this.#status?.clanId;
    if (!clanId) return;
    this.#memory = dismissalOf(this.#status);
    this.#memoryClan = clanId;
    saveMemory(this.#env.storage, clanId, this.#memory);
    this.redraw();
  }

  #rearm() {
    const clanId = this.#status?.clanId;
    if (!clanId) return;
    if (clanId !== this.#memoryClan) {
      this.#memoryClan = clanId;
      this.#memory = loadMemory(this.#env.storage, clanId);
    }
    if (shouldRearm(this.#memory, this.#status, this.#settings)) {
      this.#memory = emptyMemory();
      saveMemory(this.#env.storage, clanId, this.#memory);
    }
  }

  #visible() {
    this.#rearm();
    if (this.#status?.clanId && this.#memory.dismissed) return [];
    return visibleZones(this.#status, this.#settings, this.now());
  }

  redraw() {
    if (this.#destroyed) return;
    const { box, panel, header, sync, hide, list } = this.#dom;
    const s = this.#pos ? { ...this.#settings, pos: this.#pos } : this.#settings;
    const place = panelPlacement(s, this.#sideLeft, this.#env.window.innerWidth);
    box.style.transform = `scale(${place.scale})`;
    panel.style.left = `${place.x}px`;
    panel.style.top = `${place.y}px`;
    panel.style.width = `${s.width}px`;
    panel.style.maxHeight = `${s.height}px`;
    panel.style.setProperty('--panel-opacity', String(s.opacity));
    panel.style.setProperty('--war-font-size', `${s.fontSize}px`);
    list.style.maxHeight = `${place.listMax}px`;
    header.hidden = !(s.header || this.#edit);
    hide.hidden = !this.#edit;
    if (document.body.classList.contains('editing') !== this.#edit) document.body.classList.toggle('editing', this.#edit);
    setText(sync, syncText(this.#status?.at));
    const zones = this.#visible();
    panel.hidden = zones.length === 0;
    const now = this.now();
    this.#showCards(zones.map((z) => cardModel(z, this.#settings, now)));
  }

  // The clock redraws every second: a card whose parts stay keeps its nodes and only its changed
  // texts are written, so a tick repaints the countdown alone.
  #showCards(models) {
    const list = this.#dom.list;
    const kept = this.#cards;
    const next = models.map((model, i) => {
      const old = kept[i];
      if (old && old.shape === shapeOf(model)) {
        old.update(model);
        return old;
      }
      return this.#card(model);
    });
    if (next.length !== kept.length || next.some((card, i) => card !== kept[i])) {
      list.replaceChildren(...next.map((card) => card.node));
    }
    this.#cards = next;
  }

  #card(card) {
    const node = el('article', `war-card war-card--${card.style}`);
    node.dataset.style = card.style;
    const top = el('div', 'card-top');
    const name = el('span', 'card-name');
    const members = el('span', 'card-members');
    top.append(name, members);
    const control = el('div', 'card-control');
    const label = el('div', 'card-label');
    const detail = el('div', 'card-detail');
    node.append(top, control, label, detail);
    const attack = card.attack ? el('div', 'card-attack') : null;
    if (attack) node.append(attack);
    let capturer = null;
    let pct = null;
    let fill = null;
    if (card.capture) {
      const line = el('div', 'card-capture', 'CAPTURA: ');
      capturer = el('span', 'card-capturer');
      line.append(capturer);
      if (card.capture.pct != null) {
        pct = document.createTextNode('');
        line.append(pct);
      }
      node.append(line);
      if (card.capture.pct != null) {
        const track = el('div', 'card-track');
        fill = el('div', 'card-track-fill');
        track.append(fill);
        node.append(track);
      }
    }
    const chips = el('div', 'card-species');
    const species = [];
    if (card.species.length === 0) chips.append(el('span', 'card-none', 'Sin miembros admitidos en la zona'));
    for (let i = 0; i < card.species.length; i += 1) {
      const chip = el('span', 'chip');
      const bold = el('b');
      const text = document.createTextNode('');
      chip.append(bold, text);
      chips.append(chip);
      species.push({ bold, text });
    }
    node.append(chips);
    const update = (model) => {
      setText(name, model.name);
      setText(members, model.members);
      setText(control, model.control);
      setText(label, model.label);
      setText(detail, model.detail);
      if (attack) setText(attack, model.attack);
      if (capturer) setText(capturer, model.capture.clan);
      if (pct) setData(pct, ` · ${model.capture.pct}%`);
      if (fill) fill.style.width = `${model.capture.pct}%`;
      model.species.forEach((s, i) => {
        setText(species[i].bold, s.name);
        setData(species[i].text, ` ${s.text}`);
      });
    };
    update(card);
    return { node, shape: shapeOf(card), update };
  }

  #dragStart(event) {
    if (!this.#edit) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.closest('.war-header, .card-top')) return;
    event.preventDefault();
    const panel = this.#dom.panel;
    panel.setPointerCapture?.(event.pointerId);
    const move = (e) => {
      const origin = this.#dom.box.getBoundingClientRect();
      const scale = Math.max(0.1, this.#env.window.innerWidth / BOX.width);
      const p = clampPos(Math.round((e.clientX - origin.left) / scale), Math.round((e.clientY - origin.top) / scale), this.#settings);
      this.#pos = p;
      this.redraw();
    };
    const up = () => {
      panel.removeEventListener('pointermove', move);
      panel.removeEventListener('pointerup', up);
      panel.removeEventListener('pointercancel', up);
      const pos = this.#pos;
      this.#pos = null;
      if (pos && !this.#destroyed) {
        this.#settings = { ...this.#settings, pos };
        api.patchSettings({ clock: { pos } }).catch((e) => console.error('Could not store the clan-war panel position:', e));
      }
    };
    panel.addEventListener('pointermove', move);
    panel.addEventListener('pointerup', up);
    panel.addEventListener('pointercancel', up);
  }

  destroy() {
    this.#destroyed = true;
    for (const t of this.#timers) this.#env.window.clearInterval(t);
    this.#timers = [];
    this.#bag.dispose();
    document.body.classList.remove('editing');
  }
}
