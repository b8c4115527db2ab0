// Platform answers for the dino tab.
import { member } from './fixtures.js';

export function liveDino(extra = {}) {
  return {
    species: 'Tyrannosaurus',
    classPath: 'BP_Tyrannosaurus_C',
    gender: 'Female',
    growth: 0.62,
    health: 0.8,
    hunger: 0.55,
    thirst: 0.7,
    stamina: 0.9,
    oxygen: 1,
    food: 0.4,
    blood: 1,
    lockedDamage: 0,
    waterLevel: 0.5,
    maxHealth: 900,
    maxStamina: 300,
    maxHunger: 250,
    maxThirst: 180,
    elderStacks: 1,
    isPrime: true,
    primeElder: false,
    malnutrition: false,
    nutrients: { carbValue: 40, proteinValue: 120, lipidValue: 60, maxCarbValue: 250, maxProteinValue: 250, maxLipidValue: 250 },
    mutations: ['Hemomania', 'Featherweight'],
    parentMutations: ['Reinforced Tendons'],
    elderMutationsA: [],
    elderMutationsB: [],
    unlockRequiredMutations: ['Cannibalistic'],
    ...extra,
  };
}

export function playerPanel(extra = {}) {
  return {
    dinoName: 'Tyrannosaurus',
    growth: '62%',
    growthPct: 62,
    health: { raw: '720 / 900', current: 720, max: 900 },
    hunger: { raw: '137 / 250', current: 137, max: 250 },
    thirst: { raw: '126 / 180', current: 126, max: 180 },
    stamina: { raw: '270 / 300', current: 270, max: 300 },
    primeStatus: { state: 'pending', missing: ['migration', 'patrol'] },
    weightKg: 5400,
    biteForce: 1200,
    sprintKmh: 32,
    bloodLoss: 0,
    fracture: 0,
    ...extra,
  };
}

export function snapshot(extra = {}) {
  return {
    live: { inGame: true, hasLiveDino: true, source: 'RCON', lat: -312450.4, long: 88120.7, alt: 1520, dinosaur: liveDino() },
    storage: null,
    fetchedAtMs: Date.now(),
    ...extra,
  };
}

export function dinoAnswers(overrides = {}) {
  return {
    get_settings: { language: 'es', corvanth: { dino_enabled: true, show_overlay_panel: true, show_quests_panel: true, use_map_position: true, poll_interval_s: 6 } },
    patch_settings: ({ patch }) => ({ language: 'es', corvanth: { poll_interval_s: 6, ...patch.corvanth } }),
    corvanth_auth_state: member(),
    corvanth_dino_state: () => snapshot(),
    corvanth_refresh_live: null,
    friends_api: ({ path }) => {
      if (path === '/api/me/commands') {
        return {
          commands: [
            { command: 'food', remaining: 2, dailyLimit: 3, nextRegenAt: Date.now() + 95 * 60_000, recentUses: [Date.now() - 3_600_000] },
            { command: 'protein', remaining: 1, dailyLimit: 1, nextRegenAt: null },
            { command: 'teleport', remaining: 9 },
            { command: 'water', remaining: 0, dailyLimit: 2 },
          ],
        };
      }
      throw 'NOT_FOUND';
    },
    ...overrides,
  };
}
