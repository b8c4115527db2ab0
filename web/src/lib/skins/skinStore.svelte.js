// The one object behind the skins tab: the design being edited with its undo history, the
// platform's answer about the player's skin, library, share links, applied history and the
// cooldown between skin changes. Every platform call of the tab goes through here.
import * as api from '../api.js';
import { ask } from '../platform.js';
import { CHANNEL_KEYS, MAX_THEME, MAX_VARIATION, copySkinState, defaultSkinState, normalizeHex, shareLink } from './skinCode.js';
import { adjustAll } from './skinTools.js';
import { modelKeyFor } from '../viewer/modelTable.js';

export const TAB_IDS = ['editor', 'library', 'glitch', 'entomb', 'donation'];
const TAB_KEY = 'skinEditor.tab';
const HISTORY_LIMIT = 100;
// Lists from the platform are drawn up to this many entries.
export const LIST_LIMIT = 500;

export const ERROR_TEXTS = [
  ['LOGIN_REQUIRED', 'Inicia sesión con Discord.'],
  ['STEAM_REQUIRED', 'Vincula Steam para usar las skins.'],
  ['PLAYER_NOT_IN_GAME', 'Entra al servidor para aplicar la skin al dinosaurio actual.'],
  ['SKIN_IPC_UNAVAILABLE', 'El servidor de juego no está conectado.'],
  ['EMPTY_SKIN', 'Elige al menos un color.'],
  ['SKIN_COOLDOWN', 'Aún no puedes aplicar otra skin.'],
  ['ENTOMB_NOT_ACTIVE', 'Esta skin solo se puede aplicar mientras tu dino está en Entomb.'],
  ['RATE_LIMIT', 'Vas muy rápido, espera unos segundos e inténtalo de nuevo.'],
  ['CREATURE_NOT_FOUND', 'No se encontró esa criatura en tu cuenta.'],
  ['PRESET_LIMIT', 'Llegaste al límite de skins guardadas. Borra alguna para guardar otra.'],
  ['MISSING_NAME', 'Escribe un nombre para la skin.'],
  ['SHARE_LIMIT', 'Llegaste al límite de enlaces compartidos. Borra alguno para crear otro.'],
  ['NOT_FOUND', 'No se encontró esa skin compartida. Revisa el enlace o el código.'],
];

export function errorText(error) {
  const text = String(typeof error === 'string' ? error : (error?.message ?? error ?? '')).replace(/^Error: /, '');
  const hit = ERROR_TEXTS.find(([code]) => text.includes(code));
  return hit ? hit[1] : text;
}

// A platform number: finite, else the default.
export function finiteOr(value, fallback) {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : fallback;
}

export function list(value) {
  return Array.isArray(value) ? value.slice(0, LIST_LIMIT) : [];
}

export function cleanSpecies(value) {
  let text = typeof value === 'string' ? value : '';
  text = text.replace(/^BP_/i, '').replace(/_C$/i, '');
  text = text.slice(text.lastIndexOf('/') + 1);
  return text.toLowerCase().replace(/[^a-z0-9]/g, '');
}

export function sameDesign(a, b) {
  if (!a || !b) return false;
  if ((a.skinVariation ?? 0) !== (b.skinVariation ?? 0)) return false;
  if ((a.patternIndex ?? 0) !== (b.patternIndex ?? 0)) return false;
  if ((a.themeIndex ?? 0) !== (b.themeIndex ?? 0)) return false;
  return CHANNEL_KEYS.every((k) => String(a.channels?.[k]) === String(b.channels?.[k]));
}

export function toPlatformSkin(state) {
  const channels = {};
  for (const k of CHANNEL_KEYS) channels[k] = { hex: state.channels[k] };
  return {
    channels,
    skinVariation: state.skinVariation ?? 0,
    patternIndex: state.patternIndex ?? 0,
    themeIndex: state.themeIndex ?? 0,
  };
}

