// The territory pieces of the dashboard: alerts for the user's clan, zone cards and movements.
import { relativeAge } from './clan-format.js';
import { captureProgress, zoneStatus } from './zone-view.js';

export function activeZones(listing) {
  if (listing?.enabled === false) return [];
  return (Array.isArray(listing?.territories) ? listing.territories : []).filter((z) => z && typeof z === 'object' && z.enabled !== false);
}

const idText = (v) => (v == null ? '' : String(v));

export function territoryAlerts(zones, myClanId) {
  if (myClanId == null) return [];
  const mine = String(myClanId);
  const lines = [];
  for (const z of zones) {
    if (!z.contested && !z.capturing) continue;
    const owner = idText(z.owner?.id);
    const capturer = idText(z.capturing?.id ?? z.capturing?.clanId);
    const zone = String(z.name ?? '');
    if (owner === mine && z.capturing && capturer !== mine) lines.push(`⚠ ${z.capturing.name || 'Un clan rival'} te está quitando ${zone}. ¡Actúen contra ellos!`);
    else if (capturer === mine && owner !== mine) lines.push(`⚠ ${z.owner?.name || 'Un clan rival'} dificulta tu conquista de ${zone}.`);
  }
  return lines;
}

export function holdingSince(history, zoneId) {
  const list = Array.isArray(history?.holding) ? history.holding : [];
  return list.find((h) => h && String(h.territoryId) === String(zoneId))?.since ?? null;
}

export function sinceText(history, zone, now = Date.now()) {
  if (!zone?.owner) return '';
  const since = holdingSince(history, zone.id);
  if (since == null) return '';
  const age = relativeAge(since, now);
  if (age === '') return '';
  return age === 'ahora' ? 'Cambió hace un momento' : `Sin cambios desde hace ${age}`;
}

export function zoneCard(zone, history, now = Date.now()) {
  const p = captureProgress(zone.capturing);
  return {
    name: String(zone.name ?? ''),
    owner: zone.owner ?? null,
    warning: zone.capturing ? zoneStatus(zone) : zone.contested ? 'En disputa' : '',
    bar: zone.capturing && p !== null ? Math.min(100, Math.max(0, p)) : null,
    since: sinceText(history, zone, now),
  };
}

// One movement: its sign and sentence parts (clan and zone shown in bold by the page).
export function movement(event) {
  const kind = String(event?.kind ?? '');
  const clan = event?.clan?.name ? String(event.clan.name) : null;
  const zone = String(event?.territory?.name ?? event?.territory ?? '');
  const prev = event?.prev?.name ? String(event.prev.name) : '';
  if (kind === 'captured') {
    return clan
      ? { sign: '🏴', parts: [[clan, 'b'], [' capturó '], [zone, 'b'], ...(prev ? [[' (antes '], [prev, 'm'], [')']] : [])] }
      : { sign: '🏴', parts: [[zone, 'b'], [' quedó sin dueño']] };
  }
  if (kind === 'attack') return { sign: '⚔️', parts: [[clan ?? 'Nadie', 'b'], [' atacó '], [zone, 'b'], ...(prev ? [[' de '], [prev, 'm']] : [])] };
  return { sign: kind === 'defended' ? '🛡️' : '•', parts: [[clan ?? 'Nadie', 'b'], [' defendió '], [zone, 'b']] };
}
