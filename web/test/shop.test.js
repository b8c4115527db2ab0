import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import ShopTab from '../src/main/shop/ShopTab.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { economyApi, powerupsReply } from './economy-fixtures.js';

const ME = '76561190000000001';
// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;
let buys;

function start(overrides = {}, buy = () => ({ purchase: { before: 12, after: 100 }, balance: 11700 })) {
  buys = [];
  core = createScriptedBridge({
    answers: {
      friends_api: economyApi({
        'POST /api/me/powerups/food-fill/buy': (call) => {
          buys.push(call.body);
          return buy(call);
        },
        'POST /api/me/powerups/tier-alpha/buy': () => ({ purchase: { expiresAt: '2027-02-12T10:00:00Z' }, balance: 100 }),
        ...overrides,
      }),
    },
  });
  return render(ShopTab, { steamId: ME });
}

const product = (id) => document.querySelector(`[data-product="${id}"]`);
const button = (id) => product(id).querySelector('button');
const shown = () => waitFor(() => expect(product('food-fill')).not.toBeNull());
const flash = () => (document.querySelector('[role="alert"]') ?? document.querySelector('.eco-flash-ok'))?.textContent.trim();

async function buyFood() {
  await fireEvent.click(button('food-fill'));
  expect(button('food-fill').textContent).toBe('Confirmar 800');
  await fireEvent.click(button('food-fill'));
}

afterEach(() => {
  cleanup();
  sessionStorage.clear();
});

describe('catalogue', () => {
  it('with an unknown balance every available product can be pressed', async () => {
    start({ 'GET /api/me/vornpilot-balance': () => { throw 'BALANCE_UNAVAILABLE'; } });
    await shown();
    expect(document.querySelector('.balance').textContent).toBe('—');
    expect(['food-fill', 'water-fill', 'tier-alpha', 'tier-elder'].map((id) => button(id).disabled)).toEqual([false, false, false, false]);
    expect(button('heal').textContent).toBe('Próximamente');
  });

  it('a known balance below the price disables the product', async () => {
    start();
    await shown();
    expect(button('tier-elder').textContent).toBe('Monedas insuficientes');
    expect(button('tier-elder').disabled).toBe(true);
  });

  it('rank price lines, the active rank and the history', async () => {
    start();
    await shown();
    expect(product('tier-alpha').querySelector('.price').textContent).toBe('12.000 monedas · 30 días');
    expect(product('tier-elder').querySelector('.price').textContent).toBe('40.000 monedas · 60 días');
    expect(product('tier-alpha').textContent).toContain('Tu rango activo · vence');
    expect(button('tier-alpha').textContent.trim()).toBe('Renovar 30 días');
    const rows = [...document.querySelectorAll('tbody tr')].map((r) => [...r.cells].slice(3).map((c) => c.textContent.trim()));
    expect(rows[0]).toEqual(['12 → 100', 'Aplicado']);
    expect(rows[1][0]).toMatch(/^hasta /);
    expect(rows[2]).toEqual(['—', 'Reembolsado']);
    expect(rows[3]).toEqual(['—', 'En revisión']);
  });

  it('pressing another product arms it instead', async () => {
    start();
    await shown();
    await fireEvent.click(button('food-fill'));
    await fireEvent.click(button('water-fill'));
    expect(button('water-fill').textContent).toBe('Confirmar 600');
    expect(button('food-fill').textContent.trim()).toBe('Comprar');
    expect(buys).toHaveLength(0);
  });
});

