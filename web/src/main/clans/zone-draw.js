// One frame of the zone map on a 2D canvas. Outside text is drawn with fillText only.
import { clanColor } from './clan-format.js';
import { colorOr } from '../../lib/prime.js';
import { toScreen, drawnRadius, scale, fighting } from './zone-view.js';

function mixWithWhite(hex) {
  const n = parseInt(hex.slice(1), 16);
  const mix = (v) => Math.round((v + 255) / 2);
  return `rgb(${mix((n >> 16) & 255)}, ${mix((n >> 8) & 255)}, ${mix(n & 255)})`;
}

// base: {image, u0, v0, u1, v1} or null; zones from mapZones; marked: the pinned or hovered zone.
export function drawZoneMap(ctx, size, view, base, zones, marked, pulse) {
  const { width, height } = size;
  ctx.fillStyle = '#0b2651';
  ctx.fillRect(0, 0, width, height);
  const k = scale(view, size);
  if (base?.image) {
    const a = toScreen(view, size, base.u0, base.v0);
    ctx.drawImage(base.image, a.x, a.y, (base.u1 - base.u0) * k, (base.v1 - base.v0) * k);
  }
  const shown = [];
  for (const z of zones) {
    const p = toScreen(view, size, z.point.u, z.point.v);
    const r = drawnRadius(view, size, z.r);
    if (p.x < -r - 80 || p.y < -r - 80 || p.x > width + r + 80 || p.y > height + r + 80) continue;
    const owner = z.zone.owner;
    const colour = owner ? colorOr(owner.color, '#d1d5db') : '#d1d5db';
    ctx.beginPath();
    ctx.arc(p.x, p.y, r, 0, Math.PI * 2);
    ctx.globalAlpha = owner ? 0.38 : 0.2;
    ctx.fillStyle = colour;
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.setLineDash(owner ? [] : [7, 5]);
    ctx.lineWidth = 5;
    ctx.strokeStyle = 'rgba(0, 0, 0, 0.7)';
    ctx.stroke();
    ctx.setLineDash([]);
    const hot = marked === z;
    ctx.lineWidth = hot ? 3.5 : 2.5;
    ctx.strokeStyle = hot ? '#ffffff' : colour;
    ctx.stroke();
    if (fighting(z.zone)) {
      ctx.beginPath();
      ctx.arc(p.x, p.y, r + 5 + 7 * pulse, 0, Math.PI * 2);
      ctx.lineWidth = 2.5;
      ctx.strokeStyle = `rgba(245, 158, 11, ${0.35 + 0.55 * pulse})`;
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.arc(p.x, p.y, 4.5, 0, Math.PI * 2);
    ctx.fillStyle = '#ffffff';
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = colour;
    ctx.stroke();
    shown.push({ z, p, r, owner });
  }
  // Labels after every disc, one font at a time: setting a font is costly, and a label is never
  // hidden under a neighbour's disc.
  ctx.textAlign = 'center';
  ctx.lineJoin = 'round';
  ctx.lineWidth = 3.5;
  ctx.strokeStyle = 'rgba(0, 0, 0, 0.85)';
  ctx.font = 'bold 12px sans-serif';
  ctx.fillStyle = '#f8fafc';
  for (const { z, p, r } of shown) {
    const name = String(z.zone.name ?? '');
    ctx.strokeText(name, p.x, p.y + r + 15);
    ctx.fillText(name, p.x, p.y + r + 15);
  }
  ctx.font = '600 11px sans-serif';
  for (const { p, r, owner } of shown) {
    const second = owner ? `[${owner.tag || '?'}] ${owner.name ?? ''}` : 'Libre';
    ctx.strokeText(second, p.x, p.y + r + 29);
    ctx.fillStyle = owner ? mixWithWhite(clanColor(owner.color)) : '#cbd5e1';
    ctx.fillText(second, p.x, p.y + r + 29);
  }
}
