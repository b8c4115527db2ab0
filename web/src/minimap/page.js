// The minimap page: holds the view state, reads what the core and the platform know, follows
// their events and redraws the canvas after every change. Drag and wheel place and size the
// window per game resolution. Every timer, listener and capture ends with the page.
import * as api from '../lib/api.js';
import { ListenerBag } from '../lib/api.js';
import { LatestGate } from '../lib/latest.js';
import { frameKey } from './frame-key.js';
import { aiCreatureColor, colorOr, isFiniteNumber, logDebug, logError, waypointGlyph } from '../lib/prime.js';
import { emit } from '../lib/platform.js';
import { drawFrame } from './render.js';
import {
  SIZE_MAX,
  SIZE_MIN,
  buildPois,
  datasetTime,
  dinoFromPlayer,
  panelHeights,
  primeFromPlayer,
  profileFor,
  profileKey,
  readSettings,
} from './settings.js';
import { headingLabel, micText, textsFor } from './texts.js';

export const MAX_SPEAKER_ROWS = 6;
export const MAX_ROOM_PLAYERS = 100;
export const MAX_LINES = 500;
export const MAX_LINE_POINTS = 180;
const MAX_WAYPOINTS = 1000;
const LINE_FALLBACK = '#e8a33d';
const MIC_STATES = new Set(['ready', 'transmitting', 'muted']);
export const DRAG_STEP_MS = 45;
export const WHEEL_SAVE_MS = 140;
const POLL_MS = { pack: 5000, ai: 4000, territories: 20000, chaos: 60000 };
const FRESHWATER_WIDTH = 1250;

const OWN_LINES = new Set(['maproom state', 'vornpilot state', 'auth state', 'chaos portals']);
const clamp01 = (v) => Math.min(1, Math.max(0, v));
const errorText = (e) => (typeof e === 'string' ? e : String(e?.message ?? e));

export function createView() {
  return {
    position: null,
    trailPx: [],
    pois: [],
    waypoints: [],
    nearestWaypoint: null,
    basemap: null,
    miniScale: 1,
    freshwater: null,
    pxPerM: 0.7,
    sizePx: 260,
    radiusM: 600,
    rotationMode: 'north',
    opacity: 0.85,
    showTrail: true,
    showWaypoints: true,
    showFreshwater: true,
    clickToExpand: false,
    expanded: false,
    playerColor: '#ffe600',
    arrowColor: '#ffe600',
    poiSizePx: 3.5,
    creatureSizePx: 18,
    creatureColor: '#d5a858',
    waypointSizePx: 4,
    waypointColor: '#e8a33d',
    friendSizePx: 6,
    trailColor: '#ffcc55',
    territories: [],
    roomLines: [],
    roomPlayers: [],
    roomPlayerId: null,
    manadaFriends: [],
    aiCreatures: [],
    panelH: 0,
    voiceH: 0,
    questsH: 0,
    dino: null,
    prime: null,
    voice: [],
    voiceMic: 'off',
    poiDatasetUpdatedAtMs: null,
    profileSaveError: false,
    questLang: 'es',
    compassLetters: textsFor('es').compassLetters,
    hintText: textsFor('es').hint,
    headingLabel: '',
    headingUnknown: textsFor('es').headingUnknown,
    compassKey: null,
    dpr: 1,
  };
}

// A position both of whose coordinate pairs are finite; the heading only when finite.
export function cleanPosition(p) {
  if (!p || !isFiniteNumber(p.xCm) || !isFiniteNumber(p.yCm) || !isFiniteNumber(p.px) || !isFiniteNumber(p.py)) return null;
  return { xCm: p.xCm, yCm: p.yCm, px: p.px, py: p.py, headingDeg: isFiniteNumber(p.headingDeg) ? p.headingDeg : null, compassKey: p.compassKey ?? null };
}

const pointPairs = (points) =>
  (Array.isArray(points) ? points : [])
    .slice(0, MAX_LINE_POINTS)
    .filter((p) => isFiniteNumber(p?.px) && isFiniteNumber(p?.py))
    .map((p) => [p.px, p.py]);

// Room lines (own colour, else the author's, else the fallback) followed by local lines.
export function buildLines(room, localLines) {
  const players = new Map((room?.players ?? []).map((p) => [p?.id, p]));
  const out = [];
  for (const line of Array.isArray(room?.lines) ? room.lines : []) {
    if (out.length >= MAX_LINES) break;
    const author = players.get(line?.playerId);
    out.push({ color: colorOr(line?.color, colorOr(author?.color, LINE_FALLBACK)), points: pointPairs(line?.points) });
  }
  for (const line of Array.isArray(localLines) ? localLines : []) {
    if (out.length >= MAX_LINES) break;
    out.push({ color: colorOr(line?.color, LINE_FALLBACK), points: pointPairs(line?.points) });
  }
  return out;
}