describe('buying', () => {
  it('a boost: the second press buys, the balance follows the answer', async () => {
    start();
    await shown();
    await buyFood();
    await waitFor(() => expect(flash()).toBe('«Ración completa» aplicado: 12 → 100.'));
    expect(buys).toHaveLength(1);
    expect(Object.keys(buys[0])).toEqual(['requestId']);
    expect(sessionStorage.getItem(`powerup-buy-pending:${ME}:food-fill`)).toBeNull();
  });

  it('ALREADY_FULL: nothing charged, the id goes and the next purchase is new', async () => {
    start({}, () => {
      throw 'Error: ALREADY_FULL';
    });
    await shown();
    await buyFood();
    await waitFor(() => expect(flash()).toBe('Esa barra ya está llena; no se cobró nada.'));
    // The reload after the purchase keeps its message.
    await waitFor(() => expect(core.callsOf('friends_api').filter((c) => c.args.path === '/api/me/powerups')).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(flash()).toBe('Esa barra ya está llena; no se cobró nada.');
    await waitFor(() => expect(button('food-fill').disabled).toBe(false));
    await buyFood();
    await waitFor(() => expect(buys).toHaveLength(2));
    expect(buys[1].requestId).not.toBe(buys[0].requestId);
  });

  it('a lost answer keeps the id for the next press of that product', async () => {
    let lost = true;
    start({}, () => {
      if (lost) throw 'Operation timed out after 30000 milliseconds';
      return { purchase: { before: 40, after: 100 }, balance: 9000 };
    });
    await shown();
    await buyFood();
    await waitFor(() => expect(flash()).toBe('Operation timed out after 30000 milliseconds'));
    expect(sessionStorage.getItem(`powerup-buy-pending:${ME}:food-fill`)).toBe(buys[0].requestId);
    lost = false;
    await waitFor(() => expect(button('food-fill').disabled).toBe(false));
    await buyFood();
    await waitFor(() => expect(flash()).toBe('«Ración completa» aplicado: 40 → 100.'));
    expect(buys[1].requestId).toBe(buys[0].requestId);
    await waitFor(() => expect(document.querySelector('.balance').textContent).toBe('12.500 monedas'));
  });

  it('a rank names its expiry', async () => {
    start();
    await shown();
    await fireEvent.click(button('tier-alpha'));
    await fireEvent.click(button('tier-alpha'));
    await waitFor(() => expect(flash()).toMatch(/^Rango «Alfa» activo hasta .*2027\.$/));
  });

  it('while a purchase runs every buy button is disabled and a second confirm sends nothing', async () => {
    start();
    await shown();
    await fireEvent.click(button('food-fill'));
    const held = core.hold('friends_api');
    const confirm = button('food-fill');
    await fireEvent.click(confirm);
    await fireEvent.click(confirm);
    expect(button('food-fill').textContent.trim()).toBe('Comprando…');
    expect(button('water-fill').disabled).toBe(true);
    await waitFor(() => expect(held.pending).toBe(1));
    held.release();
    held.resolve({ purchase: { before: 1, after: 2 } });
    await waitFor(() => expect(flash()).toBe('«Ración completa» aplicado: 1 → 2.'));
    expect(core.callsOf('friends_api').filter((c) => c.args.method === 'POST')).toHaveLength(1);
  });
});

describe('gifts', () => {
  it('a ready gift can be used; one in review cannot', async () => {
    const redeemed = [];
    start({ 'POST /api/me/clans/shop/redeem': ({ body }) => (redeemed.push(body), {}) });
    const gifts = await screen.findByText('Regalos recibidos de clanes');
    const section = gifts.closest('section');
    await waitFor(() => expect(section.textContent).toContain('Alfa (30 días) · En revisión'));
    await fireEvent.click(screen.getByRole('button', { name: 'Usar' }));
    await waitFor(() => expect(flash()).toBe('Regalo aplicado.'));
    expect(redeemed).toEqual([{ orderId: 'o-1' }]);
  });

  it.each([
    ['CLAN_SHOP_DISABLED', ''],
    ['boom', 'No se pudieron cargar los regalos de clan.'],
  ])('a failed gift list (%s) shows %j', async (code, text) => {
    start({ 'GET /api/me/clans/shop': () => { throw code; } });
    const gifts = await screen.findByText('Regalos recibidos de clanes');
    await waitFor(() => expect(gifts.closest('section').querySelector('.eco-error')?.textContent ?? '').toBe(text));
  });

  it('without the gifts flag there is no gifts section; an empty shop says so', async () => {
    start({ 'GET /api/me/powerups': powerupsReply({ clanShopEnabled: 'yes', products: [], history: [] }) });
    await screen.findByText('No hay potenciadores disponibles.');
    expect(screen.queryByText('Regalos recibidos de clanes')).toBeNull();
    expect(screen.getByText('Todavía no has comprado nada.')).toBeTruthy();
  });
});
