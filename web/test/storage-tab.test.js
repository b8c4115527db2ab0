import { describe, it, expect, afterEach, beforeEach } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor, within } from '@testing-library/svelte';
import DinoStorageTab from '../src/main/dinostorage/DinoStorageTab.svelte';
import { sendTransfer, vaultList, waitText, TRANSFER_READS } from '../src/main/dinostorage/storageView.js';
import { translate } from '../src/lib/i18n/index.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { storageAnswers, storagePayload } from './storage-fixtures.js';

const es = (key, params) => translate('es', key, params);
let core;
function start(overrides) {
  core = createScriptedBridge({ answers: storageAnswers(overrides) });
  return render(DinoStorageTab);
}
beforeEach(() => sessionStorage.clear());
afterEach(() => cleanup());

describe('vault list', () => {
  const list = (storage, opts = {}) => vaultList(storage, { migration: false, search: '', filter: 'all', ...opts }).map((c) => c.n);

  it.each([
    [40, 32],
    [6, 6],
    [undefined, 0],
    ['x', 0],
    [-3, 0],
  ])('capacity %s lists %i slots', (capacity, count) => expect(list(storagePayload({ capacity }))).toHaveLength(count));

  it.each([
    ['mutations hide empty slots and "None" only', { filter: 'mutation' }, [1, 4]],
    ['prime', { filter: 'prime' }, [1]],
    ['a parent mutation', { search: ' cannibal ' }, [2]],
    ['an elder mutation', { search: 'photosynthetic' }, [4]],
    ['a label', { search: 'reina' }, [1]],
    ['migration lists only stored ones', { migration: true }, [1, 2, 4]],
  ])('filter: %s', (_, opts, slots) => expect(list(storagePayload(), opts)).toEqual(slots));

  it('reads slot identifiers written as text, and no other text', () => {
    const storage = storagePayload();
    storage.slots = storage.slots.map((s) => ({ ...s, slot: String(s.slot) }));
    storage.slots.push({ ...storage.slots[0], slot: '1; x' });
    expect(list(storage, { migration: true })).toEqual([1, 2, 4]);
  });
});

describe('waiting times', () => {
  it.each([
    [90, '2 min'],
    [30, '1 min'],
    [3600, '1 h'],
    [3661, '1 h 2 min'],
  ])('%i s reads "%s"', (s, text) => expect(waitText(es, s)).toBe(text));
});

describe('charge transfer', () => {
  const storage = () => sessionStorage;
  let ids;
  const newId = () => `req-${++ids}`;
  beforeEach(() => (ids = 0));

  it('still pending after 15 reads ends pending, reading by the same id', async () => {
    const calls = [];
    const call = async (method, path, body) => {
      calls.push([method, path, body]);
      return { transfer: { status: 'pending' }, pending: true };
    };
    const sleeps = [];
    const outcome = await sendTransfer({ call, sleep: async (ms) => sleeps.push(ms), storage: storage(), recipient: 'd1', command: 'food', newId });
    expect(outcome.kind).toBe('pending');
    expect(sleeps).toEqual(Array(TRANSFER_READS).fill(2000));
    expect(calls.slice(1).every(([m, p]) => m === 'GET' && p === '/api/me/charge-transfers/req-1')).toBe(true);
    expect(calls).toHaveLength(16);
  });

  it('a lost POST is retried with the same id; a definite answer frees it', async () => {
    const bodies = [];
    let lose = true;
    const call = async (method, path, body) => {
      bodies.push(body);
      if (lose) throw 'timeout';
      return { transfer: { status: 'succeeded' } };
    };
    const args = { call, sleep: async () => {}, storage: storage(), recipient: 'd1', command: 'food', newId };
    expect((await sendTransfer(args)).kind).toBe('error');
    lose = false;
    expect((await sendTransfer(args)).kind).toBe('done');
    expect(bodies.map((b) => b.requestId)).toEqual(['req-1', 'req-1']);
    await sendTransfer(args);
    expect(bodies[2].requestId).toBe('req-2');
  });

  it.each([
    ['failed status', { transfer: { status: 'failed', message: 'DAILY_LIMIT' } }, 'DAILY_LIMIT', true],
    ['known code', { ok: false, error: 'RECIPIENT_HAS_CHARGES', recipientAvailable: 2 }, 'RECIPIENT_HAS_CHARGES', true],
    ['unknown code', { ok: false, error: 'SOMETHING' }, 'SOMETHING', false],
  ])('%s: code %s, id freed %s', async (_, answer, code, freed) => {
    const outcome = await sendTransfer({ call: async () => answer, sleep: async () => {}, storage: storage(), recipient: 'd1', command: 'protein', newId });
    expect(outcome.code).toBe(code);
    expect(sessionStorage.getItem('charge-transfer-pending:d1:protein') === null).toBe(freed);
  });
});

