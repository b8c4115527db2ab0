import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { createScriptedBridge } from './scripted-bridge.js';
import { cardModel, panelPlacement, panelSettings, visibleZones } from '../src/clock/war-model.js';
import { WarPanel } from '../src/clock/war-panel.js';
import { countdownText, clanLabel, zoneRulesText, resetTerritoryRules, loadTerritoryRules } from '../src/lib/territory.js';

const NOW = 1_800_000_000_000;
const on = panelSettings({});
const zone = (extra) => ({ id: 'z', name: 'Norte', phase: 'holding', until: null, members: 0, underAttack: false, attackers: [], owner: null, capturing: null, species: [], ...extra });
const status = (territories, extra = {}) => ({ enabled: true, clanId: 'c1', serverNow: NOW, territories, ...extra });

describe('war panel texts and rules', () => {
  it('countdowns', () => {
    const cases = [
      [NOW + 249_000, '04:09'],
      [NOW + 248_001, '04:09'],
      [NOW - 5000, '00:00'],
      [NOW + 6_000_000, '100:00'],
      [null, ''],
    ];
    for (const [until, text] of cases) expect(countdownText(until, NOW)).toBe(text);
  });

  it('visible zones follow phase, members, kinds and the local estimate of the cooldown end', () => {
    const off = (kind) => panelSettings({ notifications: { [kind]: false } });
    const cases = [
      ['holding, nobody inside', zone({}), on, false],
      ['holding, members inside', zone({ members: 2 }), on, true],
      ['holding under attack', zone({ underAttack: true }), on, true],
      ['attack kind off', zone({ underAttack: true }), off('under_attack'), false],
      ['entry window', zone({ phase: 'entry_window', until: NOW + 1000 }), on, true],
      ['entry kind off', zone({ phase: 'entry_window' }), off('entry_window'), false],
      ['all kinds off', zone({ phase: 'pvp_locked' }), panelSettings({ notifications: { enabled: false } }), false],
      ['cooldown running', zone({ phase: 'cooldown', until: NOW + 1000 }), on, true],
      ['cooldown over', zone({ phase: 'cooldown', until: NOW - 1 }), on, false],
      ['cooldown without end', zone({ phase: 'cooldown' }), on, false],
    ];
    for (const [name, z, settings, shown] of cases) expect(visibleZones(status([z]), settings, NOW).length, name).toBe(shown ? 1 : 0);
    expect(visibleZones(status([zone({ members: 1 })], { clanId: null }), on, NOW)).toEqual([]);
    expect(visibleZones(status(Array.from({ length: 80 }, () => zone({ members: 1 }))), on, NOW)).toHaveLength(50);
  });

  it('cards: singulars, capture clamp, missing pct, species chips and the state styles', () => {
    const card = cardModel(
      zone({
        phase: 'under_attack',
        members: 1,
        underAttack: true,
        attackers: [{ members: 1 }],
        owner: { tag: 'RX', name: 'Raptores' },
        capturing: { name: 'Rojos', pct: 130 },
        species: [
          { key: 'triceratops', count: 2, cap: 3, remaining: 1 },
          { key: 'carnotaurus', count: 1, cap: null },
        ],
      }),
      on,
      NOW,
    );
    expect(card).toMatchObject({
      style: 'under-attack',
      members: '1 MIEMBRO',
      control: 'CONTROLADO POR [RX] Raptores',
      attack: '⚠ RIVAL EN LA ZONA · 1 MIEMBRO',
      capture: { clan: 'Rojos', pct: 100 },
      species: [
        { name: 'Trike', text: '2/3 · 1 espacio' },
        { name: 'Carnotaurus', text: '1 dentro' },
      ],
    });
    expect(cardModel(zone({ capturing: { tag: 'X', name: '' } }), on, NOW).capture).toEqual({ clan: '[X] Clan', pct: null });
    expect(cardModel(zone({ members: undefined }), on, NOW).members).toBe('0 MIEMBROS');
    const styles = ['entry_window', 'pvp_locked', 'cooldown', 'under_attack', 'strange'].map((phase) => cardModel(zone({ phase }), on, NOW).style);
    expect(styles).toEqual(['entry', 'locked', 'cooldown', 'under-attack', 'holding']);
    expect(clanLabel(null)).toBe('Clan');
  });

  it('placement: side, stored position, clamps, scale', () => {
    expect(panelPlacement(on, true, 400)).toMatchObject({ x: 4, y: 4, scale: 1 });
    expect(panelPlacement(on, false, 800)).toMatchObject({ x: 146, y: 4, scale: 2 });
    expect(panelPlacement(panelSettings({ pos: { x: -1, y: -1 } }), true, 400)).toMatchObject({ x: 4, y: 4 });
    expect(panelPlacement(panelSettings({ pos: { x: 999, y: 0 } }), true, 400)).toMatchObject({ x: 146, y: 4 });
    expect(panelSettings({ width_px: 9999, height_px: 'x', font_size_px: 1, opacity: 0 })).toMatchObject({ width: 390, height: 160, fontSize: 7, opacity: 0.1 });
  });

  it('rules block is built from text nodes', async () => {
    resetTerritoryRules();
    const core = createScriptedBridge({
      answers: {
        friends_api: {
          enabled: true,
          windowSeconds: 90,
          cooldownMinutes: 10,
          zones: {
            'valle sur': {
              title: '<img src=x onerror=alert(1)>',
              clanRequired: true,
              perClan: '3 miembros',
              rewards: { everyMin: 15, xp: 20, bank: 30, member: 2 },
              bonusPercent: 25,
              allSpecies: false,
              groups: [{ label: 'Grandes', species: [{ name: 'Rex', cap: 1 }] }],
            },
          },
        },
      },
    });
    const rules = await loadTerritoryRules();
    expect(rules.windowSeconds).toBe(90);
    await loadTerritoryRules();
    expect(core.callsOf('friends_api')).toHaveLength(1);
    const block = zoneRulesText('  Valle   SÚR ');
    expect(block.querySelector('img')).toBeNull();
    expect(block.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(block.textContent).toContain('+25 % de pago 20 XP para el clan');
    expect(block.textContent).toContain('Pteranodon no puede entrar.');
    expect(block.textContent).toContain('90 s para entrar');
    expect(zoneRulesText('Otra')).toBeNull();
  });
});

describe('war panel page', () => {
  let core;
  let clock;
  let root;
  let panel;
  let storage;
  let war;

  beforeEach(() => {
    vi.useFakeTimers();
    clock = NOW;
    storage = new Map();
    war = status([zone({ id: 'a', phase: 'entry_window', until: NOW + 249_000, members: 1, name: '<b>Norte</b>' })]);
    core = createScriptedBridge({
      answers: {
        get_settings: { clock: { header: true } },
        clock_side_left: true,
        patch_settings: ({ patch }) => patch,
        friends_api: () => structuredClone(war),
      },
    });
    root = document.createElement('div');
    document.body.append(root);
    panel = new WarPanel(root, {
      window,
      now: () => clock,
      storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) },
    });
  });
  afterEach(() => {
    panel.destroy();
    root.remove();
    vi.useRealTimers();
  });

  const cards = () => [...root.querySelectorAll('.war-card')];
  const started = async () => {
    const p = panel.start();
    await vi.advanceTimersByTimeAsync(0);
    await p;
  };

  it('draws the cards as text, counts down every second, and leaves no listener behind', async () => {
    await started();
    expect(cards()).toHaveLength(1);
    expect(root.querySelector('.card-name b')).toBeNull();
    expect(root.querySelector('.card-name').textContent).toBe('<b>Norte</b>');
    expect(root.querySelector('.card-detail').textContent).toBe('Cierra en 04:09');
    clock += 1000;
    await vi.advanceTimersByTimeAsync(1000);
    expect(root.querySelector('.card-detail').textContent).toBe('Cierra en 04:08');
    expect(root.querySelector('.war-panel').style.left).toBe('4px');
    panel.destroy();
    await vi.advanceTimersByTimeAsync(0);
    for (const e of ['settings://changed', 'clock://side', 'hud://edit']) expect(core.listening(e)).toBe(false);
  });

  it('a tick writes only the texts that changed into the card on show; a new part builds the card again', async () => {
    await started();
    const card = cards()[0];
    const name = root.querySelector('.card-name').firstChild;
    clock += 1000;
    await vi.advanceTimersByTimeAsync(1000);
    expect(cards()[0]).toBe(card);
    expect(root.querySelector('.card-name').firstChild).toBe(name);
    expect(root.querySelector('.card-detail').textContent).toBe('Cierra en 04:08');
    // An attack adds a line: the card is built again with it.
    war = status([{ ...war.territories[0], underAttack: true, attackers: [{ members: 2 }] }]);
    clock += 4000;
    await vi.advanceTimersByTimeAsync(4000);
    expect(cards()[0]).not.toBe(card);
    expect(root.querySelector('.card-attack').textContent).toBe('⚠ RIVAL EN LA ZONA · 2 MIEMBROS');
  });

  it('the clock stops while the window is hidden and is right again when it shows', async () => {
    await started();
    let state = 'hidden';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    clock += 3000;
    await vi.advanceTimersByTimeAsync(3000);
    expect(root.querySelector('.card-detail').textContent).toBe('Cierra en 04:09');
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(root.querySelector('.card-detail').textContent).toBe('Cierra en 04:06');
    visibility.mockRestore();
  });

  it('refresh is single-flight and a failure empties the panel', async () => {
    const held = core.hold('friends_api');
    const p = panel.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(held.pending).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(held.pending).toBe(1);
    held.resolve(war);
    await p;
    await vi.advanceTimersByTimeAsync(0);
    expect(cards()).toHaveLength(1);
    held.release();
    core.fail('friends_api', 'REQUEST_FAILED');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await vi.advanceTimersByTimeAsync(5000);
    expect(cards()).toHaveLength(0);
    expect(root.querySelector('.war-panel').hidden).toBe(true);
  });

  it('hiding lasts per clan across a reload until a new entry window or attack', async () => {
    await started();
    core.push('hud://edit', true);
    root.querySelector('.war-hide').click();
    expect(cards()).toHaveLength(0);
    // A reload of the page with the same window: still hidden.
    panel.destroy();
    panel = new WarPanel(root, { window, now: () => clock, storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) } });
    await started();
    expect(cards()).toHaveLength(0);
    // Another clan has its own memory.
    war = { ...war, clanId: 'c2' };
    await vi.advanceTimersByTimeAsync(5000);
    expect(cards()).toHaveLength(1);
    war = { ...war, clanId: 'c1' };
    await vi.advanceTimersByTimeAsync(5000);
    expect(cards()).toHaveLength(0);
    // A new attack re-arms.
    war = status([{ ...war.territories[0], underAttack: true, attackStartedAt: NOW + 5 }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(cards()).toHaveLength(1);
    expect(JSON.parse(storage.get('thevorn-overlay:war-panel-dismissed:c1')).dismissed).toBe(false);
  });

  it('a settings event during the read wins; the side event moves the panel', async () => {
    const held = core.hold('get_settings');
    const p = panel.start();
    await vi.advanceTimersByTimeAsync(0);
    core.push('settings://changed', { clock: { width_px: 300 } });
    held.resolve({ clock: { width_px: 200 } });
    held.release();
    await p;
    expect(root.querySelector('.war-panel').style.width).toBe('300px');
    core.push('clock://side', false);
    expect(root.querySelector('.war-panel').style.left).toBe('96px');
  });
});
