import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import MissionsTab from '../src/main/missions/MissionsTab.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { economyApi } from './economy-fixtures.js';
import { choose } from './choose.js';
import { questState, visibleQuests, filterOptions, rewardTotal, DEFAULT_FILTERS } from '../src/main/missions/questData.js';

// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;

function start(props = {}, overrides = {}) {
  core = createScriptedBridge({
    answers: {
      friends_api: economyApi({
        'POST /api/me/explorer-quests/q-drink/accept': {},
        'POST /api/me/explorer-quests/q-hunt/abandon': {},
        'POST /api/me/explorer-quests/q-nest/claim': {},
        ...overrides,
      }),
    },
  });
  return render(MissionsTab, { coinsAvailable: true, oncoins: vi.fn(), onbalancechanged: vi.fn(), ...props });
}

const posts = () => core.callsOf('friends_api').filter((c) => c.args.method === 'POST').map((c) => c.args.path);
const card = (id) => document.querySelector(`[data-quest="${id}"]`);
const names = () => [...document.querySelectorAll('[data-quest] strong')].map((n) => n.textContent);

afterEach(() => cleanup());

describe('quest state', () => {
  it.each([
    [{ canAccept: true }, 'open'],
    [{ canAccept: true, accepted: true }, 'active'],
    [{ claimed: true, completed: true, progressId: 'p' }, 'claimed'],
    [{ accepted: true, completed: true, progressId: 'p' }, 'ready'],
    [{ accepted: true, completed: true }, 'active'],
    [{ accepted: true, completed: true, progressId: 0 }, 'ready'],
    [{}, 'locked'],
  ])('%j is %s', (quest, state) => expect(questState(quest)).toBe(state));

  it('completed without a progress id stays "En curso" with no button', async () => {
    start({}, { 'GET /api/me/explorer-quests': { quests: [{ questId: 'q', name: 'Sin id', accepted: true, completed: true }] } });
    await screen.findByText('Sin id');
    expect(card('q').textContent).toContain('En curso');
    expect(card('q').querySelector('button')).toBeNull();
  });
});

describe('filters and sorting', () => {
  const quests = [
    { questId: 'a', name: 'Éxodo', xp: 100, acceptWindowDays: 7, rewards: ['1,500 monedas'] },
    { questId: 'b', name: 'alfa', xp: 300, rewards: [{ amount: 10, kind: 'Insignia' }] },
    { questId: 'c', name: 'exodo', xp: 100, acceptWindowDays: 1, rewards: ['200 Monedas', '5 Insignia'] },
    { questId: 'd', name: 'EXODO', xp: 50, acceptWindowDays: 1, description: 'Camino del Ñandú', rewards: [] },
  ];
  const ids = (f) => visibleQuests(quests, { ...DEFAULT_FILTERS, ...f }).map((q) => q.questId);

  it.each([
    [{}, ['c', 'd', 'a', 'b']],
    [{ sort: 'name' }, ['b', 'c', 'd', 'a']],
    [{ sort: 'xp' }, ['b', 'c', 'a', 'd']],
    [{ sort: 'reward' }, ['a', 'c', 'b', 'd']],
    [{ sort: 'bogus' }, ['c', 'd', 'a', 'b']],
    [{ window: 'none' }, ['b']],
    [{ window: '1' }, ['c', 'd']],
    [{ xp: '100' }, ['c', 'a']],
    [{ reward: 'insignia' }, ['c', 'b']],
    [{ search: 'ÉXODO' }, ['c', 'd', 'a']],
    [{ search: 'nandu' }, ['d']],
  ])('%j gives %j', (f, expected) => expect(ids(f)).toEqual(expected));

  it('options and reward totals', () => {
    const o = filterOptions(quests);
    expect(o.window.map((w) => w.label)).toEqual(['Cada 1 día(s)', 'Cada 7 día(s)', 'Sin ventana']);
    expect(o.xp.map((x) => x.value)).toEqual(['50', '100', '300']);
    expect(o.reward.map((r) => r.label)).toEqual(['Insignia', 'Monedas']);
    expect(quests.map(rewardTotal)).toEqual([1500, 10, 205, 0]);
  });

  it('the page filters live, counts and clears', async () => {
    start();
    await screen.findByText('Mostrando 4 de 4 misiones');
    await choose(screen.getByLabelText('Estado'), 'ready');
    expect(names()).toEqual(['Éxodo al norte']);
    expect(screen.getByText('Mostrando 1 de 4 misiones')).toBeTruthy();
    await fireEvent.input(screen.getByLabelText('Buscar'), { target: { value: 'zzz' } });
    expect(screen.getByText('Ninguna misión coincide con los filtros.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Limpiar filtros' }));
    expect(names()).toHaveLength(4);
  });
});

