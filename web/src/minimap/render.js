// Draws one complete minimap frame from the page's view state: the map disc with its layers,
// compass, arrows and badges, and the three panels under it. No state of its own apart from the
// parsed icon shapes; the page calls it once per change.
import { isFiniteNumber, primeColor, primeHeader, primeMissingText } from '../lib/prime.js';
import { EMOJI_FONT, FONT } from './fonts.js';
import { basemapPicture } from './basemap-layer.js';
import { paintPois, poiPicture } from './poi-layer.js';
import { drawDots } from './sprites.js';
import { drawKept, drawTurned, dropKept, keptSlot } from './kept-pixels.js';

export const PALETTE = Object.freeze({
  text: '#eae6d6',
  muted: '#a3aa8c',
  accent: '#e8a33d',
  arrowOutline: '#10130c',
  waypoint: '#4fc3f7',
  underlay: '#0a2558',
});
export const ROOM_PLAYER_COLORS = Object.freeze(['#c8e476', '#d5a858', '#e07a5f', '#7eb8a0', '#e8c98a', '#94ad68', '#c86355', '#9bb8c9']);

const POI_RANGE_FACTOR = 1.6;
// Parts of the frame kept as last drawn (see kept-pixels.js): the basemap's and the points'
// pictures turned with the map, and a long trail.
const turnedBasemap = keptSlot();
const turnedPois = keptSlot();
const keptTrail = keptSlot();
// A trail of fewer points is stroked faster than the disc's pixels are copied.
const KEPT_TRAIL_POINTS = 500;
const PANEL_FILL = 'rgba(10, 13, 9, 0.78)';

/* ---------- pure helpers ---------- */

export const discRadius = (size) => size / 2 - 15;

// Canvas point of map pixel (x, y) for a disc of side `size` around the player at (px, py).
export function project(x, y, px, py, size, radiusM, pxPerM) {
  const c = size / 2;
  const t = radiusM * pxPerM;
  const k = discRadius(size) / t;
  return [c + (x - px) * k, c + (y - py) * k];
}

// Whether a point in game centimetres lies within the drawing range of the player.
export function inGameRange(item, position, radiusM) {
  if (!isFiniteNumber(item?.xCm) || !isFiniteNumber(item?.yCm)) return false;
  return Math.hypot(item.xCm - position.xCm, item.yCm - position.yCm) / 100 <= radiusM * POI_RANGE_FACTOR;
}

// The same range measured in map pixels (AI creatures have no game coordinates).
export function inPixelRange(item, position, radiusM, pxPerM) {
  if (!isFiniteNumber(item?.px) || !isFiniteNumber(item?.py) || !(pxPerM > 0)) return false;
  return Math.hypot(item.px - position.px, item.py - position.py) / pxPerM <= radiusM * POI_RANGE_FACTOR;
}

export function distanceText(distanceM) {
  return distanceM >= 1000 ? `${(distanceM / 1000).toFixed(1)} km` : `${Math.round(distanceM)} m`;
}

// Age of the local POI data set: {text, old}; old from 24 hours on.
export function poiAge(updatedAtMs, now) {
  const h = Math.max(0, now - updatedAtMs) / 3_600_000;
  let text;
  if (h < 1) text = `${Math.max(1, Math.round(h * 60))}m`;
  else if (h < 48) text = `${Math.floor(h)}h`;
  else text = `${Math.floor(h / 24)}d`;
  return { text: `POI ${text}`, old: h >= 24 };
}

export function weightText(kg) {
  if (kg >= 100) return String(Math.round(kg));
  if (kg >= 10) return kg.toFixed(1).replace(/\.0$/, '');
  return kg.toFixed(2).replace(/0+$/, '').replace(/\.$/, '');
}

// A text cut to `limit` pixels with "…" (at least one character stays).
export function truncate(text, limit, measure) {
  if (measure(text) <= limit) return text;
  let cut = text;
  while (cut.length > 1 && measure(cut + '…') > limit) cut = cut.slice(0, -1);
  return cut.trimEnd() + '…';
}

