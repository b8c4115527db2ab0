import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import NoticesTab from '../src/main/notices/NoticesTab.svelte';
import AlertToasts from '../src/main/alerts/AlertToasts.svelte';
import { coinsEarned, mergeNotices, noticeKey } from '../src/main/notices/notices.js';
import { stateChanges, healthPercent } from '../src/main/alerts/alerts.js';
import { localeStore } from '../src/lib/i18n/index.js';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localeStore.set('es');
});

const item = (id, ts, extra = {}) => ({ id, ts, category: 'economy', text: 'item ' + id, ...extra });

describe('notice merging', () => {
  it('an item already listed is not added again; id-less items are kept apart by what they say', () => {
    let list = mergeNotices([], [item('a', 1), item(7, 2)]);
    list = mergeNotices(list, [item('a', 3), item(7, 4), { ts: 5, category: 'dino', text: 'Sangrado' }, { ts: 6, category: 'dino', text: 'Fractura' }]);
    list = mergeNotices(list, [{ ts: 5, category: 'dino', text: 'Sangrado' }]);
    expect(list.map((i) => i.text)).toEqual(['Fractura', 'Sangrado', 'item 7', 'item a']);
    expect(noticeKey({ id: NaN, ts: 1 })).not.toBe(noticeKey({ id: NaN, ts: 2 }));
  });

  it('120 items keep the newest 100 and the counter adds only their positive economy amounts', () => {
    const many = Array.from({ length: 120 }, (_, i) => item('n' + i, i, { amount: 10 }));
    const list = mergeNotices([], [...many, item('neg', 500, { amount: -50 }), item('inf', 501, { amount: Infinity })]);
    expect(list).toHaveLength(100);
    expect(list[0].id).toBe('inf');
    expect(coinsEarned(list)).toBe(98 * 10);
  });
});

describe('notices tab', () => {
  it('reads the history after subscribing, filters, shows badges and opens named tabs', async () => {
    const bridge = createScriptedBridge({
      answers: {
        get_feed_history: (args, b) => {
          // An event that lands while the history is read is kept.
          b.push('feed://events', [item('live', 9_000_000, { category: 'territory', text: 'Entraste en Colmillo' })]);
          return [item('e1', 1_000_000, { amount: 1500 }), item('e2', 2_000_000, { amount: -50, tab: 'tienda' }), item('e3', 3_000_000, { tab: '../x', category: 'quest' })];
        },
        open_main_tab: null,
      },
    });
    render(NoticesTab);
    await flush();
    expect(bridge.calls.findIndex((c) => c.args?.event === 'feed://events')).toBeLessThan(bridge.calls.findIndex((c) => c.cmd === 'get_feed_history'));
    expect(screen.getByText(/Monedas ganadas \(historial\): \+1[.,]?500/)).toBeTruthy();
    // Badges in the local number format: "+" for gains, the sign of the number for losses.
    expect(screen.getByText('-50')).toBeTruthy();
    expect(screen.getByText('+' + (1500).toLocaleString())).toBeTruthy();
    bridge.push('feed://events', [item('e1', 1_000_000, { amount: 1500 })]);
    await flush();
    expect(document.querySelectorAll('li')).toHaveLength(4);
    await fireEvent.click(screen.getByText('Territorios'));
    expect([...document.querySelectorAll('li')].map((l) => l.textContent)).toEqual([expect.stringContaining('Entraste en Colmillo')]);
    await fireEvent.click(screen.getByText('Todos'));
    await fireEvent.click(screen.getByText('item e2'));
    await fireEvent.click(screen.getByText('item e3'));
    expect(bridge.callsOf('open_main_tab').map((c) => c.args)).toEqual([{ tab: 'tienda' }]);
    await fireEvent.click(screen.getByText('Combate'));
    expect(screen.getByText('Aún no hay avisos. Aparecerán aquí mientras juegas.')).toBeTruthy();
  });

  it('a platform notice without a time of its own shows the time it arrived and sorts as the newest', async () => {
    const arrived = new Date(2026, 11, 18, 18, 2, 30).getTime();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(arrived);
    const bridge = createScriptedBridge({
      answers: { get_feed_history: [{ id: 1000000001, ts: arrived - 3_600_000, category: 'dino', text: 'Requisito Prime cumplido (3/10)' }] },
    });
    render(NoticesTab);
    await flush();
    bridge.push('feed://events', [{ id: 'pf-1', category: 'platform', severity: 'info', icon: 'event', text: 'Nuevo evento del servidor' }]);
    await flush();
    const rows = [...document.querySelectorAll('li')].map((l) => l.textContent.replace(/\s+/g, ' ').trim());
    expect(rows).toEqual([expect.stringMatching(/^18:02 Nuevo evento del servidor/), expect.stringMatching(/^17:02 Requisito Prime/)]);
    expect(rows.join(' ')).not.toContain('--:--');
  });

  it('copes with a core that has no feed yet', async () => {
    createScriptedBridge({ answers: {} });
    render(NoticesTab);
    await flush();
    expect(screen.getByText('Aún no hay avisos. Aparecerán aquí mientras juegas.')).toBeTruthy();
  });
});