export function layPlatformSkin(state, skin) {
  const next = copySkinState(state);
  if (skin === null || typeof skin !== 'object') return next;
  const channels = skin.channels !== null && typeof skin.channels === 'object' ? skin.channels : {};
  for (const k of CHANNEL_KEYS) {
    const entry = channels[k];
    const colour = entry !== null && typeof entry === 'object' ? normalizeHex(entry.hex) : null;
    if (colour) next.channels[k] = colour;
  }
  const num = (v) => {
    const n = Number(v);
    return Number.isFinite(n) ? n : 0;
  };
  if (skin.skinVariation != null) next.skinVariation = Math.max(0, Math.min(MAX_VARIATION, num(skin.skinVariation)));
  if (skin.patternIndex != null) next.patternIndex = Math.max(0, Math.trunc(num(skin.patternIndex)));
  if (skin.themeIndex != null) next.themeIndex = Math.max(0, Math.min(MAX_THEME, Math.trunc(num(skin.themeIndex))));
  return next;
}

export class SkinHistory {
  #entries;
  #at = 0;

  constructor(state) {
    this.#entries = [copySkinState(state)];
  }
  current() {
    return copySkinState(this.#entries[this.#at]);
  }
  push(state) {
    const here = this.#entries[this.#at];
    if (sameDesign(here, state) && Boolean(here.female) === Boolean(state.female)) return false;
    this.#entries.length = this.#at + 1;
    this.#entries.push(copySkinState(state));
    if (this.#entries.length > HISTORY_LIMIT) this.#entries.shift();
    this.#at = this.#entries.length - 1;
    return true;
  }
  undo() {
    if (this.#at > 0) this.#at--;
    return this.current();
  }
  redo() {
    if (this.#at < this.#entries.length - 1) this.#at++;
    return this.current();
  }
  canUndo() {
    return this.#at > 0;
  }
  canRedo() {
    return this.#at < this.#entries.length - 1;
  }
  size() {
    return this.#entries.length;
  }
  reset(state) {
    this.#entries = [copySkinState(state)];
    this.#at = 0;
  }
}

function readTab() {
  try {
    const t = sessionStorage.getItem(TAB_KEY);
    return TAB_IDS.includes(t) ? t : 'editor';
  } catch {
    return 'editor';
  }
}

export class SkinEditorStore {
  data = $state(null);
  loading = $state(true);
  busy = $state(false);
  error = $state(null);
  message = $state(null);
  tab = $state(readTab());
  state = $state(defaultSkinState(''));
  locked = $state([]);
  includeParts = $state(false);
  adjust = $state({ hue: 0, sat: 0, light: 0, contrast: 0 });
  adjustBase = $state(null);
  presetMax = $state(30);
  highlight = $state([]);
  shares = $state([]);
  shareMax = $state(50);
  appliedHistory = $state([]);
  appliedHistoryMax = $state(20);
  appliedHistoryLoaded = $state(false);
  cooldownEndsAt = $state(0);
  nowMs = $state(Date.now());
  history = new SkinHistory(defaultSkinState(''));
  historyTick = $state(0);
  loaded = $state(false);

  // Each GET kind is numbered: only the newest answer of a kind applies.
  #asked = { skin: 0, presets: 0, shares: 0, history: 0 };
  #now;

  constructor({ now = () => Date.now() } = {}) {
    this.#now = now;
    this.nowMs = now();
  }

  cooldownMinutes = $derived(finiteOr(this.data?.cooldown?.minutes, 60));
  cooldownLeftMs = $derived(Math.max(0, this.cooldownEndsAt - this.nowMs));
  cooldownText = $derived(
    this.cooldownMinutes <= 0
      ? 'Cambio inmediato'
      : this.cooldownMinutes >= 60
        ? `Espera ${this.cooldownMinutes / 60} h entre cambios`
        : `Espera ${this.cooldownMinutes} min entre cambios`,
  );
  liveSpecies = $derived(
    (typeof this.data?.liveSpecies === 'string' && this.data.liveSpecies) ||
      (typeof this.data?.species === 'string' && this.data.species) ||
      null,
  );
  viewerSpecies = $derived(modelKeyFor(this.state.species));
  appliedState = $derived(layPlatformSkin(defaultSkinState(this.state.species), this.data?.applied));
  savedState = $derived(this.data?.draft ? layPlatformSkin(this.appliedState, this.data.draft) : this.appliedState);
  dirty = $derived(!sameDesign(this.state, this.savedState));
  canUndo = $derived((this.historyTick, this.history.canUndo()));
  canRedo = $derived((this.historyTick, this.history.canRedo()));
  historySize = $derived((this.historyTick, this.history.size()));
  speciesOptions = $derived.by(() => {
    const out = [];
    const add = (value, label) => {
      if (typeof value !== 'string' || value === '' || out.some((o) => o.value === value)) return;
      out.push({ value, label: typeof label === 'string' && label !== '' ? label : value });
    };
    add(this.liveSpecies, this.liveSpecies);
    for (const c of list(this.data?.lineage?.creatures)) add(c?.species, c?.speciesLabel);
    return out;
  });

  /* ---------- editing ---------- */

  edit(state, commit = true) {
    this.clearAdjust();
    this.state = copySkinState(state);
    if (commit) this.commit();
  }
  commit() {
    if (this.history.push(this.state)) this.historyTick++;
  }
  setChannel(key, colour, commit = true) {
    if (this.state.channels[key] === colour) return;
    const next = copySkinState(this.state);
    next.channels[key] = colour;
    this.edit(next, commit);
  }
  patch(fields, commit = true) {
    this.edit({ ...copySkinState(this.state), ...fields, channels: { ...(fields.channels ?? this.state.channels) } }, commit);
  }
  setSpecies(species) {
    this.state = { ...copySkinState(this.state), species: cleanSpecies(species) };
  }
  keepSpecies(state) {
    return this.state.species === '' ? state : { ...copySkinState(state), species: this.state.species };
  }
  toggleLock(key) {
    this.locked = this.locked.includes(key) ? this.locked.filter((k) => k !== key) : [...this.locked, key];
  }
  undo() {
    this.commit();
    this.clearAdjust();
    this.state = this.keepSpecies(this.history.undo());
    this.historyTick++;
  }
  redo() {
    this.clearAdjust();
    this.state = this.keepSpecies(this.history.redo());
    this.historyTick++;
  }
  adjustPreview() {
    if (!this.adjustBase) this.adjustBase = copySkinState(this.state);
    const a = this.adjust;
    const moved = a.hue !== 0 || a.sat !== 0 || a.light !== 0 || a.contrast !== 0;
    this.state = moved ? adjustAll(this.adjustBase, { ...a }, this.locked, this.includeParts) : copySkinState(this.adjustBase);
  }
  adjustApply() {
    if (!this.adjustBase) return;
    this.clearAdjust();
    this.commit();
  }
  adjustCancel() {
    if (!this.adjustBase) return;
    this.state = copySkinState(this.adjustBase);
    this.clearAdjust();
  }
  clearAdjust() {
    this.adjustBase = null;
    this.adjust = { hue: 0, sat: 0, light: 0, contrast: 0 };
  }
  restart(state) {
    this.clearAdjust();
    this.state = copySkinState(state);
    this.history.reset(state);
    this.historyTick++;
  }
  stateFrom(applied, draft) {
    const species = cleanSpecies(this.state.species) || cleanSpecies(this.liveSpecies);
    let s = layPlatformSkin(defaultSkinState(species), applied);
    if (draft) s = layPlatformSkin(s, draft);
    return s;
  }
  presetState(preset) {
    return layPlatformSkin(defaultSkinState(cleanSpecies(preset?.species)), preset?.skin);
  }
  setTab(tab) {
    this.tab = tab;
    try {
      sessionStorage.setItem(TAB_KEY, tab);
    } catch {
      // A session without storage only forgets the section.
    }
  }
  say(text) {
    this.message = text;
    this.error = null;
  }
  fail(error) {
    this.error = errorText(error) || 'Error desconocido';
    this.message = null;
  }
  startTicker() {
    const id = setInterval(() => (this.nowMs = this.#now()), 1000);
    return () => clearInterval(id);
  }

  /* ---------- platform ---------- */

  async platformCall(method, path, body = null) {
    const answer = await api.friendsApi(method, path, body);
    if (answer && typeof answer === 'object' && typeof answer.error === 'string') {
      throw typeof answer.message === 'string' && answer.message !== '' ? `${answer.error}: ${answer.message}` : answer.error;
    }
    return answer ?? {};
  }

  async run(action) {
    // Refuse while another action runs, and take `busy` before any question: two quick presses
    // must not apply (and charge) twice.
    if (this.busy) return undefined;
    this.busy = true;
    this.error = null;
    this.message = null;
    try {
      return await action();
    } catch (e) {
      this.fail(e);
      // The refresh brings the platform's remaining time; it keeps the refusal on screen.
      if (String(e).includes('SKIN_COOLDOWN')) this.refresh(false, true);
      return undefined;
    } finally {
      this.busy = false;
    }
  }

  async refresh(force = false, keepError = false) {
    const ticket = ++this.#asked.skin;
    if (this.data === null) this.loading = true;
    if (!keepError) this.error = null;
    try {
      const answer = await api.friendsApi('GET', '/api/me/skin');
      if (ticket !== this.#asked.skin) return;
      this.data = answer && typeof answer === 'object' ? answer : {};
      if (force || !this.loaded) {
        const species = cleanSpecies(this.state.species) || cleanSpecies(this.data.liveSpecies) || cleanSpecies(this.data.species);
        let s = layPlatformSkin(defaultSkinState(species), this.data.applied);
        if (this.data.draft) s = layPlatformSkin(s, this.data.draft);
        this.restart(s);
        this.loaded = true;
      }
      const now = this.#now();
      this.nowMs = now;
      this.cooldownEndsAt = now + Math.max(0, finiteOr(this.data.cooldown?.remainingMs, 0));
    } catch (e) {
      if (ticket === this.#asked.skin) this.fail(e);
    } finally {
      if (ticket === this.#asked.skin) this.loading = false;
    }
  }

  saveDraft() {
    return this.run(async () => {
      const a = await this.platformCall('POST', '/api/me/skin/draft', { skin: toPlatformSkin(this.state) });
      this.say(typeof a.message === 'string' ? a.message : 'Borrador guardado.');
      this.refresh();
    });
  }

  apply(state = this.state) {
    return this.run(async () => {
      if (!(await ask('¿Guardar y aplicar esta skin? Puede tener un costo en Corv.'))) return;
      const a = await this.platformCall('POST', '/api/me/skin/apply', { skin: toPlatformSkin(state) });
      this.say(typeof a.message === 'string' ? a.message : 'Skin aplicada.');
      this.refresh();
      if (this.appliedHistoryLoaded) this.loadHistory();
    });
  }

  reset() {
    return this.run(async () => {
      if (!(await ask('¿Quitar la skin personalizada guardada?'))) return;
      const a = await this.platformCall('POST', '/api/me/skin/reset', {});
      this.say(typeof a.message === 'string' ? a.message : 'Skin personalizada quitada.');
      this.refresh(true);
    });
  }

  applyCatalog(design, species) {
    if (!species) {
      this.error = 'Elige la especie a la que aplicar la skin.';
      this.message = null;
      return Promise.resolve();
    }
    return this.run(async () => {
      const cost = design?.kind === 'donation' ? '' : 'Puede tener un costo en Corv.';
      if (!(await ask(`¿Aplicar «${design?.label ?? ''}» a ${species}? Sus valores no se pueden previsualizar en 3D. ${cost}`))) return;
      const a = await this.platformCall('POST', '/api/me/skin/apply-catalog', { catalogId: design?.id, species });
      this.say(
        typeof a.message === 'string'
          ? a.message
          : a.appliedLive === true
            ? 'Skin aplicada a tu dino.'
            : a.appliedOnLogin === true
              ? 'Skin guardada: se aplicará al entrar al servidor.'
              : 'Skin aplicada.',
      );
      this.refresh();
      if (this.appliedHistoryLoaded) this.loadHistory();
    });
  }

  #takePresets(answer) {
    if (Array.isArray(answer?.presets) && this.data) this.data = { ...this.data, presets: answer.presets };
  }

  async loadPresetMax() {
    const ticket = ++this.#asked.presets;
    try {
      const a = await this.platformCall('GET', '/api/me/skin/presets');
      if (ticket !== this.#asked.presets) return;
      this.#takePresets(a);
      const max = finiteOr(a.max, 0);
      if (max > 0) this.presetMax = max;
    } catch {
      // The library keeps the capacity it has.
    }
  }

  async savePreset(name) {
    let ok = false;
    await this.run(async () => {
      const a = await this.platformCall('POST', '/api/me/skin/presets', {
        name,
        skin: toPlatformSkin(this.state),
        species: this.state.species,
      });
      this.#takePresets(a);
      this.say('Skin guardada en tu biblioteca.');
      ok = true;
    });
    return ok;
  }

  deletePreset(preset) {
    return this.run(async () => {
      if (!(await ask(`¿Borrar «${preset?.name ?? ''}» de tu biblioteca?`))) return;
      const a = await this.platformCall('POST', '/api/me/skin/presets/delete', { id: preset?.id });
      this.#takePresets(a);
      this.say('Skin borrada de tu biblioteca.');
    });
  }

  async loadShares() {
    const ticket = ++this.#asked.shares;
    try {
      const a = await this.platformCall('GET', '/api/me/skin/shares');
      if (ticket !== this.#asked.shares) return;
      this.shares = list(a.shares);
      const max = finiteOr(a.max, 0);
      if (max > 0) this.shareMax = max;
    } catch (e) {
      if (ticket === this.#asked.shares) this.fail(e);
    }
  }

  async loadHistory() {
    const ticket = ++this.#asked.history;
    try {
      const a = await this.platformCall('GET', '/api/me/skin/history');
      if (ticket !== this.#asked.history) return;
      this.appliedHistory = list(a.history);
      const max = finiteOr(a.max, 0);
      if (max > 0) this.appliedHistoryMax = max;
      this.appliedHistoryLoaded = true;
    } catch (e) {
      if (ticket === this.#asked.history) this.fail(e);
    }
  }

  async shareCurrent(name) {
    let link = null;
    await this.run(async () => {
      const a = await this.platformCall('POST', '/api/me/skin/share', {
        name,
        skin: toPlatformSkin(this.state),
        species: this.state.species,
      });
      if (Array.isArray(a.shares)) this.shares = list(a.shares);
      link = typeof a.url === 'string' && a.url !== '' ? a.url : typeof a.code === 'string' && a.code !== '' ? shareLink(a.code) : null;
      this.say('Enlace creado.');
    });
    return link;
  }

  deleteShare(share) {
    return this.run(async () => {
      if (!(await ask(`¿Borrar el enlace «${share?.name ?? ''}»? Quien lo tenga dejará de poder abrirlo.`))) return;
      const a = await this.platformCall('POST', '/api/me/skin/share/delete', { code: share?.code });
      this.shares = Array.isArray(a.shares) ? list(a.shares) : this.shares.filter((s) => s.code !== share?.code);
      this.say('Enlace borrado.');
    });
  }

  async importShared(code) {
    let ok = false;
    await this.run(async () => {
      let a;
      try {
        a = await this.platformCall('GET', '/api/public/skin-share?code=' + encodeURIComponent(code));
      } catch (e) {
        const text = String(e);
        throw text.includes('NOT_FOUND') || text.includes('REQUEST_FAILED') ? 'NOT_FOUND' : e;
      }
      if (!a?.skin || typeof a.skin !== 'object') throw 'NOT_FOUND';
      const species = cleanSpecies(a.species) || this.state.species;
      this.edit({ ...layPlatformSkin(this.state, a.skin), species });
      this.say(`Skin «${typeof a.name === 'string' && a.name !== '' ? a.name : code}» cargada en el editor.`);
      ok = true;
    });
    return ok;
  }
}
