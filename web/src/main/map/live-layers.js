// The map's live layers: pack friends, clan members, bounty targets, AI creatures (40 s late and
// gliding), territories with their rules tooltip and chaos portals. Each feed runs once at start
// and then on its own timer; every answer replaces its layer.
import L from 'leaflet';
import * as api from '../../lib/api.js';
import { loadTerritoryRules, zoneRulesText } from '../../lib/territory.js';
import { ICON_SHAPES, aiCreatureColor, isColor } from '../../lib/prime.js';
import { toLatLng } from './geometry.js';
import { AiHistory, DISPLAY_DELAY_MS } from './ai-glide.js';

export const FEED_PERIODS = Object.freeze({ pack: 5000, clan: 5000, bounty: 30_000, ai: 3000, territory: 20_000, chaos: 60_000 });
const CLAN_QUIET_ERRORS = ['LOGIN_REQUIRED', 'STEAM_REQUIRED', 'GUILD_MEMBERSHIP_REQUIRED'];

const latLng = (px, py) => toLatLng(px, py);

// A tooltip body of text lines; the first may be bold. Built as DOM text, never markup.
export function tipLines(lines) {
  const root = document.createElement('div');
  root.className = 'map-live-tip';
  lines.forEach((line, i) => {
    if (line == null || line === '') return;
    const el = document.createElement(i === 0 ? 'b' : 'div');
    el.textContent = String(line);
    if (i === 0) el.style.display = 'block';
    root.append(el);
  });
  return root;
}

const tip = (layer, lines, options) => layer.bindTooltip(() => tipLines(lines), { className: 'map-small-tip', ...options });

export function clanLabelOf(clan) {
  return '[' + (clan?.tag || '?') + '] ' + (clan?.name ?? '');
}

export function territoryStatus(zone) {
  let text = zone.owner ? clanLabelOf(zone.owner) : 'Libre';
  if (zone.capturing) {
    const who = zone.capturing.tag || zone.capturing.name || 'clan';
    text = (zone.contested ? 'En disputa · ' : '') + 'Capturando: ' + who;
  }
  return text;
}

export function territoryStyle(zone) {
  const color = isColor(zone.owner?.color) ? zone.owner.color : '#9ca3af';
  const hot = Boolean(zone.capturing) || zone.contested;
  return {
    color: hot ? '#f59e0b' : color,
    weight: hot ? 3 : 2,
    dashArray: zone.owner ? null : '6 5',
    fillColor: color,
    fillOpacity: zone.owner ? 0.22 : 0.1,
  };
}

function chaosIcon() {
  const path = ICON_SHAPES.chaos;
  return L.divIcon({
    className: 'map-chaos-anchor',
    iconSize: [22, 22],
    iconAnchor: [11, 11],
    html: `<svg width="22" height="22" viewBox="0 0 24 24"><path d="${path}" fill="#c084fc" fill-rule="evenodd" stroke="#150825" stroke-width="1.5"/></svg>`,
  });
}

