// Map-library pieces of the full map. Outside text never goes in as markup: tooltips and icons
// get DOM elements with text nodes; colours pass the #rrggbb check before they reach a style.
import L from 'leaflet';
import { EVEN_ODD_SHAPES, ICON_SHAPES, MAP_PALETTE, ZONE_STYLE, colorOr } from '../../lib/prime.js';

export function textElement(text, className) {
  const span = document.createElement('span');
  if (className) span.className = className;
  span.textContent = String(text ?? '');
  return span;
}

// A tooltip whose content is a text node.
export function bindText(layer, text, options = {}) {
  return layer.bindTooltip(() => textElement(text), options);
}

// A DOM icon built afresh each time its marker is added (an element sits in one place only).
const BuiltIcon = L.DivIcon.extend({
  createIcon(oldIcon) {
    const div = oldIcon && oldIcon.tagName === 'DIV' ? oldIcon : document.createElement('div');
    div.replaceChildren(this.options.build());
    this._setIconStyles(div, 'icon');
    return div;
  },
});
export const builtIcon = (build, options) => new BuiltIcon({ ...options, build, html: false });

export function labelIcon(text, key, color) {
  return builtIcon(
    () => {
      const node = textElement(text, `map-label map-label--${key}`);
      if (color) node.style.color = colorOr(color, '#e7eadb');
      return node;
    },
    { className: 'map-label-anchor', iconSize: null },
  );
}

export function glyphIcon(glyph, glow, size = 22, className = 'map-glyph') {
  return builtIcon(
    () => {
      const node = textElement(glyph, className);
      if (glow) node.style.textShadow = `0 0 6px ${colorOr(glow, '#000000')}, 0 0 2px ${colorOr(glow, '#000000')}`;
      return node;
    },
    { className: 'map-glyph-anchor', iconSize: [size, size], iconAnchor: [size / 2, size / 2] },
  );
}

const SVG = 'http://www.w3.org/2000/svg';
function svgNode(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

// The player: an arrow turned by the heading, or a dot without one.
export function playerIcon({ heading, arrowColor, pointColor }) {
  return builtIcon(
    () => {
      const svg = svgNode('svg', { width: 28, height: 28, viewBox: '0 0 28 28', class: 'map-player' });
      if (Number.isFinite(heading)) {
        svg.style.transform = `rotate(${heading}deg)`;
        const d = 'M14 2 L24 24 L14 18 L4 24 Z';
        svg.append(
          svgNode('path', { d, fill: 'none', stroke: MAP_PALETTE.arrowOutline, 'stroke-width': 3, 'stroke-linejoin': 'round' }),
          svgNode('path', { d, fill: colorOr(arrowColor, MAP_PALETTE.arrow), stroke: 'rgba(255,255,255,0.9)', 'stroke-width': 1.2, 'stroke-linejoin': 'round' }),
        );
      } else {
        svg.append(
          svgNode('circle', { cx: 14, cy: 14, r: 6.5, fill: 'none', stroke: MAP_PALETTE.arrowOutline, 'stroke-width': 3 }),
          svgNode('circle', { cx: 14, cy: 14, r: 6.5, fill: colorOr(pointColor, MAP_PALETTE.accent), stroke: 'rgba(255,255,255,0.9)', 'stroke-width': 1.5 }),
        );
      }
      return svg;
    },
    { className: 'map-player-anchor', iconSize: [28, 28], iconAnchor: [14, 14] },
  );
}

export function pulseIcon() {
  return builtIcon(() => textElement('', 'map-pulse'), { className: 'map-pulse-anchor', iconSize: [18, 18], iconAnchor: [9, 9] });
}

const ICON_SIZE = 18;
const path2d = new Map();
function pathOf(key) {
  if (!path2d.has(key) && typeof Path2D === 'function') path2d.set(key, new Path2D(ICON_SHAPES[key]));
  return path2d.get(key);
}

// An icon point of interest drawn on the shared canvas: no DOM element per point.
export const CanvasIconMarker = L.CircleMarker.extend({
  options: { radius: ICON_SIZE / 2, shapeKey: 'water' },
  _updatePath() {
    const renderer = this._renderer;
    if (!renderer._drawing || this._empty()) return;
    const ctx = renderer._ctx;
    const path = pathOf(this.options.shapeKey);
    if (!ctx || !path) return;
    const p = this._point;
    ctx.save();
    ctx.translate(p.x - ICON_SIZE / 2, p.y - ICON_SIZE / 2);
    ctx.scale(ICON_SIZE / 24, ICON_SIZE / 24);
    ctx.lineJoin = 'round';
    ctx.lineWidth = (1.6 * 24) / ICON_SIZE;
    ctx.strokeStyle = 'rgba(0,0,0,.8)';
    ctx.stroke(path);
    ctx.fillStyle = this.options.fillColor;
    ctx.fill(path, EVEN_ODD_SHAPES.has(this.options.shapeKey) ? 'evenodd' : 'nonzero');
    ctx.restore();
  },
});

export const zoneStyle = (color, renderer) => ({
  renderer,
  color,
  weight: ZONE_STYLE.strokeWidth,
  opacity: ZONE_STYLE.strokeOpacity,
  fillColor: color,
  fillOpacity: ZONE_STYLE.fillOpacity,
});

// The shared canvas of the map's shapes. A redraw that was asked for just before the map went
// away finds no drawing context any more; it has nothing to draw.
export const MapCanvas = L.Canvas.extend({
  _redraw() {
    if (this._ctx) L.Canvas.prototype._redraw.call(this);
  },
});
