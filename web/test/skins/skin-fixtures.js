// Platform answers of the skins tab for page tests and screenshots. Plain data and functions
// without imports: the screenshot run injects this text into the browser page.

export const SKIN_SPECIES = [
  'Allosaurus', 'Beipiaosaurus', 'Carnotaurus', 'Ceratosaurus', 'Deinosuchus', 'Diabloceratops', 'Dilophosaurus',
  'Dryosaurus', 'Gallimimus', 'Herrerasaurus', 'Hypsilophodon', 'Kentrosaurus', 'Maiasaura', 'Omniraptor',
  'Pachycephalosaurus', 'Pteranodon', 'Stegosaurus', 'Tenontosaurus', 'Triceratops', 'Troodon', 'Tyrannosaurus',
];

export function skinOverview(extra = {}) {
  return {
    liveSpecies: 'Tyrannosaurus',
    hasLiveDino: true,
    applied: { channels: { body: { hex: '#6b5238' }, markings: { hex: '#2f2218' }, eyes: { hex: '#e0b030' } }, skinVariation: 12.5, patternIndex: 1, themeIndex: 0 },
    draft: null,
    cooldown: { minutes: 90, remainingMs: 0 },
    lineage: {
      creatures: SKIN_SPECIES.map((s) => ({ species: s.toLowerCase(), speciesLabel: s })).concat([{ species: 'velociraptor', speciesLabel: 'Velociraptor' }]),
      catalog: {
        glitch: [
          { id: 'g_static', label: 'Estática', look: 'Glitch', blurb: 'Ruido de señal en toda la piel.', swatch: ['#35e9ff', '#101010', '#f442ff'], canApply: true },
          { id: 'g_soon', label: 'Fantasma', swatch: ['#d0d0ff'], canApply: false, soon: true },
          { id: 'g_bad', label: 'Inyección', swatch: ['red;background:url(x)', '#ff0000'], canApply: true, reason: 'Solo para adultos.' },
        ],
        entomb: [{ id: 'e_ash', label: 'Ceniza de tumba', look: 'Entomb', swatch: ['#3a3736', '#b8b3b0'], canApply: true }],
        donation: [
          { id: 'donation_prism_wraith', label: 'Prism Wraith', look: 'Prisma', kind: 'donation', swatch: ['#f442ff', '#35e9ff', '#f8d86a'], canApply: true },
          { id: 'donation_glitchfire', label: 'Glitchfire', kind: 'donation', swatch: ['#ff5a20', '#ffd040', '#a01c28'], canApply: true },
          { id: 'donation_neon_abyss', label: 'Neon Abyss', kind: 'donation', swatch: ['#1af0c8', '#101030', '#ff30a0'], canApply: true },
          { id: 'donation_error_404', label: 'Error 404', kind: 'donation', canApply: false },
        ],
      },
    },
    entomb: { active: true, stacks: 3, species: 'tyrannosaurus' },
    presets: [
      { id: 'p1', name: 'Bosque nocturno', species: 'tyrannosaurus', skin: { channels: { body: { hex: '#2f4a1f' }, markings: { hex: '#101a0c' } } } },
      { id: 'p2', name: 'Arena', species: 'stegosaurus', skin: { channels: { body: { hex: '#c9a36a' } } } },
    ],
    ...extra,
  };
}

// friends_api answers of the skins tab, by path.
export function skinRoutes(overview = skinOverview()) {
  return {
    '/api/me/skin': overview,
    '/api/me/skin/presets': { presets: overview.presets, max: 30 },
    '/api/me/skin/shares': { shares: [{ code: 'K7M2PQRS', name: 'Mi tirano', species: 'tyrannosaurus', views: 14, createdAt: 1765900000000 }], max: 50 },
    '/api/me/skin/history': {
      history: [
        { id: 'h1', source: 'catalog', kind: 'glitch', catalogId: 'g_static', label: 'Estática', species: 'tyrannosaurus', appliedAt: '1765800000000' },
        { id: 'h2', source: 'editor', species: 'tyrannosaurus', skin: { channels: { body: { hex: '#a01c28' } } }, appliedAt: 1765700000000 },
      ],
      max: 20,
    },
  };
}
