// Core answers for the voice, room, notices and live-map pages: a room with players and every
// overlay kind, platform feeds for every live layer, voice eligibility, profiles and a feed
// history. Plain data and functions, so the screenshot run can inject them (after the scripted
// core, whose `coreMap` converts as the core does).

// The game position (lat, long in centimetres) that the core puts at map pixel (px, py).
function voiceAt(px, py) {
  const [lat, long] = coreMap().pxToWorld(px, py);
  return { lat, long };
}

const VOICE_PROFILE_ID = '5f0c2a9e-1b2c-4d3e-8f90-a1b2c3d4e5f6';

function voiceRoomState(overrides = {}) {
  return {
    connected: true,
    room: 'K7QX2M',
    playerId: 'me',
    ownerDiscordId: 'u1',
    allowSavedOverlays: true,
    error: null,
    players: [
      { id: 'me', name: 'Rastreadora', color: '#c8e476', px: 960, py: 760, dinosaur: 'Utahraptor', lastUpdate: 1 },
      { id: 'p2', name: 'Bramido', color: '#e07a5f', px: 1120, py: 880, dinosaur: 'Tyrannosaurus', lastUpdate: 1 },
      { id: 'p3', name: 'Sombra <b>', color: '#9bb8c9', px: null, py: null, dinosaur: null, lastUpdate: 1 },
    ],
    marks: [
      { id: 'm1', label: 'Nido', px: 1040, py: 700, ownerName: 'Rastreadora', playerId: 'me', profileId: null },
      { id: 'm2', label: null, px: 1180, py: 940, ownerName: 'Bramido', playerId: 'p2', profileId: null },
    ],
    notes: [{ id: 'n1', text: 'Agua limpia detrás de las rocas', px: 880, py: 640, playerId: 'p2', profileId: null }],
    lines: [{ id: 'l1', color: null, points: [{ px: 960, py: 760 }, { px: 1040, py: 820 }, { px: 1140, py: 860 }, { px: 1200, py: 960 }], playerId: 'p2', profileId: null }],
    ...overrides,
  };
}

function voiceFeedHistory(now) {
  const t = (min) => now - min * 60_000;
  return [
    { id: 'f1', ts: t(2), category: 'economy', text: 'Recompensa de misión cobrada', amount: 1500, tab: 'misiones' },
    { id: 'f2', ts: t(5), category: 'territory', text: 'Entraste en el territorio Valle Sur' },
    { id: 'f3', ts: t(9), category: 'economy', text: 'Compra en la tienda', amount: -50, tab: 'tienda' },
    { id: 'f4', ts: t(14), category: 'clan', text: 'Kaida se unió a tu clan' },
    { id: 'f5', ts: t(20), category: 'combat', text: 'Derrotaste a un Allosaurus' },
    { id: 'f6', ts: t(31), category: 'server', text: 'Reinicio del servidor en 30 minutos' },
    { ts: t(40), category: 'dino', text: 'Tu dinosaurio comenzó a sangrar.' },
    { id: 7, ts: t(55), category: 'quest', text: 'Nueva misión de exploración disponible', tab: 'misiones' },
  ];
}

function voiceLiveApi(options = {}) {
  const aiCount = options.aiCount ?? 24;
  return ({ method, path }) => {
    if (path === '/auth/voice') return options.voice ?? { config: { enabled: true, maxNeighbors: 8, ranges: [{ id: 'near', radius: 1500 }, { id: 'normal', radius: 4000 }, { id: 'far', radius: 8000 }] }, eligible: true };
    if (path === '/auth/voice/token') return { url: 'wss://voice.example/rtc', token: 'stand-in' };
    if (path === '/auth/profiles' && method === 'GET') return { profiles: [{ id: VOICE_PROFILE_ID, name: 'Ruta del río', marks: 4, lines: 2, notes: 1 }] };
    if (path === '/api/manada/map') return { friends: [{ id: 'f1', name: 'Kaida', ...voiceAt(760, 900) }] };
    if (path === '/api/me/clans/map') return { clan: { tag: 'RX' }, members: [{ name: 'Garra', role: 'member', species: 'Allosaurus', online: true, ...voiceAt(1300, 500) }] };
    if (path === '/api/public/bounties') {
      // The platform's bounty location names the axes the other way round: y is the latitude.
      const target = voiceAt(400, 1500);
      return { bounties: [{ id: 'b1', online: true, targetName: 'Colmillo', species: 'Carnotaurus', pot: 12500, expiresAt: Date.now() + 3_600_000, location: { x: target.long, y: target.lat } }] };
    }
    if (path === '/api/public/ai-live') {
      const species = ['Deinosuchus', 'Stegosaurus', 'Troodon', 'Pachycephalosaurus'];
      const t = Date.now() / 1000;
      return {
        stale: false,
        ai: Array.from({ length: aiCount }, (_, i) => ({
          id: 'ai' + i,
          species: species[i % species.length],
          ...voiceAt((20000 + ((i * 7919) % 160000) + 3000 * Math.sin(t / 7 + i)) / 100, (20000 + ((i * 104729) % 120000) + 3000 * Math.cos(t / 5 + i)) / 100),
        })),
      };
    }
    if (path === '/api/public/territories')
      return {
        enabled: true,
        territories: [
          { id: 't1', name: 'Valle Sur', ...voiceAt(700, 1100), radiusM: 600, owner: { tag: 'RX', name: 'Raptores', color: '#f4bd55' }, capturing: null, contested: false },
          { id: 't2', name: 'Paso Norte', ...voiceAt(1500, 300), radiusM: 450, owner: null, capturing: { tag: 'RJ', name: 'Rojos' }, contested: true },
          { id: 't3', name: 'Cumbres', ...voiceAt(400, 400), radiusM: 400, owner: null, capturing: null },
        ],
      };
    if (path === '/api/public/territory-rules')
      return {
        enabled: true,
        zones: { 'valle sur': { title: 'Zona de caza', clanRequired: true, perClan: '6 jugadores', maxPerClan: 2, rewards: { everyMin: 10, xp: 50, bank: 120, member: 5 }, bonusPercent: 15, allSpecies: true } },
      };
    if (path === '/api/public/chaos-portals') return { portals: [{ id: 'c1', name: 'Grieta del Caos', ...voiceAt(300, 1300) }] };
    if (path === '/api/me/vornpilot-balance') return { balance: 12500 };
    if (path === '/api/me/wallet') return { membership: { tier: { name: 'Alfa' } } };
    throw 'NOT_FOUND';
  };
}

function voiceAnswers(o, options = {}) {
  return mainAnswers({
    get_settings: { language: options.language ?? 'es', map: { basemap: 'kestrow' }, voice: { range: 'normal', ptt_key: 'F8' }, alerts: { voice_disconnected: true, nearby_creature: true, state_changes: true } },
    friends_api: voiceLiveApi(options),
    maproom_state: voiceRoomState(options.room ?? {}),
    ...coreMap().answers,
    maproom_add_line_px: null,
    maproom_add_mark_px: null,
    maproom_add_note_px: null,
    maproom_remove_overlay: null,
    local_line_add: null,
    local_lines_clear: null,
    voice_set_presence: null,
    voice_set_range: null,
    voice_set_share: null,
    voice_track_ready: null,
    get_feed_history: voiceFeedHistory(Date.now()),
    open_main_tab: null,
    ...o,
  });
}