export function roomPlayers(room) {
  return (Array.isArray(room?.players) ? room.players : [])
    .filter((p) => p && isFiniteNumber(p.px) && isFiniteNumber(p.py))
    .slice(0, MAX_ROOM_PLAYERS)
    .map((p) => ({ id: p.id, name: p.name, px: p.px, py: p.py, color: colorOr(p.color, null) }));
}

export function territoryShapes(list) {
  return list.map((z) => ({
    id: z.id,
    name: z.name,
    px: z.px,
    py: z.py,
    rPx: z.rPx,
    color: colorOr(z.owner?.color, '#f59e0b'),
    owned: z.owner != null,
    fighting: z.capturing != null || z.contested === true,
  }));
}

// The speaker rows and microphone state of one voice payload.
export function voiceRows(payload) {
  if (payload?.active !== true) return { rows: [], mic: 'off' };
  const rows = (Array.isArray(payload.rows) ? payload.rows : [])
    .slice(0, MAX_SPEAKER_ROWS)
    .map((r) => ({ label: String(r?.label ?? ''), speaking: r?.speaking === true }));
  return { rows, mic: MIC_STATES.has(payload.micState) ? payload.micState : 'ready' };
}

export class MinimapPage {
  view = createView();
  #env;
  #drawnFrom = null;
  #bag = new ListenerBag();
  #timers = new Set();
  #intervals = new Set();
  #cleanups = [];
  #stopped = false;
  #tree = {};
  #settings = readSettings({});
  #gameRect = null;
  #pendingSize = null;
  #pendingPct = null;
  #wheelTimer = null;
  #rawLayers = [];
  #portals = [];
  #territories = null; // the last fetched list, null until one arrived
  #territoryId = null;
  #territory = null;
  #territoryKnown = false;
  #territoryCounter = 0;
  #announced = new Set();
  #mapSource = null;
  #mapWidth = 0;
  #overlay = null;
  #onServer = false;
  #readySent = false;
  #localLines = [];
  #room = null;
  // Read answers overtaken by an event are dropped: each counts its events.
  #events = { settings: 0, position: 0, room: 0, auth: 0, dino: 0 };
  #gates = {
    rect: new LatestGate(),
    nearest: new LatestGate(),
    waypoints: new LatestGate(),
    pack: new LatestGate(),
    ai: new LatestGate(),
    territories: new LatestGate(),
    chaos: new LatestGate(),
    lines: new LatestGate(),
  };
  #reloadGen = 0;
  #patchIssued = 0;
  #patchApplied = 0;
  #drag = null;

  // env: {window, canvas, button, now, fetch, createImageBitmap}
  constructor(env) {
    const win = env.window ?? globalThis.window;
    this.#env = {
      window: win,
      canvas: env.canvas,
      button: env.button ?? null,
      now: env.now ?? (() => Date.now()),
      fetch: env.fetch ?? ((...a) => win.fetch(...a)),
      createImageBitmap: env.createImageBitmap ?? ((...a) => win.createImageBitmap(...a)),
    };
    this.ctx = env.canvas.getContext('2d');
  }

  get texts() {
    return textsFor(this.#settings.language);
  }

  get stopped() {
    return this.#stopped;
  }

  /* ---------- start and stop ---------- */

  async start() {
    const win = this.#env.window;
    const onHide = () => this.stop();
    win.addEventListener('pagehide', onHide);
    this.#cleanups.push(() => win.removeEventListener('pagehide', onHide));

    await this.#step('settings', async () => {
      await this.#bag.add(api.onSettingsChanged((tree) => this.#onSettings(tree)));
      const seen = this.#events.settings;
      const tree = await api.getSettings();
      await this.#readGameRect();
      if (this.#events.settings === seen) this.#applyTree(tree);
    });
    await this.#step('map info', () => this.#loadMapInfo(this.#reloadGen));
    await this.#step('position', () => this.#bag.add(api.onPositionUpdate((p) => this.#onPosition(p))));
    await this.#step('subscriptions', async () => {
      await this.#bag.add(api.onWaypointsChanged(() => this.#loadWaypoints()));
      await this.#bag.add(api.onTrailChanged((t) => this.#setTrail(t)));
      this.#installPointer();
      await this.#bag.add(api.onLocalLinesChanged(() => this.#loadLocalLines()));
      await this.#bag.add(api.onMaproomState((s) => this.#onRoom(s)));
      await this.#bag.add(api.onMinimapVoice((v) => this.#onVoice(v)));
    });
    await this.#step('maproom state', async () => {
      const seen = this.#events.room;
      const room = await api.maproomState();
      if (this.#events.room === seen) this.#onRoom(room, true);
    });
    await this.#step('local lines', () => this.#loadLocalLines());
    await this.#step('polls', () => {
      this.#every(POLL_MS.pack, () => this.#pollPack());
      this.#every(POLL_MS.ai, () => this.#pollAi());
      this.#every(POLL_MS.territories, () => this.#pollTerritories());
    });
    await this.#step('auth state', async () => {
      await this.#bag.add(api.onAuthChanged((a) => this.#onAuth(a)));
      const seen = this.#events.auth;
      let auth = null;
      try {
        auth = await api.corvanthAuthState(false);
      } finally {
        if (this.#events.auth === seen) this.#setOnServer(auth?.onCorvanthServer === true);
      }
    });
    await this.#step('vornpilot state', async () => {
      await this.#bag.add(api.onDinoUpdate((u) => this.#onDino(u)));
      const seen = this.#events.dino;
      const state = await api.vornpilotState();
      if (this.#events.dino === seen && state?.lastUpdate) this.#onDino(state.lastUpdate, true);
    });
    await this.#step('fetch subscription', () => this.#bag.add(api.onFetchFinished(() => this.reload())));
    await this.#step('position read', async () => {
      const seen = this.#events.position;
      const position = await api.getCurrentPosition();
      if (this.#events.position === seen) this.#setPosition(position);
    });
    await this.#step('trail read', async () => this.#setTrail(await api.getCurrentTrail()));
    this.redraw();
    this.#sendReady();
    await this.#step('expanded subscription', async () => {
      await this.#bag.add(api.onMinimapExpanded((e) => this.#setExpanded(e === true)));
      this.#wireButtons();
    });
    const gen = this.#reloadGen;
    await this.#loadImages(gen);
    await this.#step('chaos portals', () => this.#every(POLL_MS.chaos, () => this.#pollChaos()));
    await this.#loadWaypoints();
  }

  // One guarded step of the start: a failure is logged and the next step runs all the same.
  // Optional reads have a line of their own; the others say which step of the start failed.
  async #step(name, run) {
    if (this.#stopped) return;
    try {
      await run();
    } catch (e) {
      const own = OWN_LINES.has(name);
      this.#log(own ? `[minimap] ${name} failed: ${errorText(e)}` : `[minimap] init failed: ${name}: ${errorText(e)}`);
    }
  }

  #sendReady() {
    if (this.#readySent || this.#stopped) return;
    this.#readySent = true;
    Promise.resolve()
      .then(() => emit('minimap://ready', {}))
      .catch((e) => this.#log(`[minimap] init failed: ${errorText(e)}`));
  }

  #log(text, record = logError) {
    try {
      Promise.resolve(record(text)).catch(() => {});
    } catch {
      // logging never breaks the page
    }
  }

  stop() {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#bag.dispose();
    for (const t of this.#timers) clearTimeout(t);
    for (const t of this.#intervals) clearInterval(t);
    this.#timers.clear();
    this.#intervals.clear();
    this.#endDrag();
    for (const undo of this.#cleanups.splice(0)) undo();
    for (const gate of Object.values(this.#gates)) gate.close();
    this.view.basemap?.close?.();
    this.view.freshwater?.bitmap?.close?.();
  }

  #later(ms, run) {
    const t = setTimeout(() => {
      this.#timers.delete(t);
      if (!this.#stopped) run();
    }, ms);
    this.#timers.add(t);
    return t;
  }

  #cancel(t) {
    if (t == null) return;
    clearTimeout(t);
    this.#timers.delete(t);
  }

  #every(ms, run) {
    run();
    const t = setInterval(() => {
      if (!this.#stopped) run();
    }, ms);
    this.#intervals.add(t);
  }

  get #hidden() {
    return this.#env.window.document?.visibilityState === 'hidden';
  }

  /* ---------- settings and size ---------- */

  #onSettings(tree) {
    this.#events.settings++;
    // A tree from the core supersedes the answers of every save sent before it.
    this.#patchApplied = this.#patchIssued;
    this.#applyTree(tree);
    if (this.#mapSource !== null && this.#settings.basemap !== this.#mapSource) this.reload();
  }

  #applyTree(tree) {
    this.#tree = tree && typeof tree === 'object' ? tree : {};
    const s = readSettings(this.#tree);
    this.#settings = s;
    const v = this.view;
    Object.assign(v, {
      rotationMode: s.rotationMode,
      opacity: s.opacity,
      showTrail: s.showTrail,
      showWaypoints: s.showWaypoints,
      showFreshwater: s.layerShown('freshwater'),
      clickToExpand: s.clickToExpand,
      playerColor: s.playerColor,
      arrowColor: s.arrowColor,
      poiSizePx: s.poiSizePx,
      creatureSizePx: s.creatureSizePx,
      creatureColor: s.creatureColor,
      waypointSizePx: s.waypointSizePx,
      waypointColor: s.waypointColor,
      friendSizePx: s.friendSizePx,
      trailColor: s.trailColor,
      questLang: s.language,
      compassLetters: this.texts.compassLetters,
      hintText: this.texts.hint,
      headingUnknown: this.texts.headingUnknown,
    });
    this.#rebuildPois();
    if (!s.layerShown('animal')) this.view.aiCreatures = [];
    this.#showTerritories();
    this.#recomputePanels();
    this.#refreshHeading();
    this.#checkNearby();
    this.redraw();
  }

  get profile() {
    return profileFor(this.#tree, this.#gameRect);
  }

  // Size and radius for the next frame.
  settleSize() {
    const v = this.view;
    const s = this.#settings;
    if (v.expanded) {
      const win = this.#env.window;
      const below = v.panelH + v.voiceH + v.questsH;
      const side = Math.min(win.innerWidth, Math.max(120, win.innerHeight - below));
      if (side > 0) v.sizePx = side;
      v.radiusM = Math.max(s.radiusM, 1400);
    } else {
      v.sizePx = this.#pendingSize ?? this.profile?.sizePx ?? s.sizePx;
      v.radiusM = s.radiusM;
    }
  }

  redraw() {
    if (this.#stopped) return;
    this.settleSize();
    this.view.dpr = this.#env.window.devicePixelRatio || 1;
    const now = this.#env.now();
    // A frame that would paint what the canvas shows already is left out.
    const key = frameKey(this.view, now);
    if (key !== this.#drawnFrom) {
      drawFrame(this.ctx, this.view, now);
      this.#drawnFrom = key;
    }
    this.#updateButton();
    this.#updateTooltip();
  }

  #recomputePanels() {
    const { panelH, questsH } = panelHeights(this.#settings, this.#onServer, this.view.dino, this.view.prime);
    this.view.panelH = panelH;
    this.view.questsH = questsH;
  }

  async #readGameRect() {
    const gate = this.#gates.rect;
    const n = gate.next();
    try {
      const rect = await api.minimapGameClientRect();
      if (!gate.current(n)) return false;
      const valid = Array.isArray(rect) && rect.length === 4 && rect.every(isFiniteNumber) ? rect : null;
      const before = this.#gameRect;
      this.#gameRect = valid;
      return before?.[2] !== valid?.[2] || before?.[3] !== valid?.[3];
    } catch (e) {
      if (!gate.current(n)) return false;
      this.#gameRect = null;
      this.#log(`[minimap] game client rectangle failed: ${errorText(e)}`);
      return false;
    }
  }

  /* ---------- map data ---------- */

  async #loadMapInfo(gen) {
    const info = await api.loadMapInfo();
    if (gen !== this.#reloadGen || this.#stopped) return false;
    this.view.pxPerM = isFiniteNumber(info?.pxPerMX) && info.pxPerMX > 0 ? info.pxPerMX : this.view.pxPerM;
    this.#mapWidth = isFiniteNumber(info?.imageWidthPx) ? info.imageWidthPx : 0;
    this.#mapSource = typeof info?.source === 'string' ? info.source : null;
    const fw = (info?.overlays ?? []).find((o) => o?.key === 'freshwater');
    this.#overlay = fw && Array.isArray(fw.boundsPx) && fw.boundsPx.length === 4 && fw.boundsPx.every(isFiniteNumber) ? fw : null;
    return true;
  }

  // Full reload after a download or a basemap change; answers of an older reload are dropped.
  async reload() {
    const gen = ++this.#reloadGen;
    try {
      if (!(await this.#loadMapInfo(gen))) return;
    } catch {
      return;
    }
    await this.#loadImages(gen);
    if (gen !== this.#reloadGen) return;
    this.#pollChaos();
    try {
      const seen = this.#events.position;
      const [position, trail] = await Promise.all([api.getCurrentPosition(), api.getCurrentTrail()]);
      if (gen !== this.#reloadGen) return;
      if (this.#events.position === seen) this.#setPosition(position);
      this.#setTrail(trail);
    } catch {
      // the last position stays
    }
    this.#checkNearby();
    await this.#loadWaypoints();
    await this.#loadLocalLines();
    this.redraw();
  }

  async #loadImages(gen) {
    try {
      const layers = await api.getPoisRender();
      if (gen !== this.#reloadGen || this.#stopped) return;
      this.#rawLayers = Array.isArray(layers) ? layers : [];
      this.view.poiDatasetUpdatedAtMs = datasetTime(this.#rawLayers);
      this.#rebuildPois();
      this.#checkNearby();
      this.redraw();
    } catch {
      // POIs stay as they were
    }
    try {
      const urls = await api.loadBasemapUrls();
      const width = isFiniteNumber(urls?.minimapDecodeWidth) && urls.minimapDecodeWidth > 0 ? urls.minimapDecodeWidth : null;
      const bitmap = await this.#decode(urls.minimap, width);
      if (gen !== this.#reloadGen || this.#stopped) {
        bitmap.close?.();
      } else {
        const old = this.view.basemap;
        this.view.basemap = bitmap;
        if (old && old !== bitmap) old.close?.();
        this.view.miniScale = this.#mapWidth > 0 ? bitmap.width / this.#mapWidth : NaN;
        this.redraw();
      }
    } catch {
      // the basemap stays as it was
    }
    try {
      const overlay = this.#overlay;
      if (!overlay) {
        if (gen === this.#reloadGen) {
          this.view.freshwater?.bitmap?.close?.();
          this.view.freshwater = null;
        }
        return;
      }
      const bitmap = await this.#decode(overlay.url, FRESHWATER_WIDTH);
      if (gen !== this.#reloadGen || this.#stopped) {
        bitmap.close?.();
        return;
      }
      const [x0, y0, x1, y1] = overlay.boundsPx;
      const old = this.view.freshwater?.bitmap;
      this.view.freshwater = { bitmap, x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
      if (old && old !== bitmap) old.close?.();
      this.redraw();
    } catch {
      // the overlay stays as it was
    }
  }

  async #decode(url, width) {
    const response = await this.#env.fetch(url);
    if (!response.ok) throw new Error(`image ${response.status}`);
    const blob = await response.blob();
    const options = width ? { resizeWidth: width, resizeQuality: 'high' } : { resizeQuality: 'high' };
    return this.#env.createImageBitmap(blob, options);
  }

  #rebuildPois() {
    this.view.pois = buildPois(this.#rawLayers, this.#portals, this.#settings);
  }

  async #loadWaypoints() {
    const gate = this.#gates.waypoints;
    const n = gate.next();
    let list = [];
    try {
      const answer = await api.listWaypointsPx();
      list = Array.isArray(answer) ? answer : [];
    } catch {
      list = [];
    }
    if (!gate.current(n)) return;
    this.view.waypoints = list
      .filter((w) => w && isFiniteNumber(w.x) && isFiniteNumber(w.y) && isFiniteNumber(w.px) && isFiniteNumber(w.py))
      .slice(0, MAX_WAYPOINTS)
      .map((w) => ({ id: w.id, xCm: w.x, yCm: w.y, px: w.px, py: w.py, color: colorOr(w.color, null), glyph: waypointGlyph(w.name) }));
    this.redraw();
    await this.#loadNearest();
  }

  async #loadNearest() {
    const gate = this.#gates.nearest;
    const n = gate.next();
    let nearest = null;
    try {
      const answer = await api.nearestWaypoint();
      if (answer && isFiniteNumber(answer.bearingDeg) && isFiniteNumber(answer.distanceM)) {
        const listed = this.view.waypoints.find((w) => w.id === answer.id);
        nearest = {
          bearingDeg: answer.bearingDeg,
          distanceM: answer.distanceM,
          color: listed?.color ?? null,
          glyph: listed?.glyph ?? waypointGlyph(answer.name),
        };
      }
    } catch {
      nearest = null;
    }
    if (!gate.current(n)) return;
    this.view.nearestWaypoint = nearest;
    this.redraw();
  }

  async #loadLocalLines() {
    const gate = this.#gates.lines;
    const n = gate.next();
    let lines = [];
    try {
      const answer = await api.localLinesPx();
      lines = Array.isArray(answer) ? answer : [];
    } catch {
      lines = [];
    }
    if (!gate.current(n)) return;
    this.#localLines = lines;
    this.view.roomLines = buildLines(this.#room, this.#localLines);
    this.redraw();
  }

  #setTrail(trail) {
    const segments = Array.isArray(trail?.segmentsPx) ? trail.segmentsPx : [];
    this.view.trailPx = segments.filter(Array.isArray);
    this.redraw();
  }

  /* ---------- position ---------- */

  #setPosition(p) {
    const position = cleanPosition(p);
    this.view.position = position;
    this.view.compassKey = position?.compassKey ?? null;
    this.#refreshHeading();
  }

  #refreshHeading() {
    const p = this.view.position;
    this.view.headingLabel = p ? headingLabel(p.headingDeg, p.compassKey, this.#settings.language) : '';
  }

  async #onPosition(payload) {
    this.#events.position++;
    const position = cleanPosition(payload);
    if (!position) return;
    this.#setPosition(position);
    this.#checkTerritory();
    this.#checkNearby();
    this.redraw();
    const changed = await this.#readGameRect();
    if (this.#stopped) return;
    if (changed) this.#applyTree(this.#tree);
    await this.#loadNearest();
  }

  // The nearby-creature alert: one alert per creature point entering the radius.
  #checkNearby() {
    const pos = this.view.position;
    if (!this.#settings.nearbyAlert || !pos) {
      this.#announced.clear();
      return;
    }
    try {
      const radius = this.#settings.nearbyRadiusM;
      const current = new Map();
      for (const layer of this.#rawLayers) {
        if (layer?.key !== 'animal' || layer.kind !== 'point' || !Array.isArray(layer.items)) continue;
        for (const item of layer.items) {
          if (!isFiniteNumber(item?.xCm) || !isFiniteNumber(item?.yCm)) continue;
          const d = Math.hypot(item.xCm - pos.xCm, item.yCm - pos.yCm) / 100;
          if (d > radius) continue;
          current.set(`${Math.round(item.xCm / 100)},${Math.round(item.yCm / 100)}`, d);
        }
      }
      for (const [key, d] of current) {
        if (this.#announced.has(key)) continue;
        emit('alert://nearby-creature', { distanceM: Math.round(d) }).catch((e) =>
          this.#log(`[minimap] nearby-creature alert failed: ${errorText(e)}`),
        );
      }
      this.#announced = new Set(current.keys());
    } catch (e) {
      this.#log(`[minimap] nearby-creature alert failed: ${errorText(e)}`);
    }
  }

  /* ---------- territories ---------- */

  #showTerritories() {
    this.view.territories = this.#settings.layerShown('territory') && this.#territories ? territoryShapes(this.#territories) : [];
  }

  #territoryAt(pos) {
    return (this.#territories ?? []).find((z) => Math.hypot(pos.px - z.px, pos.py - z.py) <= z.rPx) ?? null;
  }

  #checkTerritory() {
    const pos = this.view.position;
    if (!pos || !this.#territories) return;
    const inside = this.#territoryAt(pos);
    const id = inside?.id ?? null;
    if (!this.#territoryKnown) {
      this.#territoryKnown = true;
      this.#territoryId = id;
      this.#territory = inside;
      return;
    }
    if (id === this.#territoryId) return;
    const old = this.#territory;
    this.#territoryId = id;
    this.#territory = inside;
    try {
      if (old) this.#sendTerritoryItem(this.texts.territoryLeft + String(old.name ?? ''), 'info');
      if (inside) {
        const owner = inside.owner;
        const tag = typeof owner?.tag === 'string' && owner.tag !== '' ? owner.tag : owner?.name;
        const text = this.texts.territoryEntered + String(inside.name ?? '') + (owner ? ` [${tag ?? ''}]` : '');
        this.#sendTerritoryItem(text, owner ? 'warn' : 'info');
      }
    } catch (e) {
      this.#log(`[minimap] territory alert failed: ${errorText(e)}`);
    }
  }

  #sendTerritoryItem(text, severity) {
    const now = this.#env.now();
    const item = { id: -(now * 100 + (this.#territoryCounter++ % 100)), ts: now, category: 'territory', severity, icon: 'territory', text };
    emit('feed://events', [item]).catch((e) => this.#log(`[minimap] territory alert failed: ${errorText(e)}`));
  }

  /* ---------- feeds ---------- */

  async #feed(name, load, apply) {
    const gate = this.#gates[name];
    const n = gate.next();
    try {
      const list = await load();
      if (!gate.current(n) || this.#stopped) return;
      apply(Array.isArray(list) ? list : []);
      this.redraw();
    } catch (e) {
      if (name === 'chaos' && gate.current(n)) {
        // Signed out, the platform has no portals for this user: a state, not a failure.
        const text = errorText(e);
        this.#log(`[minimap] chaos portals failed: ${text}`, text.includes('LOGIN_REQUIRED') ? logDebug : logError);
      }
    }
  }

  #pollPack() {
    return this.#feed('pack', api.loadPackFriends, (list) => {
      this.view.manadaFriends = list.filter((f) => isFiniteNumber(f?.px) && isFiniteNumber(f?.py)).map((f) => ({ id: f.id, name: f.name, px: f.px, py: f.py }));
    });
  }

  #pollAi() {
    if (!this.#settings.layerShown('animal') || !this.view.position || this.#hidden) {
      this.view.aiCreatures = [];
      return undefined;
    }
    return this.#feed('ai', api.loadAiCreatures, (list) => {
      this.view.aiCreatures = list
        .filter((c) => isFiniteNumber(c?.px) && isFiniteNumber(c?.py))
        .map((c) => ({ id: c.id, px: c.px, py: c.py, color: aiCreatureColor(c.species) }));
    });
  }

  #pollTerritories() {
    if (this.#hidden && this.#territoryKnown) return undefined;
    return this.#feed('territories', api.loadTerritories, (list) => {
      this.#territories = list.filter((z) => isFiniteNumber(z?.px) && isFiniteNumber(z?.py) && isFiniteNumber(z?.rPx));
      this.#showTerritories();
      this.#checkTerritory();
    });
  }

  #pollChaos() {
    return this.#feed('chaos', api.loadChaosPortals, (list) => {
      this.#portals = list;
      this.#rebuildPois();
    });
  }

  /* ---------- room, voice, platform ---------- */

  #onRoom(state, fromRead = false) {
    if (!fromRead) this.#events.room++;
    this.#room = state && typeof state === 'object' ? state : null;
    this.view.roomPlayers = roomPlayers(this.#room);
    this.view.roomPlayerId = typeof this.#room?.playerId === 'string' ? this.#room.playerId : null;
    this.view.roomLines = buildLines(this.#room, this.#localLines);
    this.redraw();
  }

  #onVoice(payload) {
    const { rows, mic } = voiceRows(payload);
    this.view.voice = rows;
    this.view.voiceMic = mic;
    this.view.voiceH = rows.length > 0 ? rows.length * 22 + 4 : 0;
    api.setMinimapVoiceRows(rows.length).catch(() => {});
    this.redraw();
  }

  #onAuth(auth) {
    this.#events.auth++;
    this.#setOnServer(auth?.onCorvanthServer === true);
  }

  #setOnServer(on) {
    if (on === this.#onServer) return;
    this.#onServer = on;
    this.#recomputePanels();
    this.redraw();
  }

  #onDino(update, fromRead = false) {
    if (!fromRead) this.#events.dino++;
    const player = update?.player;
    if (!player || typeof player !== 'object') return;
    this.view.dino = dinoFromPlayer(player);
    this.view.prime = primeFromPlayer(player);
    this.#recomputePanels();
    this.redraw();
  }

  #setExpanded(expanded) {
    if (this.view.expanded === expanded) return;
    this.view.expanded = expanded;
    this.redraw();
  }

  /* ---------- button, tooltip, click ---------- */

  #wireButtons() {
    const button = this.#env.button;
    const canvas = this.#env.canvas;
    if (button) {
      const onButton = (e) => {
        e.stopPropagation();
        api.toggleMapView().catch(() => {});
      };
      button.addEventListener('click', onButton);
      this.#cleanups.push(() => button.removeEventListener('click', onButton));
    }
    const onClick = (e) => this.#onCanvasClick(e);
    canvas.addEventListener('click', onClick);
    this.#cleanups.push(() => canvas.removeEventListener('click', onClick));
    this.#updateButton();
  }

  #onCanvasClick(e) {
    if (!this.#settings.clickToExpand) return;
    const S = this.view.sizePx;
    const x = e.offsetX;
    const y = e.offsetY;
    const hit = this.view.expanded ? x >= S - 28 && y <= 28 : y >= 0 && y <= S;
    if (hit) api.toggleMinimapExpand().catch(() => {});
  }

  #updateButton() {
    const button = this.#env.button;
    if (!button) return;
    const s = this.#settings;
    const shown = s.clickToExpand || s.clickThroughOff;
    const v = this.view;
    const label = v.expanded ? this.texts.collapse : this.texts.expand;
    const icon = v.expanded ? 'close' : 'map';
    const bottom = v.expanded ? '' : `${v.panelH + v.voiceH + v.questsH + 8}px`;
    // Written only when they change: each write is a style pass in the page.
    if (button.hidden !== !shown) button.hidden = !shown;
    if (button.classList.contains('expanded') !== v.expanded) button.classList.toggle('expanded', v.expanded);
    if (button.dataset.icon !== icon) button.dataset.icon = icon;
    if (button.title !== label) button.title = label;
    if (button.getAttribute('aria-label') !== label) button.setAttribute('aria-label', label);
    if (button.style.bottom !== bottom) button.style.bottom = bottom;
  }

  #updateTooltip() {
    const parts = [micText(this.view.voiceMic, this.#settings.language)];
    const at = this.view.poiDatasetUpdatedAtMs;
    if (isFiniteNumber(at)) {
      let when = '';
      try {
        when = new Date(at).toLocaleString(this.texts.locale);
      } catch {
        when = new Date(at).toISOString();
      }
      parts.push(`POI: ${when} ${this.texts.poiSuffix}`);
    }
    if (this.view.profileSaveError) parts.push(this.texts.profileError);
    const title = parts.filter((p) => p !== '').join(' · ');
    if (this.#env.canvas.title !== title) this.#env.canvas.title = title;
  }

  /* ---------- drag and wheel ---------- */

  get #canMove() {
    const s = this.#settings;
    return !this.view.expanded && s.dragEnabled && !s.clickToExpand && this.#gameRect !== null;
  }

  #windowBox() {
    const win = this.#env.window;
    const r = win.devicePixelRatio || 1;
    return { r, x: win.screenX * r, y: win.screenY * r, w: win.outerWidth * r, h: win.outerHeight * r };
  }

  static percentages(x, y, w, h, rect) {
    return {
      leftPct: clamp01((x - rect[0]) / Math.max(1, rect[2] - w)),
      topPct: clamp01((y - rect[1]) / Math.max(1, rect[3] - h)),
    };
  }

  #startPct(box) {
    const p = this.profile;
    if (p && !p.anchored) return { leftPct: p.leftPct, topPct: p.topPct };
    return MinimapPage.percentages(box.x, box.y, box.w, box.h, this.#gameRect);
  }

  #installPointer() {
    const canvas = this.#env.canvas;
    const onDown = (e) => this.#onPointerDown(e);
    const onWheel = (e) => this.#onWheel(e);
    canvas.addEventListener('pointerdown', onDown);
    canvas.addEventListener('wheel', onWheel, { passive: false });
    this.#cleanups.push(() => {
      canvas.removeEventListener('pointerdown', onDown);
      canvas.removeEventListener('wheel', onWheel);
    });
  }

  #onPointerDown(e) {
    if (e.button !== 0 || !this.#canMove || this.#drag) return;
    const canvas = this.#env.canvas;
    const box = this.#windowBox();
    const pct = this.#startPct(box);
    const drag = {
      pointerId: e.pointerId,
      startX: e.screenX,
      startY: e.screenY,
      box,
      rect: this.#gameRect,
      pct,
      sizePx: this.profile?.sizePx ?? this.#settings.sizePx,
      lastSent: -Infinity,
      queue: Promise.resolve(),
      listeners: [],
    };
    this.#drag = drag;
    const on = (type, handler) => {
      canvas.addEventListener(type, handler);
      drag.listeners.push(() => canvas.removeEventListener(type, handler));
    };
    on('pointermove', (ev) => this.#onDragMove(ev));
    on('pointerup', () => this.#finishDrag());
    on('pointercancel', () => this.#finishDrag());
    on('lostpointercapture', () => this.#finishDrag());
    try {
      canvas.setPointerCapture?.(e.pointerId);
    } catch {
      // capture is a nicety; moves over the canvas still arrive
    }
  }

  #onDragMove(e) {
    const drag = this.#drag;
    if (!drag) return;
    const { box, rect } = drag;
    const x = box.x + (e.screenX - drag.startX) * box.r;
    const y = box.y + (e.screenY - drag.startY) * box.r;
    drag.pct = MinimapPage.percentages(x, y, box.w, box.h, rect);
    const now = this.#env.now();
    if (now - drag.lastSent < DRAG_STEP_MS) return;
    drag.lastSent = now;
    const { leftPct, topPct } = drag.pct;
    drag.queue = drag.queue
      .then(() => api.minimapMoveTo(leftPct, topPct))
      .catch((err) => {
        this.view.profileSaveError = true;
        this.#log(`[minimap] drag failed: ${errorText(err)}`);
        this.redraw();
      });
  }

  #endDrag() {
    const drag = this.#drag;
    if (!drag) return null;
    this.#drag = null;
    for (const undo of drag.listeners) undo();
    try {
      if (this.#env.canvas.hasPointerCapture?.(drag.pointerId)) this.#env.canvas.releasePointerCapture(drag.pointerId);
    } catch {
      // already released
    }
    return drag;
  }

  async #finishDrag() {
    const drag = this.#endDrag();
    if (!drag || this.#stopped) return;
    await drag.queue;
    const { leftPct, topPct } = drag.pct;
    try {
      await api.minimapMoveTo(leftPct, topPct);
      await this.#saveProfile(drag.rect, { leftPct, topPct, sizePx: drag.sizePx, anchored: false });
    } catch (e) {
      this.view.profileSaveError = true;
      this.#log(`[minimap] profile save failed: ${errorText(e)}`);
      this.redraw();
    }
  }

  async #saveProfile(rect, entry) {
    const ticket = ++this.#patchIssued;
    const tree = await api.patchSettings({ minimap: { profiles: { [profileKey(rect)]: entry } } });
    if (this.#stopped) return;
    this.view.profileSaveError = false;
    if (ticket > this.#patchApplied) {
      this.#patchApplied = ticket;
      this.#applyTree(tree);
    } else {
      this.redraw();
    }
  }

  #onWheel(e) {
    if (!this.#canMove) return;
    e.preventDefault?.();
    if (!e.deltaY) return;
    const step = e.deltaY < 0 ? 20 : -20;
    const current = this.#pendingSize ?? this.profile?.sizePx ?? this.#settings.sizePx;
    this.#pendingSize = Math.min(SIZE_MAX, Math.max(SIZE_MIN, current + step));
    if (!this.#pendingPct) {
      const p = this.profile;
      this.#pendingPct = p && !p.anchored ? { leftPct: p.leftPct, topPct: p.topPct } : this.#startPct(this.#windowBox());
    }
    this.redraw();
    this.#cancel(this.#wheelTimer);
    const rect = this.#gameRect;
    this.#wheelTimer = this.#later(WHEEL_SAVE_MS, async () => {
      this.#wheelTimer = null;
      const entry = { ...this.#pendingPct, sizePx: this.#pendingSize, anchored: false };
      this.#pendingPct = null;
      try {
        await this.#saveProfile(rect, entry);
        this.#pendingSize = null;
        this.redraw();
      } catch (err) {
        this.#pendingSize = null;
        this.view.profileSaveError = true;
        this.#log(`[minimap] profile resize failed: ${errorText(err)}`);
        this.redraw();
      }
    });
  }
}

// Starts the page on the document's canvas and button.
export function startMinimap(win = window) {
  const doc = win.document;
  const canvas = doc.getElementById('minimap');
  const page = new MinimapPage({ window: win, canvas, button: doc.getElementById('expand-toggle') });
  page
    .start()
    .then(() => {
      // Marks the end of the start sequence for whoever watches the page (tests, screenshots).
      canvas.dataset.started = 'true';
    })
    .catch((e) => {
    Promise.resolve(logError(`[minimap] init failed: ${errorText(e)}`)).catch(() => {});
  });
  return page;
}