describe('dino storage tab', () => {
  it('lists the vault, the garage and the gift form', async () => {
    start();
    await waitFor(() => expect(document.querySelectorAll('[data-slot]')).toHaveLength(6));
    expect(screen.getByRole('button', { name: 'Bóveda · 3/6' })).toBeTruthy();
    expect(screen.getByText('Tanque · 90%')).toBeTruthy();
    // The protected slot cannot be swapped or deleted.
    const protectedSlot = within(document.querySelector('[data-slot="2"]'));
    expect(protectedSlot.getByRole('button', { name: 'Intercambiar' }).disabled).toBe(true);
    expect(protectedSlot.getByRole('button', { name: 'Borrar' }).disabled).toBe(true);
  });

  it('a double click on swap asks and acts once', async () => {
    start();
    await waitFor(() => expect(document.querySelector('[data-slot="1"]')).not.toBeNull());
    const dialog = core.hold('plugin:dialog|message');
    const swap = within(document.querySelector('[data-slot="1"]')).getByRole('button', { name: 'Intercambiar' });
    await fireEvent.click(swap);
    await fireEvent.click(swap);
    await waitFor(() => expect(dialog.pending).toBe(1));
    dialog.resolve(true);
    await screen.findByText('Operación de bóveda completada.');
    expect(core.callsOf('corvanth_storage_action').map((c) => c.args)).toEqual([{ action: 'restore', slot: '1', mode: 'swap' }]);
    expect(core.callsOf('plugin:dialog|message')).toHaveLength(1);
  });

  // Every vault action of the tab, as the core reads it: the slot as text, the mode only with
  // "restore"; then its message, and the storage read again.
  it.each([
    ['Guardar dino actual', 3, false, { action: 'save', slot: '3' }, 'Operación de bóveda completada.'],
    ['Intercambiar', 1, false, { action: 'restore', slot: '1', mode: 'swap' }, 'Operación de bóveda completada.'],
    ['Evocar', 1, false, { action: 'restore', slot: '1', mode: 'recall' }, 'Operación de bóveda completada.'],
    ['Borrar', 4, false, { action: 'delete', slot: '4' }, 'Operación de bóveda completada.'],
    ['Cargar', 1, true, { action: 'restore', slot: '1', mode: 'swap' }, 'Dino cargado. Ahora guárdalo en el Garage.'],
    ['Desbloquear', 2, true, { action: 'unprotect', slot: '2' }, null],
  ])('"%s" on slot %i (migration %s) sends %j', async (button, n, migration, args, done) => {
    start(migration ? { corvanth_features: { maintenance: { vault: true, mode: 'migration', message: null } } } : {});
    const card = within(await waitFor(() => document.querySelector(`[data-slot="${n}"]`) ?? Promise.reject(new Error('no card'))));
    const reads = () => core.callsOf('corvanth_refresh_storage').length;
    await waitFor(() => expect(reads()).toBe(1));
    await fireEvent.click(card.getByRole('button', { name: button }));
    await waitFor(() => expect(reads()).toBe(2));
    expect(core.callsOf('corvanth_storage_action').map((c) => c.args)).toEqual([args]);
    if (done) await screen.findByText(done);
    expect(document.querySelector('[data-part="storage-error"]')).toBeNull();
  });

  it('a failed unlock shows its failure and reads nothing again', async () => {
    start({ corvanth_features: { maintenance: { vault: true, mode: 'migration', message: null } } });
    core.fail('corvanth_storage_action', 'Error: SLOT_LOCKED');
    await fireEvent.click(await screen.findByRole('button', { name: 'Desbloquear' }));
    expect((await waitFor(() => document.querySelector('[data-part="storage-error"]') ?? Promise.reject(new Error('no error line')))).textContent).toBe('SLOT_LOCKED');
    expect(core.callsOf('corvanth_refresh_storage')).toHaveLength(1);
  });

  it('recipients with 2 or unknown charges cannot be chosen', async () => {
    start();
    await waitFor(() => expect(document.querySelector('[data-part="transfer"]')).not.toBeNull());
    const form = within(document.querySelector('[data-part="transfer"]'));
    await fireEvent.input(form.getByPlaceholderText('Nombre de Discord'), { target: { value: 'k' } });
    await fireEvent.click(form.getByRole('button', { name: 'Buscar' }));
    await form.findByText('Escribe al menos 2 caracteres para buscar.');
    await fireEvent.input(form.getByPlaceholderText('Nombre de Discord'), { target: { value: 'ka' } });
    await fireEvent.click(form.getByRole('button', { name: 'Buscar' }));
    const list = await form.findByRole('list', { name: 'Cuentas verificadas' });
    const [kaida, orun, brontes] = within(list).getAllByRole('button');
    expect([kaida.disabled, orun.disabled, brontes.disabled]).toEqual([false, true, true]);
    expect(brontes.textContent).toContain('saldo no sincronizado; no disponible');
    await fireEvent.click(kaida);
    await fireEvent.click(form.getByRole('button', { name: 'Confirmar transferencia' }));
    await form.findByText('Se transfirió 1 /food a Kaida.');
  });

  it('migration mode: pool against the garage, load buttons, revive into the pass-through vault, no delete', async () => {
    start({ corvanth_features: { maintenance: { vault: true, mode: 'migration', message: 'Migración en curso' } } });
    await screen.findByRole('button', { name: 'Garage · 4/8' });
    expect(screen.getAllByRole('button', { name: 'Cargar' })).toHaveLength(3);
    expect(screen.getByRole('button', { name: 'Desbloquear' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: /Cementerio/ }));
    await screen.findAllByRole('button', { name: 'Revivir en la bóveda de paso' });
    expect(screen.queryByRole('button', { name: 'Borrar' })).toBeNull();
  });

  it('cemetery: waiting and exhausted graves; an answer without graves is refused', async () => {
    start();
    await fireEvent.click(await screen.findByRole('button', { name: /Cementerio · 3\/5/ }));
    const first = within(document.querySelector('[data-grave="gr-1"]'));
    expect(first.getByText(/Disponible en 2 min/)).toBeTruthy();
    expect(first.getByRole('button', { name: 'Revivir' }).disabled).toBe(true);
    expect(within(document.querySelector('[data-grave="gr-2"]')).getByText(/Ya usó sus 3 resurrecciones/)).toBeTruthy();
    expect(within(document.querySelector('[data-grave="gr-3"]')).getByText(/Disponible en 1 h/)).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Ver historial' }));
    await screen.findByText('Mutaciones: Hemomania · Featherweight');
    core.answer('corvanth_graveyard', { capacity: 5 });
    await fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    await screen.findByText('Respuesta del cementerio no válida.');
  });

  it('stops its clock and its storage listener when it goes away', async () => {
    const { unmount } = start();
    await waitFor(() => expect(core.listening('corvanth://storage')).toBe(true));
    core.push('corvanth://storage', storagePayload({ capacity: 2 }));
    await waitFor(() => expect(document.querySelectorAll('[data-slot]')).toHaveLength(2));
    unmount();
    await waitFor(() => expect(core.listening('corvanth://storage')).toBe(false));
  });
});