const dino = (domain, dinoName, current, extra = {}) => ({ domain, player: { dinoName, health: { current, max: 100 }, ...extra } });

describe('alert rules', () => {
  it.each([
    ['health 30 then 24', dino('d', 'Rex', 30), dino('d', 'Rex', 24), ['health']],
    ['health 24 then 20', dino('d', 'Rex', 24), dino('d', 'Rex', 20), []],
    ['another dinosaur', dino('d', 'Rex', 30), dino('d', 'Ana', 24), []],
    ['bleeding starts', dino('d', 'Rex', 90), dino('d', 'Rex', 90, { bloodLoss: 0.2 }), ['bleeding']],
    ['bleeding goes on', dino('d', 'Rex', 90, { bloodLoss: 0.2 }), dino('d', 'Rex', 90, { bloodLoss: 0.3 }), []],
    ['fracture', dino('d', 'Rex', 90), dino('d', 'Rex', 90, { fracture: true }), ['fracture']],
    ['max 0', { domain: 'd', player: { dinoName: 'Rex', health: { current: 30, max: 0 } } }, dino('d', 'Rex', 10), []],
  ])('%s', (_, before, after, kinds) => expect(stateChanges(before, after)).toEqual(kinds));

  it('health needs a finite maximum above zero', () => {
    expect(healthPercent({ health: { current: 5, max: Infinity } })).toBeNull();
    expect(healthPercent({ health: { current: 5, max: 20 } })).toBe(25);
  });
});

describe('alert toasts', () => {
  const allOn = { alerts: { voice_disconnected: true, nearby_creature: true, state_changes: true } };

  it('four alerts show the three newest, each for 8 s; the × closes one', async () => {
    vi.useFakeTimers();
    const bridge = createScriptedBridge({ answers: { get_settings: allOn } });
    render(AlertToasts);
    await vi.advanceTimersByTimeAsync(10);
    for (const d of [10, 20, 30, 40]) bridge.push('alert://nearby-creature', { distanceM: d + 0.4 });
    await vi.advanceTimersByTimeAsync(10);
    const details = () => [...document.querySelectorAll('.detail')].map((e) => e.textContent);
    expect(details()).toEqual([20, 30, 40].map((d) => `El mapa marca una criatura a unos ${d} m; el dato podría no estar actualizado.`));
    await fireEvent.click(screen.getAllByLabelText('Cerrar alerta')[0]);
    expect(details()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(8000);
    expect(document.querySelectorAll('[data-kind]')).toHaveLength(0);
  });

  it('switches decide; a dinosaur dropping under 25 % gives one health toast', async () => {
    const bridge = createScriptedBridge({ answers: { get_settings: { alerts: { nearby_creature: false, state_changes: true, voice_disconnected: true } } } });
    render(AlertToasts);
    await flush();
    bridge.push('alert://nearby-creature', { distanceM: 12 });
    bridge.push('dino://update', dino('d', 'Rex', 30));
    bridge.push('dino://update', { domain: 'd' });
    bridge.push('dino://update', dino('d', 'Rex', 24));
    bridge.push('dino://update', dino('d', 'Rex', 20));
    bridge.push('alert://voice-disconnected');
    await flush();
    expect([...document.querySelectorAll('[data-kind]')].map((e) => e.dataset.kind)).toEqual(['health', 'voice']);
    expect(screen.getByText('La salud de tu dinosaurio bajó del 25%.')).toBeTruthy();
  });

  it('a failed settings read shows its line and disables toasts until settings change', async () => {
    const bridge = createScriptedBridge({ answers: {} });
    bridge.fail('get_settings', 'disk gone');
    render(AlertToasts);
    await flush();
    expect(screen.getByText('No se pudieron cargar las preferencias de alertas: disk gone')).toBeTruthy();
    bridge.push('alert://voice-disconnected');
    await flush();
    expect(document.querySelectorAll('[data-kind]')).toHaveLength(0);
    localeStore.set('en');
    bridge.push('settings://changed', allOn);
    bridge.push('alert://voice-disconnected');
    await flush();
    expect(screen.queryByText(/preferences/)).toBeNull();
    expect(screen.getByText('Proximity voice connection was interrupted.')).toBeTruthy();
  });
});
