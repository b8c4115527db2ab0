// The shared room on the map: its lines, marks, notes and players, and the room tools (placing
// marks and notes, drawing lines) chosen in the room panel.
import L from 'leaflet';
import { fromLatLng, toLatLng } from './geometry.js';
import { tipLines } from './live-layers.js';
import { LABEL_CHARS, MAX_LINE_POINTS, NOTE_CHARS, colorOrNull, cut, inRoom } from './room-model.js';

const FALLBACK = '#e8a33d';
const latLng = (px, py) => toLatLng(px, py);

function authorColor(state, playerId) {
  return state.players.find((p) => p.id === playerId)?.color ?? null;
}

function noteIcon(color) {
  return L.divIcon({
    className: 'map-note-anchor',
    iconSize: [24, 24],
    iconAnchor: [12, 12],
    // The colour passed the #rrggbb check: it is the only outside value in the markup.
    html: `<div class="map-note" style="border-color:${colorOrNull(color) ?? FALLBACK}">📝</div>`,
  });
}

// Redraws the room's overlays and players; `onremove(kind, id)` is called by a right-click on one
// of the user's own marks or notes.
export function drawRoom(groups, renderer, state, onremove) {
  groups.room.clearLayers();
  groups.roomPlayers.clearLayers();
  if (!state?.room) return;
  for (const line of state.lines) {
    if (line.points.length < 2) continue;
    const color = colorOrNull(line.color) ?? authorColor(state, line.playerId) ?? FALLBACK;
    L.polyline(
      line.points.map((p) => latLng(p.px, p.py)),
      { renderer, color, weight: 3, opacity: 0.9, interactive: false },
    ).addTo(groups.room);
  }
  const own = (o) => state.playerId !== null && o.playerId === state.playerId;
  for (const m of state.marks) {
    const marker = L.circleMarker(latLng(m.px, m.py), {
      renderer,
      radius: 7,
      color: '#1b1b1b',
      weight: 2,
      fillColor: authorColor(state, m.playerId) ?? FALLBACK,
      fillOpacity: 0.95,
    });
    const label = cut(m.label, LABEL_CHARS) || cut(m.ownerName, LABEL_CHARS) || 'Marca';
    marker.bindTooltip(() => tipLines([label]), { className: 'map-small-tip' });
    if (own(m)) marker.on('contextmenu', (e) => {
      L.DomEvent.stop(e);
      onremove('mark', m.id);
    });
    marker.addTo(groups.room);
  }
  for (const n of state.notes) {
    const marker = L.marker(latLng(n.px, n.py), { icon: noteIcon(authorColor(state, n.playerId)), keyboard: false });
    marker.bindTooltip(() => tipLines([cut(n.text, NOTE_CHARS)]), { className: 'map-note-tip', direction: 'top' });
    if (own(n)) marker.on('contextmenu', (e) => {
      L.DomEvent.stop(e);
      onremove('note', n.id);
    });
    marker.addTo(groups.room);
  }
  for (const p of state.players) {
    if (p.id === state.playerId || p.px === null || p.py === null) continue;
    L.circleMarker(latLng(p.px, p.py), { renderer, radius: 7, color: '#111', weight: 2, fillColor: p.color ?? '#72d653', fillOpacity: 0.95 })
      .bindTooltip(() => tipLines([cut(p.name, LABEL_CHARS), p.dinosaur]), { permanent: true, direction: 'right', offset: [8, 0], className: 'map-small-tip' })
      .addTo(groups.roomPlayers);
  }
}

// The line being drawn: points in map pixels, at most 180, each at least 6 screen pixels from the
// last one. `finish` answers the points once; later calls answer null.
export class LineDraft {
  points = [];
  finished = false;

  constructor(start) {
    this.points.push(start);
  }

  add(p, zoom) {
    if (this.finished || this.points.length >= MAX_LINE_POINTS) return false;
    const last = this.points[this.points.length - 1];
    const min = 6 / 2 ** zoom;
    if (Math.hypot(p.px - last.px, p.py - last.py) < min) return false;
    this.points.push(p);
    return true;
  }

  finish() {
    if (this.finished) return null;
    this.finished = true;
    return this.points.length >= 2 ? this.points : null;
  }
}

// Carries out the room tools on the map. `actions`: addMark(px, py), addNote(px, py) (open the
// dialogs), sendLine(points, toRoom), room() (the last room state), ownColor(), onend() (tool off).
export function attachRoomTools(map, actions) {
  let tool = 'none';
  let draft = null;
  let preview = null;

  function endDraft(send) {
    const d = draft;
    draft = null;
    preview?.remove();
    preview = null;
    if (!d) return;
    const points = d.finish();
    if (send && points) actions.sendLine(points, inRoom(actions.room()));
  }

  function setTool(next) {
    endDraft(false);
    tool = next;
    const container = map.getContainer();
    container.style.cursor = tool === 'none' ? '' : 'crosshair';
    if (tool === 'line') map.dragging.disable();
    else map.dragging.enable();
  }

  function onClick(e) {
    if (tool !== 'mark' && tool !== 'note') return;
    const { px, py } = fromLatLng(e.latlng);
    if (tool === 'mark') actions.addMark(px, py);
    else actions.addNote(px, py);
  }

  function onDown(e) {
    if (tool !== 'line') return;
    draft = new LineDraft(fromLatLng(e.latlng));
    preview = L.polyline([e.latlng], { color: actions.ownColor() ?? FALLBACK, weight: 3, dashArray: '4 4', interactive: false }).addTo(map);
  }

  function onMove(e) {
    if (!draft) return;
    if (draft.add(fromLatLng(e.latlng), map.getZoom())) preview?.addLatLng(e.latlng);
  }

  const onUp = () => draft && endDraft(true);
  // Leaving the map area ends the line as a release does (once: the draft is gone after it).
  const onOut = () => draft && endDraft(true);
  const container = map.getContainer();

  function onKey(e) {
    if (e.key === 'Escape' && tool !== 'none') {
      setTool('none');
      actions.onend();
    }
  }

  map.on('click', onClick);
  map.on('mousedown', onDown);
  map.on('mousemove', onMove);
  map.on('mouseup', onUp);
  container.addEventListener('mouseleave', onOut);
  window.addEventListener('keydown', onKey);

  return {
    setTool,
    get draft() {
      return draft;
    },
    detach() {
      endDraft(false);
      map.off('click', onClick);
      map.off('mousedown', onDown);
      map.off('mousemove', onMove);
      map.off('mouseup', onUp);
      container.removeEventListener('mouseleave', onOut);
      window.removeEventListener('keydown', onKey);
    },
  };
}
