// Fixed texts of proximity voice: refusal codes, status lines, range labels, the share-denied
// message and the rows the minimap shows.

export const REFUSALS = Object.freeze({
  STEAM_REQUIRED: 'Conecta Steam a Discord para usar la voz.',
  STEAM_NOT_VERIFIED: 'La conexión de Steam debe estar verificada.',
  PLAYER_NOT_IN_GAME: 'Entra en el servidor de The Vorn Zandri para habilitar la voz.',
  POSITION_STALE: 'Esperando una posición reciente del servidor.',
  VOICE_NOT_CONFIGURED: 'La voz aún no está activada en el servidor.',
  LOGIN_REQUIRED: 'Inicia sesión con Discord.',
  UNAUTHORIZED: 'Inicia sesión con Discord.',
  GUILD_MEMBERSHIP_REQUIRED: 'Debes estar en el Discord de The Vorn Zandri.',
});

export const STATUS = Object.freeze({
  checking: 'Comprobando voz…',
  available: 'Disponible. El micrófono se activará al entrar.',
  unavailable: 'Voz no disponible.',
  unsupported: 'La voz no está disponible en esta versión de la app.',
  connecting: 'Conectando voz…',
  connected: 'Voz conectada. Solo oirás jugadores cercanos.',
  disconnected: 'Voz desconectada.',
  dropped: 'Voz desconectada. Vuelve a entrar para reconectar.',
  micFailed: 'No se pudo configurar el micrófono.',
});

export const NO_AUTHORIZATION = 'No se recibió autorización de voz.';
export const MIC_DENIED = 'Permiso de micrófono denegado. Habilítalo en la configuración de Windows.';
export const MIC_MISSING = 'No se encontró un micrófono disponible.';

export const connectFailedText = (reason) => 'No se pudo conectar la voz: ' + reason;
export const alertFailedText = (error) => 'Voz desconectada; alerta fallida: ' + error;

// The text of a failure as the platform or the bridge gave it, without a leading "Error: ".
export function errorText(e) {
  const text = typeof e === 'string' ? e : String(e?.message ?? e ?? '');
  return text.replace(/^Error: /, '');
}

export function refusalText(code) {
  const c = String(code ?? '');
  return Object.hasOwn(REFUSALS, c) ? REFUSALS[c] : 'Voz no disponible (' + c + ').';
}

export const RANGES = Object.freeze(['near', 'normal', 'far']);
const RANGE_NAMES = Object.freeze({ near: 'Cerca', normal: 'Normal', far: 'Lejos' });

export const rangeOrNormal = (range) => (RANGES.includes(range) ? range : 'normal');

// The range's name and, when the platform lists it, its radius in metres.
export function rangeLabel(range, config) {
  const name = RANGE_NAMES[rangeOrNormal(range)];
  const entry = Array.isArray(config?.ranges) ? config.ranges.find((r) => r?.id === range) : null;
  if (entry && Number.isFinite(entry.radius)) return name + ' · ' + Math.round(entry.radius / 100) + ' m';
  return name;
}

export function shareDeniedText(retryInMs) {
  const n = Number.isFinite(retryInMs) ? Math.ceil(retryInMs / 60_000) : 0;
  return 'Aún no puedes desactivarlo. Vuelve a intentarlo en ' + n + ' minuto' + (n === 1 ? '' : 's') + '.';
}

export const lockBadge = (lockedForMs) => Math.ceil(lockedForMs / 60_000) + ' min';

// The name shown for a neighbour in the voice lists: its name, else "Player" and its place.
export const neighborName = (n, index) => (n?.name ? n.name : 'Player' + String(index + 1).padStart(2, '0'));

export function minimapLabel(n) {
  const parts = [n?.name, n?.species].filter((p) => typeof p === 'string' && p !== '');
  return parts.length ? parts.join(' · ') : 'Jugador cercano';
}

// The payload of "minimap://voice" for a store snapshot and the active speakers.
export function minimapPayload(state, speakers) {
  const rows = state.active ? state.neighbors.map((n) => ({ label: minimapLabel(n), speaking: speakers.has(n.identity) })) : [];
  let micState = 'off';
  if (state.active) micState = state.muted ? 'muted' : state.transmitting ? 'transmitting' : 'ready';
  return { active: state.active, rows, micState };
}

export const SHARE_FIELDS = Object.freeze([
  { field: 'shareName', label: 'Compartir mi nombre Steam', noun: 'tu nombre de Steam', reads: 'los nombres' },
  { field: 'shareSpecies', label: 'Compartir mi especie', noun: 'tu especie', reads: 'las especies' },
]);

export const cooldownMinutes = (privacy) => Math.round((Number.isFinite(privacy?.cooldownMs) ? privacy.cooldownMs : 300_000) / 60_000);

export function consentQuestion(share, minutes) {
  return (
    '¿Mostrar ' + share.noun + ' a los jugadores cercanos que también lo compartan?\n\n' +
    '· Solo verás ' + share.reads + ' de quienes también tengan esta opción activa.\n' +
    '· Una vez activada, no podrás desactivarla durante ' + minutes + ' minutos.'
  );
}
