// What the full map draws for the points of interest, without the map library: per render layer
// its colour and items with their shape, the available layer keys, the search places and the
// layer-visibility rules.
import { ICON_SHAPES, LAYER_COLORS, LAYER_ORDER, ZONE_KINDS, colorOr, isFinitePoint } from '../../lib/prime.js';

const FALLBACK_COLOR = '#c8e476';

export function layerColor(key, kind, settings) {
  if (kind === 'zone' && ZONE_KINDS[key]) {
    return colorOr(settings?.minimap?.zone_colors?.[key], ZONE_KINDS[key].color);
  }
  return LAYER_COLORS[key] ?? FALLBACK_COLOR;
}

function finitePoints(points) {
  if (!Array.isArray(points)) return null;
  const kept = points.filter((p) => Array.isArray(p) && isFinitePoint(p[0], p[1]));
  return kept.length >= 3 ? kept : null;
}

// One drawable per item, in the layer order; items without a finite position are dropped.
export function poiLayers(renderLayers, settings) {
  const byKey = new Map((Array.isArray(renderLayers) ? renderLayers : []).filter((l) => l && typeof l.key === 'string').map((l) => [l.key, l]));
  const out = [];
  for (const key of LAYER_ORDER) {
    const layer = byKey.get(key);
    if (!layer) continue;
    const kind = typeof layer.kind === 'string' ? layer.kind : 'point';
    const color = layerColor(key, kind, settings);
    const items = [];
    for (const item of Array.isArray(layer.items) ? layer.items : []) {
      if (!item || !isFinitePoint(item.px, item.py)) continue;
      const label = typeof item.label === 'string' ? item.label : '';
      if (kind === 'label') {
        items.push({ shape: 'label', label, px: item.px, py: item.py });
        continue;
      }
      const entry = { label, px: item.px, py: item.py };
      if (kind === 'zone') {
        const hasLabelPoint = isFinitePoint(item.labelPx, item.labelPy);
        if (label !== '' && hasLabelPoint) entry.zoneLabel = { px: item.labelPx, py: item.labelPy };
        if (ZONE_KINDS[key]) {
          entry.glyph = { glyph: ZONE_KINDS[key].glyph, ...(hasLabelPoint ? { px: item.labelPx, py: item.labelPy } : { px: item.px, py: item.py }) };
        }
      }
      const points = finitePoints(item.pointsPx);
      if (points) {
        entry.shape = 'polygon';
        entry.points = points;
      } else if (Number.isFinite(item.radiusPx) && item.radiusPx > 0) {
        entry.shape = 'circle';
        entry.radius = item.radiusPx;
      } else {
        entry.shape = ICON_SHAPES[key] ? 'icon' : 'dot';
      }
      items.push(entry);
    }
    out.push({ key, kind, color, items, zone: kind === 'zone' });
  }
  return out;
}

// The layer keys offered in the side panel, in layer order.
export function availableKeys(renderLayers, overlayKeys, extra = []) {
  const present = new Set([
    ...(Array.isArray(renderLayers) ? renderLayers.map((l) => l?.key) : []),
    ...overlayKeys,
    'chaos',
    'animal',
    'territory',
    ...extra,
  ]);
  return LAYER_ORDER.filter((k) => present.has(k));
}

const PLACE_LAYERS = ['region', 'landmark', 'water'];

export function searchPlaces(renderLayers) {
  const places = [];
  for (const layer of Array.isArray(renderLayers) ? renderLayers : []) {
    if (!PLACE_LAYERS.includes(layer?.key)) continue;
    for (const item of Array.isArray(layer.items) ? layer.items : []) {
      if (item && typeof item.label === 'string' && item.label !== '' && isFinitePoint(item.px, item.py)) {
        places.push({ label: item.label, px: item.px, py: item.py, kind: layer.key });
      }
    }
  }
  return places;
}

// Whether a layer key is shown: absent counts as shown, except the server POIs (absent = off).
export function layerShown(layers, key) {
  const value = layers?.[key];
  return key === 'vornpilot' ? value === true : value !== false;
}

export const zoneLabelsOn = (settings) => settings?.map?.zone_labels !== false;

// The memo key of the visibility pass: only the layer switches and the zone-label flag count.
export const visibilityKey = (settings) => JSON.stringify([settings?.layers ?? {}, zoneLabelsOn(settings)]);

// Server-POI tooltip: name and category joined, else "VornPilot".
export function serverPoiTitle(poi, categories) {
  const category = (Array.isArray(categories) ? categories : []).find((c) => c?.id === poi?.categoryId)?.name;
  const parts = [poi?.name, category].filter((p) => typeof p === 'string' && p !== '');
  return parts.length ? parts.join(' · ') : 'VornPilot';
}