describe('actions', () => {
  it('two quests are busy at once; the same quest is acted on once', async () => {
    start();
    await screen.findByText('Mostrando 4 de 4 misiones');
    await fireEvent.click(screen.getByRole('button', { name: 'Abandonar misión' }));
    expect(card('q-hunt').textContent).toContain('El progreso puede perderse.');
    const held = core.hold('friends_api');
    const accept = screen.getByRole('button', { name: 'Aceptar misión' });
    await fireEvent.click(accept);
    await fireEvent.click(accept);
    await fireEvent.click(screen.getByRole('button', { name: 'Cobrar recompensa' }));
    await waitFor(() => expect(held.pending).toBe(2));
    expect(screen.getByRole('button', { name: 'Aceptando…' }).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Cobrando…' }).disabled).toBe(true);
    expect(posts()).toEqual(['/api/me/explorer-quests/q-drink/accept', '/api/me/explorer-quests/q-nest/claim']);
    held.release();
    held.resolve({});
    held.resolve({});
    await screen.findByText('Mostrando 4 de 4 misiones');
  });

  it('a claim re-reads the balance and flashes; a failure flashes its text', async () => {
    const onbalancechanged = vi.fn();
    start({ onbalancechanged }, { 'POST /api/me/explorer-quests/q-drink/accept': () => { throw 'Error: NOT_ACCEPTABLE'; } });
    await screen.findByText('Mostrando 4 de 4 misiones');
    await fireEvent.click(screen.getByRole('button', { name: 'Cobrar recompensa' }));
    await screen.findByText('Recompensa cobrada: «Éxodo al norte».');
    expect(onbalancechanged).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Aceptar misión' }));
    await screen.findByText('Esta misión no se puede aceptar ahora.');
    // The reload after the action keeps its message.
    const reloads = () => core.callsOf('friends_api').filter((c) => c.args.path.startsWith('/api/me/explorer-quests?')).length;
    await waitFor(() => expect(reloads()).toBe(3));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByText('Esta misión no se puede aceptar ahora.')).toBeTruthy();
    expect(screen.queryByText('Recompensa cobrada: «Éxodo al norte».')).toBeNull();
  });

  it('the wallet button follows coinsAvailable', async () => {
    const oncoins = vi.fn();
    start({ oncoins });
    const button = await screen.findByRole('button', { name: 'Monedero de monedas' });
    expect(button.title).toBe('Abrir monedero');
    await fireEvent.click(button);
    expect(oncoins).toHaveBeenCalled();
    cleanup();
    start({ coinsAvailable: false });
    const off = await screen.findByRole('button', { name: 'Monedero de monedas' });
    expect(off.disabled).toBe(true);
    expect(off.title).toBe('Vincula tu cuenta de Steam');
  });

  it('an image that is not https is not shown; card texts', async () => {
    start({}, {
      'GET /api/me/explorer-quests': {
        quests: [
          { questId: 'x', name: 'Plain', imageUrl: 'http://cdn.example/a.png', progress: 1, target: 4, xp: 10, bpXp: 5, acceptLimit: 3 },
          { questId: 'y', name: 'Safe', imageUrl: 'HTTPS://cdn.example/b.png', progress: 9, target: 3, rewards: [{ value: 3, type: 'Huevo' }], levelRequirement: 4 },
        ],
      },
    });
    await screen.findByText('Plain');
    expect(card('x').querySelector('img')).toBeNull();
    expect(card('y').querySelector('img')).not.toBeNull();
    expect(card('x').textContent).toContain('Progreso 1/4 · 10 XP · 5 XP de pase');
    expect(card('x').textContent).toContain('Aceptaciones: 0/3 cada 1 día(s)');
    expect(card('x').textContent).toContain('Sin requisito de nivel');
    expect(card('y').textContent).toContain('Recompensa: 3 Huevo');
    expect(card('y').textContent).toContain('Nivel requerido: 4');
    expect(card('y').querySelector('.eco-bar span').style.width).toBe('100%');
  });
});
