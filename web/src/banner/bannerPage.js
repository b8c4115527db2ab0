// The banner window: the platform's activity feed one notice at a time, over the game under the
// tab bar. The window takes the mouse only while a notice shows.
import { invoke, listen } from '../lib/platform.js';
import { ReleaseList } from '../lib/releaseList.js';
import { ICON_PATHS } from './icons.js';
import { playTone } from './tone.js';
import { accentOf, countsForSession, feedSettings, iconOf, receive, showTime, takeNext } from './bannerQueue.js';

const FADE_MS = 240;
const SVG = 'http://www.w3.org/2000/svg';

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

function iconNode(name) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', ICON_PATHS[name] ?? ICON_PATHS.alert);
  svg.append(path);
  return svg;
}

export class BannerPage {
  #strip;
  #releases = new ReleaseList();
  #settings = feedSettings({});
  #queue = [];
  #showing = null;
  #pill = null;
  #hideTimer = null;
  #fadeTimer = null;
  #sessionCoins = 0;
  #audio = null;
  #env;

  // env: {now, createAudio, locale} (tests give their own).
  constructor(root, env = {}) {
    this.#env = {
      now: env.now ?? Date.now,
      createAudio: env.createAudio ?? (() => new AudioContext()),
      win: env.win ?? window,
    };
    this.#strip = el('div', 'banner-strip');
    root.replaceChildren(this.#strip);
  }

  get queue() {
    return this.#queue;
  }
  get showing() {
    return this.#showing;
  }
  get sessionCoins() {
    return this.#sessionCoins;
  }

  async start() {
    const win = this.#env.win;
    const onHide = () => this.stop();
    // A bad notice pulses only while its window shows.
    const onVisibility = () => this.#pulse();
    win.addEventListener('pagehide', onHide);
    win.document?.addEventListener('visibilitychange', onVisibility);
    this.#releases.add(() => {
      win.removeEventListener('pagehide', onHide);
      win.document?.removeEventListener('visibilitychange', onVisibility);
    });
    this.#releases.add(() => {
      clearTimeout(this.#hideTimer);
      clearTimeout(this.#fadeTimer);
      this.#audio?.close?.().catch?.(() => {});
      this.#audio = null;
    });
    try {
      this.takeSettings(await invoke('get_settings'));
    } catch (e) {
      console.error('settings read failed', e);
    }
    await Promise.all([
      this.#releases.addSubscription(listen('feed://events', (e) => this.receive(e.payload))),
      this.#releases.addSubscription(listen('settings://changed', (e) => this.takeSettings(e.payload))),
    ]);
  }

  stop() {
    this.#releases.release();
  }

  takeSettings(tree) {
    this.#settings = feedSettings(tree?.feed);
    if (!this.#settings.enabled) {
      this.#queue = [];
      if (this.#showing) this.hide();
    }
  }

  receive(list) {
    if (this.#releases.released) return;
    this.#queue = receive(this.#queue, list, this.#settings, this.#env.now());
    this.showNext();
  }

  showNext() {
    if (this.#showing || !this.#queue.length || this.#releases.released) return;
    const { notice, queue } = takeNext(this.#queue);
    this.#queue = queue;
    if (countsForSession(notice)) this.#sessionCoins += notice.amount;
    this.#showing = notice;
    this.#draw(notice);
    invoke('banner_set_interactive', { on: true }).catch(() => {});
    if (this.#settings.sound) this.#tone(notice.severity);
    this.#hideTimer = setTimeout(() => this.hide(), showTime(notice, this.#settings, this.#queue.length));
  }

  hide() {
    clearTimeout(this.#hideTimer);
    this.#hideTimer = null;
    const pill = this.#pill;
    pill?.classList.add('leaving');
    this.#showing = null;
    this.#pulse();
    clearTimeout(this.#fadeTimer);
    this.#fadeTimer = setTimeout(() => {
      this.#fadeTimer = null;
      if (this.#showing) return;
      pill?.remove();
      if (this.#pill === pill) this.#pill = null;
      if (!this.#queue.length) invoke('banner_set_interactive', { on: false }).catch(() => {});
      this.showNext();
    }, FADE_MS);
  }

  #tone(severity) {
    try {
      this.#audio ??= this.#env.createAudio();
      playTone(this.#audio, severity);
    } catch {
      // A banner without sound is still a banner.
    }
  }

  // The glow of a bad notice runs while it is on show in a window that shows.
  #pulse() {
    const on = this.#showing?.severity === 'bad' && this.#env.win.document?.visibilityState !== 'hidden';
    this.#pill?.classList.toggle('bad', on);
  }

  #draw(notice) {
    this.#pill?.remove();
    const pill = el('div', 'pill');
    pill.setAttribute('role', 'status');
    pill.setAttribute('aria-live', 'polite');
    pill.style.setProperty('--accent', accentOf(notice, this.#settings));
    pill.style.opacity = String(this.#settings.opacity);
    pill.dataset.category = notice.category;
    pill.append(iconNode(iconOf(notice)));
    if (typeof notice.amount === 'number' && notice.amount !== 0) {
      const sign = notice.amount > 0 ? '+' : '';
      pill.append(el('span', 'amount', sign + notice.amount.toLocaleString()));
    }
    pill.append(el('span', 'text', notice.text));
    const session = this.#sessionCoins > 0 && notice.category === 'economy' && notice.amount > 0;
    pill.append(el('span', 'meta', session ? `sesión +${this.#sessionCoins.toLocaleString()}` : ''));
    const close = el('button', 'close', '×');
    close.type = 'button';
    close.setAttribute('aria-label', 'Cerrar');
    close.addEventListener('click', (e) => {
      e.stopPropagation();
      this.hide();
    });
    pill.append(close);
    pill.addEventListener('click', () => {
      if (this.#showing !== notice) return;
      this.hide();
      if (notice.tab) invoke('open_main_tab', { tab: notice.tab }).catch(() => {});
    });
    this.#strip.append(pill);
    this.#pill = pill;
    this.#pulse();
  }
}
