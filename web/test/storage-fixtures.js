// Platform answers for the dino storage tab. Plain script: the screenshot run injects its text
// (without the import) after the scripted core's, whose `coreRecord` writes records as the core
// does (every field, in order; a slot names its identifier as text).
import { coreRecord } from './scripted-bridge.js';

const storedDino = (fields) => coreRecord('LiveDinosaur', fields);
const location = (x, y) => ({ x, y, z: null, yaw: null });

export function storagePayload(extra = {}) {
  return coreRecord('StoragePayload', {
    capacity: 6,
    extraSlots: 1,
    membershipSlots: 2,
    baseSlots: 3,
    maxExtraSlots: 4,
    slotCostCorv: 250,
    inGame: true,
    liveSpecies: 'Tyrannosaurus',
    stale: false,
    message: null,
    slots: [
      coreRecord('StorageSlot', { slot: '1', species: 'Tyrannosaurus', classPath: 'BP_Tyrannosaurus_C', growth: 0.82, isFemale: true, isPrime: true, label: 'Reina', protected: false,
        dinosaur: storedDino({ mutations: ['Hemomania', 'Featherweight'], parentMutations: ['Reinforced Tendons'], elderMutationsA: [], elderMutationsB: [], isPrime: true, elderStacks: 1, location: location(1200.5, -3400) }) }),
      coreRecord('StorageSlot', { slot: '2', species: 'Utahraptor', growth: 0.45, isFemale: false, isPrime: false, protected: true,
        dinosaur: storedDino({ mutations: ['None'], parentMutations: ['Cannibalistic'], location: location(0, 0) }) }),
      coreRecord('StorageSlot', { slot: '4', species: 'Tyrannosaurus', growth: 1, isFemale: false, isPrime: false, protected: false,
        dinosaur: storedDino({ mutations: ['Hemomania', 'Enlarged Meniscus'], parentMutations: [], elderMutationsA: ['Photosynthetic Tissue'] }) }),
    ],
    ...extra,
  });
}

export function garagePayload(extra = {}) {
  return {
    capacity: 8,
    maxRevivals: 3,
    vaultUsed: 3,
    dinos: [
      { id: 'gar-1', name: 'Tanque', species: 'Triceratops', growth: 0.9, gender: 'Male', isPrimeElder: true, mutationSlots: { active: ['Hydro-regenerative', 'None'] }, parkedAt: Date.UTC(2026, 0, 8, 20), revivals: 1 },
    ],
    ...extra,
  };
}

export function cemeteryPayload(extra = {}) {
  const now = Math.floor(Date.now() / 1000);
  return {
    capacity: 5,
    maxRevivals: 3,
    reviveCooldownSeconds: 1800,
    serverTime: now,
    slotsUsed: 4,
    vaultCapacity: 12,
    graves: [
      { graveId: 'gr-1', species: 'Carnotaurus', growth: 0.7, capturedAt: now - 7200, cause: 'Caída', deathReason: 'Caída desde acantilado', revivals: 1, availableAt: now + 90 },
      { graveId: 'gr-2', species: 'Stegosaurus', growth: 1, capturedAt: now - 86400, cause: 'Depredador', revivals: 3, availableAt: now - 10 },
      { graveId: 'gr-3', classPath: 'BP_Gallimimus_C', growth: null, capturedAt: now - 600, revivals: 0, availableAt: now + 3600 },
    ],
    ...extra,
  };
}

export function storageAnswers(overrides = {}) {
  return {
    corvanth_features: { maintenance: { vault: false, mode: null, message: null } },
    corvanth_refresh_storage: () => storagePayload(),
    corvanth_garage: () => garagePayload(),
    corvanth_graveyard: ({ history }) =>
      history
        ? { events: [{ id: 'e1', eventType: 'death', species: 'Carnotaurus', occurredAt: Date.now() - 7_200_000, growth: 0.7, revivals: 1, cause: 'Caída', snapshot: { mutations: { Slot1: 'Hemomania', ParentSlot1: 'Cannibalistic', ElderSlot1: '', MutationSlot2: 'Featherweight' } } }] }
        : cemeteryPayload(),
    corvanth_storage_action: { ok: true },
    corvanth_garage_action: { ok: true },
    corvanth_graveyard_action: { ok: true },
    friends_api: ({ method, path }) => {
      if (path.startsWith('/api/me/charge-transfers/recipients')) {
        return { recipients: [
          { discordId: 'd1', displayName: 'Kaida', available: 0 },
          { discordId: 'd2', displayName: 'Orun', available: 2 },
          { discordId: 'd3', displayName: 'Brontes', available: null },
        ] };
      }
      if (method === 'POST' && path === '/api/me/charge-transfers') return { ok: true, pending: false };
      throw 'NOT_FOUND';
    },
    ...overrides,
  };
}
