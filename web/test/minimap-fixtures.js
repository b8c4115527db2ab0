// Core and platform answers for the minimap page: a 2000 x 1600 picture of the map at about 0.7
// pixels per metre, every layer near the player. Game positions convert to map pixels as the
// core converts them on its default basemap (lat is the game X, down the image; long the game
// Y, across). Plain script: the screenshot run injects its text (without the import) into the
// browser page after the scripted core's.
import { coreMap } from './scripted-bridge.js';

export const MINI_PX_PER_M = 0.7;
// Map pixels of a game position in centimetres, and back: the core's own conversions.
export const miniPx = (lat, long) => coreMap().worldToPx(lat, long);
export const miniCm = (px, py) => coreMap().pxToWorld(px, py);
// Map pixels per metre of that conversion, across (x) and down (y) the image.
export function miniPxPerM() {
  const c = coreMap().calibration;
  return { x: c.image_width_px / ((c.max_Y - c.min_Y) * 10), y: c.image_height_px / ((c.max_X - c.min_X) * 10) };
}

// Fixture points are written close to the player at (960, 760) and spread three times as far.
const spread = (px, py) => [960 + (px - 960) * 3, 760 + (py - 760) * 3];

export function miniPoint(px, py, extra = {}) {
  const [xCm, yCm] = miniCm(px, py);
  return { xCm, yCm, px, py, ...extra };
}

export function miniPosition(px = 960, py = 760, headingDeg = 45, compassKey = 'dir.NE') {
  return { ...miniPoint(px, py), headingDeg, compassKey, inBounds: true };
}

export function miniLayers(updatedAtMs = Date.now() - 3 * 3_600_000) {
  const items = (list) => list.map(([px, py, label]) => miniPoint(...spread(px, py), { label: label ?? '' }));
  return [
    { key: 'water', kind: 'point', updatedAtMs, items: items([[900, 700], [1030, 800]]) },
    { key: 'food', kind: 'point', items: items([[1010, 690]]) },
    { key: 'saltlick', kind: 'point', items: items([[880, 800]]) },
    { key: 'gastrolith', kind: 'point', items: items([[1040, 720]]) },
    { key: 'mudwallow', kind: 'point', items: items([[930, 830]]) },
    { key: 'migration', kind: 'point', items: items([[990, 760], [870, 730]]) },
    { key: 'animal', kind: 'point', items: items([[950, 790], [1200, 1200]]) },
    { key: 'region', kind: 'label', items: items([[960, 700, 'Valle']]) },
  ];
}

export const miniWaypoints = () => [
  { id: 'w1', name: '💧 Charca', ...wpCm(1080, 670), z: 0, color: null, created: null, px: 1080, py: 670 },
  { id: 'w2', name: 'Nido', ...wpCm(780, 760), z: 0, color: '#ef5350', created: null, px: 780, py: 760 },
  { id: 'w3', name: '🏠 Base', ...wpCm(1700, 300), z: 0, color: '#7eb8a0', created: null, px: 1700, py: 300 },
];
function wpCm(px, py) {
  const [x, y] = miniCm(px, py);
  return { x, y };
}

export function miniRoom() {
  return {
    connected: true,
    room: 'ABCD',
    playerId: 'me',
    players: [
      { id: 'me', name: 'Yo', color: '#c8e476', px: 960, py: 760 },
      { id: 'p2', name: 'Kaida', color: '#e07a5f', px: 1110, py: 850 },
      { id: 'p3', name: 'Orion', color: null, px: 840, py: 640 },
    ],
    lines: [{ id: 'l1', color: null, playerId: 'p2', points: [{ px: 870, py: 880 }, { px: 1020, py: 910 }, { px: 1110, py: 850 }] }],
    marks: [],
    notes: [],
  };
}

export function miniPlatform() {
  const at = (px, py) => {
    const [lat, long] = miniCm(...spread(px, py));
    return { lat, long };
  };
  // Territories stand where they are written.
  const zone = (px, py) => {
    const [lat, long] = miniCm(px, py);
    return { lat, long };
  };
  return {
    '/api/manada/map': { friends: [{ id: 'f1', name: 'Luna', ...at(990, 735) }] },
    '/api/public/ai-live': {
      stale: false,
      ai: [
        { id: 'a1', species: 'Tyrannosaurus', ...at(975, 780) },
        { id: 'a2', species: 'Stegosaurus', ...at(940, 745) },
        { id: 'a3', species: 'Troodon', ...at(1020, 760) },
      ],
    },
    '/api/public/territories': {
      enabled: true,
      territories: [
        { id: 't1', name: 'Fuerte Rojo', ...zone(1040, 800), radiusM: 120, enabled: true, owner: { tag: 'RX', name: 'Raptores', color: '#d65a4a' }, capturing: null, contested: false },
        { id: 't2', name: 'Paso Libre', ...zone(880, 700), radiusM: 90, enabled: true, owner: null, capturing: null, contested: true },
      ],
    },
    '/api/public/chaos-portals': { portals: [{ id: 'c1', name: 'Grieta', ...at(930, 770) }] },
  };
}

export function minimapAnswers(overrides = {}) {
  const platform = miniPlatform();
  return {
    get_settings: { language: 'es', map: { basemap: 'kestrow' }, minimap: { click_through: false }, corvanth: { dino_enabled: true } },
    minimap_game_client_rect: [0, 0, 1920, 1080],
    get_map_info: {
      imageWidthPx: 2000,
      imageHeightPx: 1600,
      pxPerMX: MINI_PX_PER_M,
      pxPerMY: MINI_PX_PER_M,
      source: 'kestrow',
      overlays: [{ key: 'freshwater', path: '/data/basemap/freshwater.png', boundsPx: [0, 0, 2000, 1600] }],
    },
    get_pois_render: miniLayers(),
    get_basemap_paths: { minimap: '/data/basemap/minimap.webp', fullmap: '/data/basemap/fullmap.webp', source: 'kestrow', minimapDecodeWidth: null },
    get_current_position: miniPosition(),
    get_current_trail: { segmentsCm: [], segmentsPx: [[[720, 1060], [810, 940], [900, 850], [960, 760]]] },
    list_waypoints_px: miniWaypoints(),
    nearest_waypoint: { id: 'w3', name: '🏠 Base', bearingDeg: 56, compassKey: 'dir.NE', distanceM: 1180.4 },
    local_lines_px: [{ id: 'll_1', color: '#72d653', points: [{ px: 1035, py: 580 }, { px: 1080, py: 640 }, { px: 1170, py: 625 }] }],
    maproom_state: miniRoom(),
    corvanth_auth_state: { loggedIn: true, guildMember: true, onCorvanthServer: true, user: null, error: null },
    vornpilot_state: { loggedIn: false, authMode: null, tokenPresent: false, lastUpdate: null },
    set_minimap_voice_rows: null,
    minimap_move_to: null,
    patch_settings: ({ patch }) => ({ language: 'es', map: { basemap: 'kestrow' }, minimap: { click_through: false, ...patch.minimap } }),
    toggle_map_view: null,
    toggle_minimap_expand: true,
    maproom_world_to_px: ({ lat, long }) => miniPx(lat, long),
    friends_api: ({ path }) => {
      if (path in platform) return platform[path];
      throw 'NOT_FOUND';
    },
    ...overrides,
  };
}
