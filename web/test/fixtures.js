// Core answers for the main page: a plain start (no update, map data present, Spanish), and the
// sign-in states the gates tell apart. Plain data, so the screenshot run can inject it as JSON.

export const signedOut = { loggedIn: false, guildMember: false, onCorvanthServer: false, user: null, error: null };

export const notMember = { loggedIn: true, guildMember: false, onCorvanthServer: false, user: null, error: 'guild-required' };

export function member(user = {}, extra = {}) {
  return {
    loggedIn: true,
    guildMember: true,
    onCorvanthServer: true,
    user: {
      id: 'u1',
      displayName: 'Rastreadora',
      discordDisplayName: 'rastreadora',
      steamId: '76561190000000001',
      steamName: 'Rastreadora',
      steamVerified: true,
      avatarUrl: null,
      ...user,
    },
    error: null,
    ...extra,
  };
}

export const noUpdate = {
  currentVersion: '0.2.114',
  latestVersion: '0.2.114',
  minVersion: '0.2.100',
  updateRequired: false,
  updateAvailable: false,
  downloadUrl: null,
  notes: null,
  error: null,
};

// A small map: 2000 x 1600 pixels, 0.7 pixels per metre, every kind of layer.
export const mapInfo = {
  imageWidthPx: 2000,
  imageHeightPx: 1600,
  pxPerMX: 0.7,
  pxPerMY: 0.7,
  source: 'kestrow',
  overlays: [{ key: 'freshwater', path: '/data/basemap/freshwater.png', boundsPx: [0, 0, 2000, 1600] }],
};

export const poisRender = [
  { key: 'region', kind: 'label', items: [{ label: 'Valle Sur', px: 700, py: 1100, xCm: 0, yCm: 0 }, { label: 'Cumbres', px: 1400, py: 380, xCm: 0, yCm: 0 }] },
  { key: 'landmark', kind: 'label', items: [{ label: 'Torre Vieja', px: 1180, py: 760, xCm: 0, yCm: 0 }] },
  {
    key: 'sanctuary',
    kind: 'zone',
    items: [{ label: 'Santuario Norte', px: 520, py: 420, xCm: 0, yCm: 0, pointsPx: [[420, 340], [640, 360], [610, 520], [430, 500]], labelPx: 525, labelPy: 430 }],
  },
  { key: 'patrol', kind: 'zone', items: [{ label: 'Patrulla Este', px: 1500, py: 900, xCm: 0, yCm: 0, radiusPx: 120, labelPx: 1500, labelPy: 900 }] },
  { key: 'water', kind: 'point', items: [{ label: 'Lago Azul', px: 900, py: 600, xCm: 0, yCm: 0 }, { label: '', px: 980, py: 640, xCm: 0, yCm: 0 }] },
  { key: 'food', kind: 'point', items: [{ label: 'Carroña', px: 1100, py: 1000, xCm: 0, yCm: 0 }] },
  { key: 'chaos', kind: 'point', items: [{ label: 'Portal', px: 300, py: 1300, xCm: 0, yCm: 0 }] },
  { key: 'freshwater', kind: 'point', items: [{ label: 'Fuente', px: 760, py: 300, xCm: 0, yCm: 0 }] },
];

export const waypointsPx = [
  { id: 'w1', name: '💧 Charca', x: 0, y: 0, z: 0, color: null, created: null, px: 820, py: 700 },
  { id: 'w2', name: 'Nido', x: 0, y: 0, z: 0, color: '#ef5350', created: null, px: 1000, py: 820 },
];

export const position = { xCm: 123456.7, yCm: -98765.4, px: 960, py: 760, headingDeg: 45, compassKey: 'dir.NE', inBounds: true };