export function startLiveLayers({ map, groups, renderer, settings, isVisible, now = Date.now }) {
  let stopped = false;
  const timers = [];
  const ai = new AiHistory();
  const aiMarkers = new Map();
  let chaosGroup = null;
  let frame = null;
  let rulesTip = null;

  const fresh = () => !stopped;

  function every(period, run) {
    run();
    timers.push(setInterval(run, period));
  }

  const feed = (load, draw, fail = () => {}) => async () => {
    let answer;
    try {
      answer = await load();
    } catch (e) {
      if (fresh()) fail(e);
      return;
    }
    if (fresh()) draw(Array.isArray(answer) ? answer : []);
  };

  const point = (e) => Number.isFinite(e?.px) && Number.isFinite(e?.py);

  // The answer each of these layers shows: an equal answer would draw the same markers again.
  const shown = { pack: null, clan: null, bounty: null };
  const sameAsShown = (layer, list) => {
    const text = JSON.stringify(list);
    if (shown[layer] === text) return true;
    shown[layer] = text;
    return false;
  };
  const clearLayer = (layer) => {
    groups[layer].clearLayers();
    shown[layer] = null;
  };

  const drawPack = (list) => {
    if (sameAsShown('pack', list)) return;
    groups.pack.clearLayers();
    for (const f of list.filter(point)) {
      tip(L.circleMarker(latLng(f.px, f.py), { renderer, radius: 7, color: '#0b1d33', weight: 2, fillColor: '#5cc8ff', fillOpacity: 0.95 }), [f.name, 'Manada'], {
        permanent: true,
        direction: 'right',
        offset: [8, 0],
      }).addTo(groups.pack);
    }
  };

  const drawClan = (list) => {
    if (sameAsShown('clan', list)) return;
    groups.clan.clearLayers();
    for (const m of list.filter(point)) {
      tip(
        L.circleMarker(latLng(m.px, m.py), { renderer, radius: 8, color: '#fff', weight: 2, fillColor: '#e8a33d', fillOpacity: 0.95 }),
        [m.name, m.species || null, m.clanTag ? 'Clan [' + m.clanTag + ']' : 'Clan'],
        { permanent: true, direction: 'right', offset: [8, 0] },
      ).addTo(groups.clan);
    }
  };

  const drawBounty = (list) => {
    if (sameAsShown('bounty', list)) return;
    groups.bounty.clearLayers();
    for (const b of list.filter(point)) {
      tip(
        L.circleMarker(latLng(b.px, b.py), { renderer, radius: 9, color: '#fff1ee', weight: 2, fillColor: '#e5483f', fillOpacity: 0.95 }),
        [b.targetName, b.species, Number(b.pot).toLocaleString('es-ES') + ' Coins'],
        { direction: 'top', offset: [0, -8] },
      ).addTo(groups.bounty);
    }
  };

  const drawAi = (list) => {
    const t = now();
    const { added, removed } = ai.sample(list, t);
    for (const id of removed) {
      aiMarkers.get(id)?.remove();
      aiMarkers.delete(id);
    }
    for (const id of added) {
      const entry = ai.creatures.get(id);
      const first = entry.samples[0];
      const marker = L.circleMarker(latLng(first.x, first.y), {
        renderer,
        radius: 4,
        color: '#0b1d33',
        weight: 1,
        fillColor: aiCreatureColor(entry.species),
        fillOpacity: 0.9,
      });
      tip(marker, [entry.species], { direction: 'right', offset: [6, 0] });
      marker.addTo(groups.ai);
      aiMarkers.set(id, marker);
    }
    startGlide();
  };

  // Markers share the map's canvas, and each placement redraws a part of it: a marker is placed
  // only when its place in whole screen pixels changes, and not while both its drawn and its new
  // place lie out of view. The loop runs only while something can still glide, the tab is shown
  // and the page is not hidden; being time-based it catches up when it starts again.
  const VIEW_MARGIN_PX = 16;
  const whole = (point) => [Math.round(point.x), Math.round(point.y)];

  function viewBox() {
    const size = map.getSize();
    const corner = map.containerPointToLayerPoint([0, 0]);
    return [corner.x - VIEW_MARGIN_PX, corner.y - VIEW_MARGIN_PX, corner.x + size.x + VIEW_MARGIN_PX, corner.y + size.y + VIEW_MARGIN_PX];
  }
  const inView = (box, [x, y]) => x >= box[0] && y >= box[1] && x <= box[2] && y <= box[3];

  const pageHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';
  const mayGlide = () => !stopped && isVisible() && !pageHidden();

  function glide() {
    frame = null;
    if (!mayGlide()) return;
    const d = now() - DISPLAY_DELAY_MS;
    const box = viewBox();
    let gliding = false;
    for (const [id, marker] of aiMarkers) {
      gliding ||= ai.glidesAfter(id, d);
      const at = ai.placeAt(id, d);
      if (!at) continue;
      const next = latLng(at.x, at.y);
      const to = whole(map.latLngToLayerPoint(next));
      const from = whole(map.latLngToLayerPoint(marker.getLatLng()));
      if (to[0] === from[0] && to[1] === from[1]) continue;
      if (!inView(box, to) && !inView(box, from)) continue;
      marker.setLatLng(next);
    }
    if (gliding) frame = requestAnimationFrame(glide);
  }

  function startGlide() {
    if (frame === null && mayGlide() && aiMarkers.size > 0) frame = requestAnimationFrame(glide);
  }

  // Moved into view while resting: the markers there take their places now.
  const onViewChange = () => startGlide();
  map.on('moveend zoomend viewreset', onViewChange);
  const onPageVisibility = () => startGlide();
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onPageVisibility);

  function closeRulesTip() {
    rulesTip?.remove();
    rulesTip = null;
  }

  function openRulesTip(zone, latlng) {
    const rulesReady = loadTerritoryRules();
    rulesReady.then(() => {}, () => {});
    const body = zoneRulesText(zone.name);
    if (!body) return;
    const content = document.createElement('div');
    const title = document.createElement('b');
    title.textContent = String(zone.name ?? '');
    content.append(title, body);
    rulesTip = L.tooltip({ className: 'territory-rules-tip', direction: 'right', offset: [14, 0], opacity: 1 })
      .setLatLng(latlng)
      .setContent(content)
      .addTo(map);
  }

  const drawTerritories = (list) => {
    groups.territory.clearLayers();
    closeRulesTip();
    for (const z of list.filter((z) => point(z) && Number.isFinite(z.rPx))) {
      const style = territoryStyle(z);
      const circle = L.circle(latLng(z.px, z.py), { renderer, radius: z.rPx, ...style, opacity: 1 });
      tip(circle, [z.name, territoryStatus(z)], { permanent: true, direction: 'center' });
      circle.on('mouseover', (e) => {
        closeRulesTip();
        openRulesTip(z, e.latlng);
      });
      circle.on('mousemove', (e) => rulesTip?.setLatLng(e.latlng));
      circle.on('mouseout', closeRulesTip);
      circle.addTo(groups.territory);
    }
  };

  const drawChaos = (list) => {
    if (chaosGroup) map.removeLayer(chaosGroup);
    chaosGroup = L.layerGroup();
    for (const p of list.filter(point)) {
      tip(L.marker(latLng(p.px, p.py), { icon: chaosIcon(), keyboard: false }), [p.name], {
        permanent: true,
        direction: 'top',
        offset: [0, -10],
      }).addTo(chaosGroup);
    }
    if (settings()?.layers?.chaos !== false) chaosGroup.addTo(map);
  };

  every(FEED_PERIODS.pack, feed(api.loadPackFriends, drawPack));
  every(
    FEED_PERIODS.clan,
    feed(api.loadClanMembersOnMap, drawClan, (e) => {
      const text = String(e?.message ?? e);
      if (CLAN_QUIET_ERRORS.some((c) => text.includes(c))) clearLayer('clan');
      else console.warn('No se pudieron cargar las posiciones del clan:', e);
    }),
  );
  every(
    FEED_PERIODS.bounty,
    feed(api.loadBountyTargets, drawBounty, (e) => {
      clearLayer('bounty');
      console.error('No se pudieron cargar las ubicaciones de Cazarecompenzas:', e);
    }),
  );
  every(FEED_PERIODS.ai, feed(api.loadAiCreatures, drawAi));
  every(FEED_PERIODS.territory, () => {
    loadTerritoryRules().then(() => {}, () => {});
    feed(api.loadTerritories, drawTerritories)();
  });
  every(
    FEED_PERIODS.chaos,
    feed(api.loadChaosPortals, drawChaos, (e) => console.error('No se pudieron cargar los portales del Caos:', e)),
  );

  return {
    ai,
    aiMarkers,
    resume: startGlide,
    showChaos(on) {
      if (!chaosGroup) return;
      if (on && !map.hasLayer(chaosGroup)) chaosGroup.addTo(map);
      else if (!on && map.hasLayer(chaosGroup)) map.removeLayer(chaosGroup);
    },
    stop() {
      stopped = true;
      for (const id of timers) clearInterval(id);
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      closeRulesTip();
      map.off('moveend zoomend viewreset', onViewChange);
      if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', onPageVisibility);
    },
  };
}
