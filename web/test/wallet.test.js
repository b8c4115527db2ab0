import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import WalletDialog from '../src/main/wallet/WalletDialog.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { economyApi } from './economy-fixtures.js';
import { choose } from './choose.js';

const ME = '76561190000000001';
const LUMA = '76561198000030001';
// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;
let sends;
let changed;

function open(overrides = {}, send = ({ body }) => ({ transfer: { id: 't-9', status: 'completed', amount: body.amount } })) {
  sends = [];
  changed = vi.fn();
  core = createScriptedBridge({
    answers: {
      friends_api: economyApi({
        'POST /api/me/coin-transfers': (call) => {
          sends.push(call.body);
          return send(call);
        },
        ...overrides,
      }),
    },
  });
  return render(WalletDialog, { steamId: ME, onclose: vi.fn(), onchanged: changed });
}

const status = () => document.querySelector('[role="status"]').textContent.trim();
const sendButton = () => screen.getByRole('button', { name: 'Enviar monedas' });

async function fill(recipient, amount) {
  await screen.findByRole('option', { name: 'Luma (@luma)' });
  if (recipient !== null) await choose(screen.getByLabelText('Amigo de Manada'), recipient);
  await fireEvent.input(screen.getByLabelText('Cantidad'), { target: { value: amount } });
}

afterEach(() => {
  cleanup();
  delete window.confirm;
  sessionStorage.clear();
});

describe('amounts', () => {
  it.each([
    ['1000001', 'Cantidad no válida o saldo insuficiente.'],
    ['0', 'Cantidad no válida o saldo insuficiente.'],
    ['2.5', 'Cantidad no válida o saldo insuficiente.'],
    ['', 'Cantidad no válida o saldo insuficiente.'],
    ['1e3', 'Cantidad no válida o saldo insuficiente.'],
    ['12501', 'Cantidad no válida o saldo insuficiente.'],
    ['1500', 'Confirma pulsando de nuevo: enviar 1500 monedas a Luma (@luma).'],
    ['12500', 'Confirma pulsando de nuevo: enviar 12.500 monedas a Luma (@luma).'],
  ])('%j with a balance of 12.500: %s', async (amount, text) => {
    open();
    await screen.findByText('12.500 monedas');
    await fill(LUMA, amount);
    await fireEvent.click(sendButton());
    expect(status()).toBe(text);
    expect(sends).toHaveLength(0);
  });

  it('with an unknown balance any amount is refused', async () => {
    open({ 'GET /api/me/vornpilot-balance': () => { throw 'BALANCE_UNAVAILABLE'; } });
    await screen.findByText('No disponible');
    await fill(LUMA, '10');
    await fireEvent.click(sendButton());
    expect(status()).toBe('No se pudo verificar el saldo.');
  });

  it('a friend without Steam cannot be chosen, and no recipient gives the recipient text', async () => {
    open();
    await fill(null, '10');
    expect(screen.getByRole('option', { name: 'Pira · Steam no vinculado' }).disabled).toBe(true);
    await fireEvent.click(sendButton());
    expect(status()).toBe('Selecciona un amigo con Steam vinculado.');
  });
});