export function mapAnswers(extra = {}) {
  return {
    get_map_info: mapInfo,
    get_basemap_paths: { minimap: '/data/basemap/minimap.webp', fullmap: '/data/basemap/fullmap.webp', minimapDecodeWidth: null, source: 'kestrow' },
    get_pois_render: poisRender,
    vornpilot_overlay_map: { available: false, reason: 'discord', categories: [], pois: [] },
    get_previous_trail: { segmentsCm: [], segmentsPx: [[[400, 1200], [500, 1150], [600, 1000]]] },
    get_current_trail: { segmentsCm: [], segmentsPx: [[[600, 1000], [760, 900], [960, 760]]] },
    clear_trail: null,
    get_current_position: position,
    list_waypoints_px: waypointsPx,
    nearest_waypoint: { name: '💧 Charca', compassKey: 'dir.SW', distanceM: 1234.5 },
    local_lines_px: [{ id: 'll_1', color: null, points: [{ px: 1200, py: 500 }, { px: 1300, py: 560 }, { px: 1420, py: 540 }] }],
    add_waypoint_at_pixel: (args) => ({ id: 'w9', name: args.name, x: 0, y: 0, z: 0, color: null, created: null }),
    rename_waypoint: true,
    set_waypoint_color: true,
    delete_waypoint: true,
    resolve_coordinates: ({ text }) => (text.includes('9') ? { xCm: 0, yCm: 0, px: 1500, py: 400, inBounds: true } : null),
    patch_settings: ({ patch }) => patch,
    ...extra,
  };
}

export function mainAnswers(overrides = {}) {
  return {
    overlay_update_status: noUpdate,
    corvanth_auth_state: member(),
    get_settings: { language: 'es', map: { basemap: 'kestrow' } },
    data_status: { basemapMinimap: true, basemapFullmap: true, pois: true },
    get_fullscreen_mode: 1,
    track_feature: null,
    corvanth_logout: null,
    corvanth_login_url: 'https://platform.example/auth/desktop/start?state=abc',
    overlay_install_update: null,
    ...mapAnswers(),
    friends_api: ({ path }) => {
      if (path === '/api/me/vornpilot-balance') return { balance: 12500 };
      if (path === '/api/me/wallet') return { membership: { tier: { name: 'Alfa' } } };
      throw 'NOT_FOUND';
    },
    ...overrides,
  };
}

// The clan-war panel: one zone per card style, a capture in progress, species chips.
export function warStatus(now = Date.now()) {
  const owner = { id: 'c1', tag: 'RX', name: 'Raptores', color: '#f4bd55' };
  const rival = { id: 'c2', tag: 'RJ', name: 'Rojos' };
  return {
    enabled: true,
    clanId: 'c1',
    serverNow: now,
    at: now,
    territories: [
      { id: 't1', name: 'Valle Sur', phase: 'entry_window', until: now + 249_000, members: 3, underAttack: false, owner, capturing: null, species: [{ key: 'triceratops', count: 2, cap: 3, remaining: 1 }] },
      { id: 't2', name: 'Paso Norte', phase: 'pvp_locked', until: null, members: 1, underAttack: false, owner: rival, capturing: { ...owner, pct: 64 }, species: [] },
      { id: 't3', name: 'Cumbres', phase: 'cooldown', until: now + 6_010_000, members: 0, underAttack: false, owner: null, capturing: null, species: [] },
      {
        id: 't4',
        name: 'Lago <b>Azul</b>',
        phase: 'under_attack',
        until: null,
        members: 2,
        underAttack: true,
        attackStartedAt: now - 30_000,
        attackers: [{ members: 2 }, { members: 1 }],
        owner,
        capturing: { ...rival, pct: 130 },
        species: [{ key: 'carnotaurus', count: 2, cap: null }],
      },
      { id: 't5', name: 'Bosque Hondo', phase: 'holding', until: null, members: 4, underAttack: false, owner, capturing: null, species: [{ key: 'stegosaurus', count: 4, cap: 4, remaining: 0 }] },
    ],
  };
}

export function warAnswers(overrides = {}) {
  return {
    get_settings: { clock: { header: true, width_px: 250, height_px: 290 } },
    clock_side_left: false,
    patch_settings: ({ patch }) => patch,
    friends_api: () => warStatus(),
    ...overrides,
  };
}
