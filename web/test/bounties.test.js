import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import BountiesTab from '../src/main/bounties/BountiesTab.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { economyApi } from './economy-fixtures.js';
import { choose } from './choose.js';

// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;
let payments;

function start(pay = () => ({ ok: true })) {
  payments = [];
  const record = (call) => {
    payments.push(call);
    return pay(call);
  };
  core = createScriptedBridge({
    answers: {
      friends_api: economyApi({ 'POST /api/me/bounties': record, 'POST /api/me/bounties/b-1/contribute': record, 'POST /api/me/bounties/b-3/contribute': record }),
    },
  });
  return render(BountiesTab);
}

const message = () => document.querySelector('[role="status"]').textContent.trim();

async function createWith(amount) {
  await choose(await screen.findByLabelText('Jugador conectado'), '76561198000020001');
  await fireEvent.input(screen.getByLabelText('Aporte inicial (500–50.000 Coins)'), { target: { value: amount } });
  await fireEvent.click(screen.getByRole('button', { name: 'Crear y aportar' }));
}

afterEach(() => {
  cleanup();
  sessionStorage.clear();
});

describe('stakes', () => {
  it.each([
    ['499', false],
    ['50001', false],
    ['600.5', false],
    ['5e2', false],
    ['500', true],
    ['50000', true],
  ])('a stake of %s is sent: %s', async (amount, sent) => {
    start();
    await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
    await createWith(amount);
    if (sent) {
      await waitFor(() => expect(payments).toHaveLength(1));
      expect(payments[0].body).toMatchObject({ targetSteamId: '76561198000020001', amount: Number(amount) });
      await waitFor(() => expect(message()).toBe('Recompensa creada. Se descontaron las Coins y se publicó el aviso.'));
    } else {
      expect(message()).toBe('El importe debe estar entre 500 y 50.000 Coins.');
      expect(payments).toHaveLength(0);
    }
  });

  it('without a target nothing is sent', async () => {
    start();
    await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
    await fireEvent.click(screen.getByRole('button', { name: 'Crear y aportar' }));
    expect(message()).toBe('Selecciona un jugador conectado.');
    expect(payments).toHaveLength(0);
  });
});

describe('pots', () => {
  it('a pot of 49,600 has no contribution form; 49,500 takes exactly 500', async () => {
    start();
    await screen.findByText('Orvo');
    const card = (id) => document.querySelector(`[data-bounty="${id}"]`);
    expect(card('b-2').querySelector('form')).toBeNull();
    const input = card('b-3').querySelector('input');
    await fireEvent.input(input, { target: { value: '501' } });
    await fireEvent.click(card('b-3').querySelector('button'));
    expect(message()).toBe('El aporte debe ser de al menos 500 Coins y no superar el límite de 50.000.');
    expect(payments).toHaveLength(0);
    await fireEvent.input(input, { target: { value: '500' } });
    await fireEvent.click(card('b-3').querySelector('button'));
    await waitFor(() => expect(payments).toHaveLength(1));
    expect(payments[0].path).toBe('/api/me/bounties/b-3/contribute');
    expect(payments[0].body.amount).toBe(500);
    await waitFor(() => expect(message()).toBe('Aporte registrado y añadido al bote.'));
  });
});

describe('request ids', () => {
  it('two failed submits send one id, another amount a new one, and a reload keeps it', async () => {
    start(() => {
      throw 'connection reset by peer';
    });
    await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
    await createWith('800');
    await waitFor(() => expect(message()).toBe('connection reset by peer'));
    await createWith('800');
    await waitFor(() => expect(payments).toHaveLength(2));
    expect(payments[1].body.requestId).toBe(payments[0].body.requestId);
    await createWith('900');
    await waitFor(() => expect(payments).toHaveLength(3));
    expect(payments[2].body.requestId).not.toBe(payments[0].body.requestId);
    const first = payments[0].body.requestId;
    cleanup();
    const before = payments;
    start(() => ({ ok: true }));
    await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
    await createWith('800');
    await waitFor(() => expect(payments).toHaveLength(1));
    expect(payments[0].body.requestId).toBe(first);
    expect(before).toHaveLength(3);
    expect(sessionStorage.getItem('corvanth-bounty:create:76561198000020001:800')).toBeNull();
  });

  it.each([
    ['INSUFFICIENT_FUNDS', 'No tienes suficientes Coins.', false],
    ['Error: TARGET_COOLDOWN', 'Ese jugador está en el periodo de espera de dos horas.', false],
    ['COIN_DEBIT_UNCONFIRMED', 'El pago está en revisión. No repitas la operación; contacta con soporte.', true],
    ['SOMETHING_NEW', 'SOMETHING_NEW', true],
  ])('after %s the id is kept: %s', async (code, text, kept) => {
    start(() => {
      throw code;
    });
    await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
    await createWith('700');
    await waitFor(() => expect(message()).toBe(text));
    await createWith('700');
    await waitFor(() => expect(payments).toHaveLength(2));
    expect(payments[1].body.requestId === payments[0].body.requestId).toBe(kept);
  });

  it('a payment sends "corvanth:balance-changed"; a second click before the answer sends nothing more', async () => {
    const seen = vi.fn();
    window.addEventListener('corvanth:balance-changed', seen);
    try {
      start();
      await screen.findByText('Solo aparecen jugadores conectados con identidad de dinosaurio verificada.');
      const held = core.hold('friends_api');
      await choose(screen.getByLabelText('Jugador conectado'), '76561198000020002');
      const form = screen.getByRole('form', { name: 'Crear recompensa' });
      await fireEvent.submit(form);
      await fireEvent.submit(form);
      await waitFor(() => expect(held.pending).toBe(1));
      held.release();
      held.resolve({ ok: true });
      await waitFor(() => expect(seen).toHaveBeenCalledTimes(1));
    } finally {
      window.removeEventListener('corvanth:balance-changed', seen);
    }
  });
});