// Lines of `text` split at spaces so that each fits `width` (a single long word stays whole).
export function wrapWords(text, width, measure) {
  const lines = [];
  let line = '';
  for (const word of String(text).split(' ')) {
    const next = line === '' ? word : `${line} ${word}`;
    if (line !== '' && measure(next) > width) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  if (line !== '') lines.push(line);
  return lines;
}

const headingOf = (view) => (isFiniteNumber(view.position?.headingDeg) ? view.position.headingDeg : null);

// The heading by which the map turns: only in heading mode with a known heading.
export function mapRotation(view) {
  const heading = headingOf(view);
  return view.rotationMode === 'heading' && heading !== null ? heading : 0;
}

/* ---------- drawing ---------- */

const rad = (deg) => (deg * Math.PI) / 180;

function disc(ctx, x, y, r) {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
}

function roundBox(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

function sizeCanvas(ctx, view) {
  const canvas = ctx.canvas;
  const S = view.sizePx;
  const H = S + view.panelH + view.voiceH + view.questsH;
  const r = isFiniteNumber(view.dpr) && view.dpr > 0 ? view.dpr : 1;
  const w = Math.round(S * r);
  const h = Math.round(H * r);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  if (canvas.style) {
    const cssW = `${S}px`;
    const cssH = `${H}px`;
    if (canvas.style.width !== cssW) canvas.style.width = cssW;
    if (canvas.style.height !== cssH) canvas.style.height = cssH;
  }
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.clearRect(0, 0, S, H);
}

export function drawFrame(ctx, view, now = Date.now()) {
  sizeCanvas(ctx, view);
  const S = view.sizePx;
  ctx.save();
  drawPanels(ctx, view);
  ctx.restore();

  const c = S / 2;
  const R = discRadius(S);
  if (!view.position) {
    ctx.save();
    ctx.fillStyle = 'rgba(17, 21, 14, 0.88)';
    disc(ctx, c, c, R);
    ctx.fill();
    drawHint(ctx, view, c, R);
    ctx.restore();
    drawBadges(ctx, view, now);
    drawCornerGlyph(ctx, view);
    return;
  }
  const rotation = mapRotation(view);
  ctx.save();
  disc(ctx, c, c, R);
  ctx.clip();
  if (rotation !== 0) {
    ctx.translate(c, c);
    ctx.rotate(rad(-rotation));
    ctx.translate(-c, -c);
  }
  drawMapContent(ctx, view);
  ctx.restore();

  drawCompass(ctx, view, c, R, rotation);
  drawNearestArrow(ctx, view, c, R);
  drawHeadingPill(ctx, view, c, R);
  drawPlayer(ctx, view, c);
  drawBadges(ctx, view, now);
  drawCornerGlyph(ctx, view);
}

function drawMapContent(ctx, view) {
  const S = view.sizePx;
  const c = S / 2;
  const R = discRadius(S);
  const pos = view.position;
  const t = view.radiusM * view.pxPerM;
  if (!(t > 0) || !isFinitePoint(pos)) return;
  const k = R / t;
  const at = (x, y) => [c + (x - pos.px) * k, c + (y - pos.py) * k];
  // Whether something drawn at canvas point (x, y) reaching `extent` pixels from it can show
  // inside the disc's clip (the disc turns about its centre, so the distance decides).
  const onDisc = (x, y, extent) => (x - c) * (x - c) + (y - c) * (y - c) <= (R + extent) * (R + extent);
  const alpha = view.opacity;
  const ratio = isFiniteNumber(view.dpr) && view.dpr > 0 ? view.dpr : 1;
  // The device pixels the disc's clip lets through.
  const discBox = [Math.floor((c - R) * ratio), Math.floor((c - R) * ratio), Math.ceil((c + R) * ratio), Math.ceil((c + R) * ratio)];

  // 1. Basemap.
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.fillStyle = PALETTE.underlay;
  ctx.fillRect(c - R, c - R, 2 * R, 2 * R);
  if (view.basemap && isFiniteNumber(view.miniScale) && view.miniScale > 0) {
    const m = view.miniScale;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    const layer = basemapPicture(view, { R, k, pos, ratio, turning: mapRotation(view) !== 0 });
    if (layer) {
      // Its corner on whole device pixels: north-up it is copied pixel for pixel.
      const x = Math.round((c + (layer.cx - pos.px) * k - layer.half) * ratio) / ratio;
      const y = Math.round((c + (layer.cy - pos.py) * k - layer.half) * ratio) / ratio;
      drawTurned(ctx, turnedBasemap, layer, x, y, discBox);
    } else {
      ctx.drawImage(view.basemap, (pos.px - t) * m, (pos.py - t) * m, 2 * t * m, 2 * t * m, c - R, c - R, 2 * R, 2 * R);
    }
  }
  // 2. Freshwater overlay.
  const fw = view.freshwater;
  if (view.showFreshwater && fw?.bitmap) {
    const [x, y] = at(fw.x, fw.y);
    ctx.drawImage(fw.bitmap, x, y, fw.w * k, fw.h * k);
  }
  ctx.restore();

  // 3. Territories.
  for (const z of view.territories ?? []) {
    const [x, y] = at(z.px, z.py);
    const r = z.rPx * k;
    if (Math.hypot(x - c, y - c) - r > R) continue;
    ctx.save();
    disc(ctx, x, y, r);
    ctx.globalAlpha = z.owned ? 0.22 : 0.1;
    ctx.fillStyle = z.color;
    ctx.fill();
    ctx.globalAlpha = 0.95;
    ctx.strokeStyle = z.fighting ? '#f59e0b' : z.color;
    ctx.lineWidth = z.fighting ? 3 : 2;
    if (!z.owned) ctx.setLineDash([6, 5]);
    ctx.stroke();
    ctx.restore();
  }

  // The disc's square with room for the widest line (3 pixels) and its joins and caps.
  const lineView = [c - R - 4, c - R - 4, c + R + 4, c + R + 4];

  // 4. Trail.
  if (view.showTrail) {
    const trail = Array.isArray(view.trailPx) ? view.trailPx : [];
    const stroke = (context) => {
      context.save();
      if (context !== ctx) {
        // Kept pixels: a round clip just beyond the disc, which the frame's clip then cuts, so the
        // engine antialiases the line as it does under the frame's clip.
        disc(context, c, c, R + 4);
        context.clip();
      }
      context.strokeStyle = view.trailColor;
      context.lineWidth = 2;
      context.lineJoin = 'round';
      for (const segment of trail) polyline(context, segment, at, lineView);
      context.restore();
    };
    let points = 0;
    for (const segment of trail) points += Array.isArray(segment) ? segment.length : 0;
    if (points >= KEPT_TRAIL_POINTS) {
      // The page gives a new list for every new trail, so the list stands for its points.
      drawKept(ctx, keptTrail, [trail, view.trailColor, pos.px, pos.py, k, c, R], discBox, stroke);
    } else {
      dropKept(keptTrail);
      stroke(ctx);
    }
  } else {
    dropKept(keptTrail);
  }

  // 5. Room and local lines.
  ctx.save();
  ctx.lineWidth = 3;
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.globalAlpha = 0.9;
  for (const line of view.roomLines ?? []) {
    ctx.strokeStyle = line.color;
    polyline(ctx, line.points, at, lineView);
  }
  ctx.restore();

  // 6. Points of interest.
  drawPois(ctx, view, { c, R, k, pos, ratio, at, onDisc, discBox });

  // 7. AI creatures.
  const creatureR = Math.max(3, view.poiSizePx);
  const creatures = new Map();
  for (const ai of view.aiCreatures ?? []) {
    if (!inPixelRange(ai, pos, view.radiusM, view.pxPerM)) continue;
    const [x, y] = at(ai.px, ai.py);
    if (!onDisc(x, y, creatureR + 1)) continue;
    groupPoint(creatures, ai.color, x, y);
  }
  for (const [color, at] of creatures) drawDots(ctx, { color, r: creatureR, stroke: 'rgba(11, 29, 51, 0.9)', width: 1, fillAlpha: 0.9 }, at, ratio);

  // 8. Room players other than the user.
  let fallback = 0;
  for (const p of view.roomPlayers ?? []) {
    if (p.id === view.roomPlayerId || !isFinitePoint(p)) continue;
    const color = p.color ?? ROOM_PLAYER_COLORS[fallback++ % ROOM_PLAYER_COLORS.length];
    const [x, y] = at(p.px, p.py);
    if (!onDisc(x, y, view.friendSizePx + 2)) continue;
    friendDot(ctx, x, y, view.friendSizePx, color);
    disc(ctx, x, y, 2);
    ctx.fillStyle = '#ffffff';
    ctx.fill();
  }

  // 9. Pack friends.
  for (const f of view.manadaFriends ?? []) {
    if (!isFinitePoint(f)) continue;
    const [x, y] = at(f.px, f.py);
    if (!onDisc(x, y, view.friendSizePx + 2)) continue;
    friendDot(ctx, x, y, view.friendSizePx, '#5cc8ff');
  }

  // 10. Waypoints: glyphs as text, the others as dots grouped by colour.
  if (view.showWaypoints) {
    const wdots = new Map();
    ctx.save();
    const glyphPx = Math.max(10, view.waypointSizePx * 3.5);
    ctx.font = `${glyphPx}px ${EMOJI_FONT}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = '#ffffff';
    for (const w of view.waypoints ?? []) {
      if (!inGameRange(w, pos, view.radiusM) || !isFinitePoint(w)) continue;
      const [x, y] = at(w.px, w.py);
      if (!onDisc(x, y, w.glyph ? glyphPx : view.waypointSizePx + 1.5)) continue;
      if (w.glyph) ctx.fillText(w.glyph, x, y);
      else groupPoint(wdots, w.color ?? view.waypointColor, x, y);
    }
    ctx.restore();
    for (const [color, at] of wdots) drawDots(ctx, { color, r: view.waypointSizePx, stroke: 'rgba(255, 255, 255, 0.9)', width: 1.5, fillAlpha: 1 }, at, ratio);
  }
}

// Points of interest: many come from one picture of the points around the player (see
// poi-layer.js), so a frame copies one picture instead of drawing each point.
function drawPois(ctx, view, frame) {
  const { c, k, pos, ratio, at, onDisc, discBox } = frame;
  const layer = poiPicture(view, frame);
  if (layer) {
    // Its corner on whole device pixels, so the points stay as sharp as drawn.
    const x = Math.round((c + (layer.cx - pos.px) * k - layer.half) * ratio) / ratio;
    const y = Math.round((c + (layer.cy - pos.py) * k - layer.half) * ratio) / ratio;
    drawTurned(ctx, turnedPois, layer, x, y, discBox);
    return;
  }
  paintPois(ctx, view, ratio, at, (poi, x, y, extent) => onDisc(x, y, extent) && inGameRange(poi, pos, view.radiusM));
}

function groupPoint(groups, key, x, y) {
  let at = groups.get(key);
  if (!at) {
    at = [];
    groups.set(key, at);
  }
  at.push(x, y);
}

const isFinitePoint = (p) => isFiniteNumber(p?.px) && isFiniteNumber(p?.py);

// A polyline through the map points, leaving out the stretches that stay off the disc (a long
// trail lies mostly beyond it): a segment is drawn when its bounding box reaches the square
// `view` (x0, y0, x1, y1), which holds the disc with room for the line's width, joins and caps,
// so what the disc shows is the same.
function polyline(ctx, points, at, view) {
  if (!Array.isArray(points) || points.length < 2) return;
  ctx.beginPath();
  let last = null;
  let open = false;
  for (const point of points) {
    if (!Array.isArray(point) || !isFiniteNumber(point[0]) || !isFiniteNumber(point[1])) continue;
    const xy = at(point[0], point[1]);
    if (last !== null) {
      const shows = Math.max(last[0], xy[0]) >= view[0] && Math.min(last[0], xy[0]) <= view[2] && Math.max(last[1], xy[1]) >= view[1] && Math.min(last[1], xy[1]) <= view[3];
      if (shows) {
        if (!open) ctx.moveTo(last[0], last[1]);
        ctx.lineTo(xy[0], xy[1]);
      }
      open = shows;
    }
    last = xy;
  }
  ctx.stroke();
}

function friendDot(ctx, x, y, r, color) {
  disc(ctx, x, y, r);
  ctx.fillStyle = color;
  ctx.fill();
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.85)';
  ctx.lineWidth = 2;
  ctx.stroke();
}

function drawCompass(ctx, view, c, R, rotation) {
  ctx.save();
  ctx.globalAlpha = view.opacity;
  ctx.font = `bold 13px ${FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.75)';
  ctx.shadowOffsetX = 1;
  ctx.shadowOffsetY = 1;
  const letters = view.compassLetters ?? ['N', 'E', 'S', 'W'];
  for (let i = 0; i < 4; i++) {
    const a = rad(i * 90 - rotation - 90);
    ctx.fillStyle = i === 0 ? PALETTE.accent : PALETTE.text;
    ctx.fillText(letters[i], c + (R + 9.5) * Math.cos(a), c + (R + 9.5) * Math.sin(a));
  }
  ctx.restore();
}

function drawNearestArrow(ctx, view, c, R) {
  const nearest = view.nearestWaypoint;
  if (!view.showWaypoints || !nearest || !view.position) return;
  if (!isFiniteNumber(nearest.distanceM) || !isFiniteNumber(nearest.bearingDeg)) return;
  if (!(nearest.distanceM > view.radiusM)) return;
  const offset = view.rotationMode === 'heading' ? (headingOf(view) ?? 0) : 0;
  const a = rad(nearest.bearingDeg - offset - 90);
  const color = nearest.color ?? PALETTE.waypoint;
  ctx.save();
  ctx.translate(c + (R - 9) * Math.cos(a), c + (R - 9) * Math.sin(a));
  ctx.rotate(a + Math.PI / 2);
  ctx.beginPath();
  ctx.moveTo(0, -6);
  ctx.lineTo(5, 4);
  ctx.lineTo(-5, 4);
  ctx.closePath();
  ctx.fillStyle = color;
  ctx.fill();
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.75)';
  ctx.lineWidth = 1.5;
  ctx.stroke();
  ctx.restore();

  const text = (nearest.glyph ? `${nearest.glyph} ` : '') + distanceText(nearest.distanceM);
  const x = c + (R - 24) * Math.cos(a);
  const y = c + (R - 24) * Math.sin(a);
  ctx.save();
  ctx.font = `bold 10px ${FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.8)';
  ctx.shadowOffsetX = 1;
  ctx.shadowOffsetY = 1;
  ctx.fillStyle = color;
  ctx.fillText(text, x, y);
  ctx.restore();
}

function drawHeadingPill(ctx, view, c, R) {
  const known = typeof view.headingLabel === 'string' && view.headingLabel !== '';
  const text = known ? view.headingLabel : (view.headingUnknown ?? '');
  ctx.save();
  ctx.font = `600 12px ${FONT}`;
  const w = ctx.measureText(text).width + 16;
  const top = c + 0.52 * R;
  roundBox(ctx, c - w / 2, top, w, 20, 10);
  ctx.fillStyle = 'rgba(0, 0, 0, 0.67)';
  ctx.fill();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = known ? PALETTE.accent : PALETTE.muted;
  ctx.fillText(text, c, top + 10);
  ctx.restore();
}

function drawPlayer(ctx, view, c) {
  ctx.save();
  disc(ctx, c, c, 13);
  ctx.globalAlpha = Math.max(0.12, view.opacity * 0.28);
  ctx.fillStyle = view.playerColor;
  ctx.fill();
  ctx.globalAlpha = 1;
  const heading = headingOf(view);
  if (heading !== null) {
    ctx.translate(c, c);
    ctx.rotate(rad(mapRotation(view) !== 0 ? 0 : heading));
    ctx.beginPath();
    ctx.moveTo(0, -14);
    ctx.lineTo(9, 11);
    ctx.lineTo(0, 5);
    ctx.lineTo(-9, 11);
    ctx.closePath();
    ctx.lineJoin = 'round';
    ctx.strokeStyle = PALETTE.arrowOutline;
    ctx.lineWidth = 3.5;
    ctx.stroke();
    ctx.fillStyle = view.arrowColor;
    ctx.fill();
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)';
    ctx.lineWidth = 1.2;
    ctx.stroke();
  } else {
    disc(ctx, c, c, 7);
    ctx.strokeStyle = PALETTE.arrowOutline;
    ctx.lineWidth = 3.5;
    ctx.stroke();
    ctx.fillStyle = view.playerColor;
    ctx.fill();
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.9)';
    ctx.lineWidth = 1.5;
    ctx.stroke();
  }
  ctx.restore();
}

const MIC_COLORS = { transmitting: '#72d653', muted: '#e2664a', ready: '#e8a33d' };

function drawBadges(ctx, view, now) {
  const S = view.sizePx;
  ctx.save();
  ctx.globalAlpha = view.opacity;
  if (view.voiceMic && view.voiceMic !== 'off') {
    const color = MIC_COLORS[view.voiceMic] ?? MIC_COLORS.ready;
    const x = S - 24;
    const y = 24;
    disc(ctx, x, y, 16);
    ctx.fillStyle = 'rgba(10, 13, 9, 0.88)';
    ctx.fill();
    ctx.strokeStyle = color;
    ctx.lineWidth = 2;
    ctx.stroke();
    ctx.fillStyle = color;
    roundBox(ctx, x - 3.5, y - 8, 7, 12, 4);
    ctx.fill();
    ctx.lineWidth = 1.6;
    ctx.beginPath();
    ctx.arc(x, y - 1, 7, 0.15 * Math.PI, 0.85 * Math.PI);
    ctx.moveTo(x, y + 6);
    ctx.lineTo(x, y + 10);
    ctx.moveTo(x - 4, y + 10);
    ctx.lineTo(x + 4, y + 10);
    ctx.stroke();
    if (view.voiceMic === 'muted') {
      ctx.strokeStyle = '#ffb4a9';
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(x - 10, y - 10);
      ctx.lineTo(x + 10, y + 10);
      ctx.stroke();
    }
  }
  if (isFiniteNumber(view.poiDatasetUpdatedAtMs)) {
    const age = poiAge(view.poiDatasetUpdatedAtMs, now);
    ctx.font = `9px ${FONT}`;
    const w = ctx.measureText(age.text).width + 12;
    roundBox(ctx, 7, S - 23, w, 16, 5);
    ctx.fillStyle = age.old ? 'rgba(120, 35, 25, 0.9)' : 'rgba(10, 13, 9, 0.85)';
    ctx.fill();
    ctx.fillStyle = age.old ? '#ffb4a8' : PALETTE.text;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ctx.fillText(age.text, 13, S - 15);
  }
  if (view.profileSaveError) {
    disc(ctx, 18, 18, 10);
    ctx.fillStyle = '#b42318';
    ctx.fill();
    ctx.fillStyle = '#ffffff';
    ctx.font = `bold 13px ${FONT}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('!', 18, 18.5);
  }
  ctx.restore();
}

function drawCornerGlyph(ctx, view) {
  const S = view.sizePx;
  ctx.save();
  ctx.globalAlpha = view.opacity;
  ctx.strokeStyle = PALETTE.text;
  if (view.expanded) {
    const x = S - 22;
    const y = 14;
    disc(ctx, x, y, 12);
    ctx.fillStyle = 'rgba(0,0,0,0.55)';
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(x - 4, y - 4);
    ctx.lineTo(x + 4, y + 4);
    ctx.moveTo(x + 4, y - 4);
    ctx.lineTo(x - 4, y + 4);
    ctx.stroke();
  } else if (view.clickToExpand) {
    const x = S - 20;
    const y = S - 20;
    disc(ctx, x, y, 11);
    ctx.fillStyle = 'rgba(0,0,0,0.45)';
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeRect(x - 4, y - 4, 8, 8);
    ctx.beginPath();
    ctx.moveTo(x + 1, y - 1);
    ctx.lineTo(x + 6, y - 6);
    ctx.stroke();
  }
  ctx.restore();
}

function drawHint(ctx, view, c, R) {
  ctx.font = `12px ${FONT}`;
  ctx.fillStyle = PALETTE.muted;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const lines = wrapWords(view.hintText ?? '', 2 * R - 44, (s) => ctx.measureText(s).width);
  const top = c - ((lines.length - 1) * 16) / 2;
  lines.forEach((line, i) => ctx.fillText(line, c, top + i * 16));
}

/* ---------- panels ---------- */

function drawPanels(ctx, view) {
  const S = view.sizePx;
  if (view.panelH > 0) drawDinoPanel(ctx, view, S + 2);
  if (view.voiceH > 0) drawSpeakers(ctx, view, S + view.panelH + 2);
  if (view.questsH > 0) drawQuests(ctx, view, S + view.panelH + view.voiceH + 2);
}

function panelBox(ctx, view, top, h) {
  ctx.globalAlpha = Math.max(view.opacity, 0.55);
  roundBox(ctx, 4, top, view.sizePx - 8, h, 8);
  ctx.fillStyle = PANEL_FILL;
  ctx.fill();
}

const hpColor = (ratio) => (ratio === null ? '#72d653' : ratio > 0.5 ? '#72d653' : ratio > 0.25 ? '#e8a33d' : '#e2664a');

function meterRatio(m) {
  if (!m || !isFiniteNumber(m.current) || !isFiniteNumber(m.max) || m.max <= 0) return null;
  return m.current / m.max;
}

function drawDinoPanel(ctx, view, top) {
  const S = view.sizePx;
  ctx.save();
  panelBox(ctx, view, top, view.panelH - 4);
  ctx.font = `600 10px ${FONT}`;
  ctx.textBaseline = 'middle';
  const dino = view.dino;
  if (!dino) {
    ctx.fillStyle = PALETTE.muted;
    ctx.textAlign = 'center';
    ctx.fillText('…', S / 2, top + (view.panelH - 4) / 2);
    ctx.restore();
    return;
  }
  const rows = [
    { label: 'HP', meter: dino.hp, color: hpColor(meterRatio(dino.hp)) },
    { label: '🍖', meter: dino.hunger, color: '#e8a33d' },
    { label: '💧', meter: dino.thirst, color: '#4aa8d8' },
  ];
  if (dino.stamina) rows.push({ label: '⚡', meter: dino.stamina, color: '#a78bfa' });
  const trackW = S - 82;
  rows.forEach((row, i) => {
    const y = top + 6 + i * 16 + 8;
    ctx.textAlign = 'left';
    ctx.fillStyle = PALETTE.text;
    ctx.fillText(row.label, 10, y);
    roundBox(ctx, 30, y - 3.5, trackW, 7, 3.5);
    ctx.fillStyle = 'rgba(255,255,255,0.12)';
    ctx.fill();
    const ratio = meterRatio(row.meter);
    if (ratio !== null && ratio > 0) {
      roundBox(ctx, 30, y - 3.5, Math.max(trackW * Math.min(1, Math.max(0, ratio)), 3), 7, 3.5);
      ctx.fillStyle = row.color;
      ctx.fill();
    }
    ctx.textAlign = 'right';
    ctx.fillStyle = PALETTE.text;
    const m = row.meter;
    const value = m && isFiniteNumber(m.current) && isFiniteNumber(m.max) ? `${Math.round(m.current)}/${Math.round(m.max)}` : '—';
    ctx.fillText(value, S - 12, y);
  });
  let y = top + 6 + rows.length * 16 + 6 + 6;
  ctx.fillStyle = PALETTE.accent;
  ctx.textAlign = 'left';
  ctx.fillText(isFiniteNumber(dino.growthPct) ? `Growth ${Math.round(dino.growthPct)}%` : 'Growth —', 10, y);
  if (isFiniteNumber(dino.weightKg)) {
    ctx.textAlign = 'right';
    ctx.fillText(`${weightText(dino.weightKg)} kg`, S - 12, y);
  }
  y += 15;
  ctx.textAlign = 'left';
  ctx.fillText(isFiniteNumber(dino.sprintKmh) ? `🏃 ${Math.round(dino.sprintKmh * 10) / 10} km/h` : '🏃 —', 10, y);
  ctx.textAlign = 'right';
  ctx.fillText(isFiniteNumber(dino.biteForce) ? `🦷 ${Math.round(dino.biteForce)}` : '🦷 —', S - 12, y);
  y += 15;
  drawWound(ctx, '🩸 Sangrado', dino.bloodLoss, 10, y, 'left');
  drawWound(ctx, '🦴 Fractura', dino.fracture, S - 12, y, 'right');
  ctx.restore();
}

function drawWound(ctx, label, value, x, y, align) {
  let tail;
  let color;
  if (!isFiniteNumber(value)) {
    tail = ' —';
    color = PALETTE.muted;
  } else {
    const w = Math.round(value * 100);
    tail = w === 0 ? ' OK' : ` ${w}%`;
    color = w === 0 ? '#72d653' : w >= 50 ? '#ff5a4d' : '#f2994a';
  }
  const labelW = ctx.measureText(label).width;
  const tailW = ctx.measureText(tail).width;
  const left = align === 'left' ? x : x - labelW - tailW;
  ctx.textAlign = 'left';
  ctx.fillStyle = PALETTE.text;
  ctx.fillText(label, left, y);
  ctx.fillStyle = color;
  ctx.fillText(tail, left + labelW, y);
}

function drawSpeakers(ctx, view, top) {
  const S = view.sizePx;
  ctx.save();
  ctx.font = `600 11px ${FONT}`;
  ctx.textBaseline = 'middle';
  const measure = (s) => ctx.measureText(s).width;
  (view.voice ?? []).forEach((row, i) => {
    const y = top + i * 22 + 10;
    const label = truncate(String(row.label ?? ''), S - 42, measure);
    const w = Math.min(S - 8, measure(label) + 34);
    ctx.globalAlpha = row.speaking ? 1 : Math.max(view.opacity * 0.7, 0.5);
    roundBox(ctx, 4, y - 9, w, 18, 9);
    ctx.fillStyle = row.speaking ? 'rgba(46, 125, 50, 0.92)' : 'rgba(10, 13, 9, 0.72)';
    ctx.fill();
    ctx.strokeStyle = row.speaking ? '#72d653' : 'rgba(234, 230, 214, 0.18)';
    ctx.lineWidth = 1.5;
    ctx.stroke();
    disc(ctx, 15, y, 4);
    ctx.fillStyle = row.speaking ? '#b9f6a1' : PALETTE.muted;
    ctx.fill();
    ctx.fillStyle = row.speaking ? '#ffffff' : PALETTE.text;
    ctx.textAlign = 'left';
    ctx.fillText(label, 25, y);
  });
  ctx.restore();
}

function drawQuests(ctx, view, top) {
  const S = view.sizePx;
  const prime = view.prime;
  if (!prime) return;
  ctx.save();
  panelBox(ctx, view, top, view.questsH - 4);
  ctx.globalAlpha = 1;
  const measure = (s) => ctx.measureText(s).width;
  ctx.font = `600 10px ${FONT}`;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  ctx.fillStyle = primeColor(prime.state);
  ctx.fillText(truncate(primeHeader(prime.state, view.questLang), S - 20, measure), 10, top + 13);
  (prime.missing ?? []).forEach((key, i) => {
    const y = top + 22 + i * 14 + 7;
    ctx.fillStyle = PALETTE.muted;
    ctx.fillText('○', 10, y);
    ctx.fillStyle = PALETTE.text;
    ctx.fillText(truncate(primeMissingText(key, view.questLang), S - 40, measure), 24, y);
  });
  ctx.restore();
}
