import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import App from '../src/main/App.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { mainAnswers } from './fixtures.js';
import { economyApi } from './economy-fixtures.js';

// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;

function start(hash, overrides = {}) {
  history.replaceState(null, '', '/' + hash);
  core = createScriptedBridge({ answers: mainAnswers({ friends_api: economyApi(overrides) }) });
  return render(App);
}

const balanceReads = () => core.callsOf('friends_api').filter((c) => c.args.path === '/api/me/vornpilot-balance').length;

afterEach(() => {
  cleanup();
  sessionStorage.clear();
});

describe('coin tabs in the shell', () => {
  it.each([
    ['#clasificacion', 'Clasificación'],
    ['#bounties', 'Una presa marcada. Un bote compartido.'],
    ['#misiones', 'Misiones Explorer'],
    ['#tienda', 'Tienda · Potenciadores'],
  ])('%s shows its tab', async (hash, title) => {
    start(hash);
    await screen.findByRole('heading', { name: title });
  });

  it('the missions tab opens the wallet; a claim re-reads the balance', async () => {
    start('#misiones', { 'POST /api/me/explorer-quests/q-nest/claim': {} });
    await fireEvent.click(await screen.findByRole('button', { name: 'Monedero de monedas' }));
    await screen.findByRole('dialog', { name: 'Monedero de monedas' });
    await fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    expect(screen.queryByRole('dialog', { name: 'Monedero de monedas' })).toBeNull();
    const before = balanceReads();
    await fireEvent.click(screen.getByRole('button', { name: 'Cobrar recompensa' }));
    await waitFor(() => expect(balanceReads()).toBe(before + 1));
  });

  it('a bounty payment makes the shell read the balance again', async () => {
    start('#bounties', { 'POST /api/me/bounties/b-1/contribute': {} });
    const card = await waitFor(() => {
      const el = document.querySelector('[data-bounty="b-1"]');
      expect(el).not.toBeNull();
      return el;
    });
    const before = balanceReads();
    await fireEvent.click(card.querySelector('button'));
    await waitFor(() => expect(balanceReads()).toBe(before + 1));
  });
});