describe('sending', () => {
  it('a change of amount arms again; the second press sends once and tells the shell', async () => {
    open();
    await screen.findByText('12.500 monedas');
    await fill(LUMA, '100');
    await fireEvent.click(sendButton());
    await fireEvent.input(screen.getByLabelText('Cantidad'), { target: { value: '200' } });
    await fireEvent.click(sendButton());
    expect(sends).toHaveLength(0);
    expect(status()).toMatch(/^Confirma pulsando de nuevo: enviar 200/);
    await fireEvent.click(sendButton());
    await waitFor(() => expect(status()).toBe('Completado'));
    expect(sends).toHaveLength(1);
    expect(sends[0]).toMatchObject({ recipientSteamId: LUMA, amount: 200 });
    expect(sends[0].requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(changed).toHaveBeenCalled();
    expect(sessionStorage.getItem('coin-transfer-pending:' + ME)).toBeNull();
  });

  it('"credit_rejected" shows its text and the history offers the cancel', async () => {
    open({}, () => ({ transfer: { id: 't-9', status: 'credit_rejected' } }));
    await screen.findByText('12.500 monedas');
    await fill(LUMA, '1500');
    await fireEvent.click(sendButton());
    await fireEvent.click(sendButton());
    await waitFor(() => expect(status()).toBe('Abono rechazado: puedes cancelar y solicitar la devolución'));
    const line = document.querySelector('[data-transfer="t-3"]');
    expect(line.textContent).toContain('Abono rechazado: puedes cancelar y solicitar la devolución');
    expect(line.querySelector('button').textContent).toBe('Cancelar y devolver monedas');
  });

  it('a known refusal drops the record; the platform decided', async () => {
    open({}, () => {
      throw 'Error: INSUFFICIENT_FUNDS';
    });
    await screen.findByText('12.500 monedas');
    await fill(LUMA, '1500');
    await fireEvent.click(sendButton());
    await fireEvent.click(sendButton());
    await waitFor(() => expect(status()).toBe('No tienes monedas suficientes.'));
    expect(sessionStorage.getItem('coin-transfer-pending:' + ME)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Reintentar el mismo envío' })).toBeNull();
  });

  it('a lost answer leaves "Reintentar el mismo envío" after reopening, with the same id', async () => {
    open({}, () => {
      throw 'Recv failure: Connection reset by peer';
    });
    await screen.findByText('12.500 monedas');
    await fill(LUMA, '1500');
    await fireEvent.click(sendButton());
    await fireEvent.click(sendButton());
    await waitFor(() => expect(status()).toBe('Respuesta no confirmada. Reintenta el mismo envío antes de crear otro.'));
    const first = sends[0].requestId;
    cleanup();
    open();
    expect(await screen.findByText('No se confirmó la respuesta. Reintenta el mismo envío; si no llegó al servidor, se iniciará ahora.')).toBeTruthy();
    expect(sendButton().disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Reintentar el mismo envío' }));
    await waitFor(() => expect(status()).toBe('Completado'));
    expect(sends).toEqual([{ recipientSteamId: LUMA, amount: 1500, requestId: first }]);
    expect(screen.queryByRole('button', { name: 'Reintentar el mismo envío' })).toBeNull();
  });

  it('an edited stored record is dropped instead of being sent', async () => {
    sessionStorage.setItem('coin-transfer-pending:' + ME, JSON.stringify({ recipientSteamId: LUMA, amount: 5e9, requestId: 'x' }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    open();
    await screen.findByText('12.500 monedas');
    expect(screen.queryByRole('button', { name: 'Reintentar el mismo envío' })).toBeNull();
    expect(sessionStorage.getItem('coin-transfer-pending:' + ME)).toBeNull();
    expect(warn).toHaveBeenCalled();
  });
});

describe('history', () => {
  it('cancelling asks first, then posts the transfer id and reloads', async () => {
    const cancels = [];
    open({
      'POST /api/me/coin-transfers/cancel': ({ body }) => {
        cancels.push(body);
        return { transfer: { id: body.transferId, status: 'refunded' } };
      },
    });
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    window.confirm = confirm;
    const button = await screen.findByRole('button', { name: 'Cancelar y devolver monedas' });
    await fireEvent.click(button);
    expect(cancels).toHaveLength(0);
    await fireEvent.click(button);
    await waitFor(() => expect(status()).toBe('Reembolsado'));
    expect(confirm).toHaveBeenCalledWith('¿Cancelar el envío y devolver las monedas a tu saldo?');
    expect(cancels).toEqual([{ transferId: 't-3' }]);
    expect(changed).toHaveBeenCalled();
  });

  it('a failed history and friends list degrade only their own part', async () => {
    open({
      'GET /api/me/coin-transfers': () => { throw 'boom'; },
      'GET /api/me/coin-transfer-friends': () => { throw 'boom'; },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await screen.findByText('No se pudo cargar el historial.');
    await screen.findByText('No se pudo cargar la lista de amigos. Cierra y vuelve a abrir el monedero.');
    expect(screen.getByText('12.500 monedas')).toBeTruthy();
  });
});
