import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import App from '../src/main/App.svelte';
import { localeStore } from '../src/lib/i18n/index.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { mainAnswers, member, notMember, signedOut, noUpdate } from './fixtures.js';

let core;

function start(overrides = {}, hash = '') {
  history.replaceState(null, '', '/' + hash);
  core = createScriptedBridge({ answers: mainAnswers(overrides) });
  return render(App);
}

const nav = () => screen.findByRole('navigation', { name: 'Navegación principal' });
const tracked = () => core.callsOf('track_feature').map((c) => c.args.name);
const gate = (name) => document.querySelector(`[data-gate="${name}"]`);
const shown = (id) => {
  const el = document.querySelector(`main [data-tab="${id}"]`);
  return !!el && !el.closest('[hidden]');
};

afterEach(() => {
  cleanup();
  localeStore.set('es');
});

describe('gates', () => {
  it('checks for an update before the sign-in gate asks for the sign-in state', async () => {
    history.replaceState(null, '', '/');
    core = createScriptedBridge({ answers: mainAnswers() });
    const update = core.hold('overlay_update_status');
    render(App);
    await waitFor(() => expect(gate('update-checking')).not.toBeNull());
    expect(gate('update-checking').textContent).toBe('Comprobando actualizaciones…');
    // The shell reads its own copy meanwhile; the gate's forced read waits for the update gate.
    await waitFor(() => expect(core.callsOf('corvanth_auth_state').map((c) => c.args.forceRefresh)).toEqual([false]));
    update.resolve(noUpdate);
    await nav();
    expect(core.callsOf('corvanth_auth_state').map((c) => c.args.forceRefresh)).toEqual([false, true]);
  });

  it.each([
    ['signed out', signedOut, false],
    ['signed in without the guild', notMember, true],
    ['member without error text', { ...member(), guildMember: false }, false],
  ])('%s: the sign-in screen', async (_, auth, guildText) => {
    start({ corvanth_auth_state: auth });
    await screen.findByText('Inicia sesión con Discord');
    expect(screen.queryByText('Debes unirte al Discord de The Vorn Zandri para continuar.') !== null).toBe(guildText);
    expect(screen.queryByRole('navigation')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Entrar con Discord' }));
    await waitFor(() =>
      expect(core.callsOf('plugin:opener|open_url')[0]?.args.url).toBe('https://platform.example/auth/desktop/start?state=abc'),
    );
  });

  it('a member sees the shell; a sign-out event returns to the sign-in screen and a sign-in redraws the shell', async () => {
    start();
    await nav();
    core.push('auth://changed', signedOut);
    await screen.findByText('Inicia sesión con Discord');
    core.push('auth://changed', member());
    await nav();
  });

  it('a failed sign-in read shows the sign-in screen with its error and is tried again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let reads = 0;
      start({
        corvanth_auth_state: (args) => {
          if (args.forceRefresh !== true) return signedOut;
          reads += 1;
          if (reads === 1) throw 'platform unreachable';
          return member();
        },
      });
      await waitFor(() => expect(gate('signin')).not.toBeNull());
      expect(gate('signin-loading')).toBeNull();
      expect(document.querySelector('[data-part="auth-error"]').textContent).toBe('platform unreachable');
      await vi.advanceTimersByTimeAsync(5000);
      await nav();
      expect(reads).toBe(2);
      expect(document.querySelector('[data-part="auth-error"]')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('waits with "…" until the sign-in state arrives', async () => {
    history.replaceState(null, '', '/');
    core = createScriptedBridge({ answers: mainAnswers() });
    const auth = core.hold('corvanth_auth_state');
    render(App);
    await waitFor(() => expect(gate('signin-loading')?.textContent).toBe('…'));
    auth.release();
    while (auth.pending) auth.resolve(member());
    await nav();
  });
});

describe('update gate', () => {
  it('an optional update is installed at start; when that fails the app opens with the error', async () => {
    start({
      overlay_update_status: { ...noUpdate, latestVersion: '0.3.0', updateAvailable: true },
      overlay_install_update: () => {
        throw 'Error: signature mismatch';
      },
    });
    await nav();
    expect(core.callsOf('overlay_install_update')).toHaveLength(1);
    const bar = document.querySelector('[data-bar="update-failed"]');
    expect(bar.textContent).toContain('signature mismatch');
    expect(bar.textContent).not.toContain('Error: ');
  });

  it('a required update that fails to install blocks, shows versions and error, and retries', async () => {
    history.replaceState(null, '', '/');
    core = createScriptedBridge({
      answers: mainAnswers({
        overlay_update_status: { ...noUpdate, currentVersion: '0.2.90', latestVersion: null, minVersion: '0.2.100', updateRequired: true, downloadUrl: 'https://platform.example/dl', notes: 'Notas' },
      }),
    });
    const install = core.hold('overlay_install_update');
    render(App);
    await waitFor(() => expect(gate('update-installing')).not.toBeNull());
    install.reject('Error: disk full');
    await screen.findByText('Actualización obligatoria');
    screen.getByText('Tu versión (0.2.90) ya no es compatible. Debes instalar 0.2.100 para usar el overlay.');
    screen.getByText('disk full');
    screen.getByText('Notas');
    expect(screen.queryByRole('navigation')).toBeNull();
    await fireEvent.click(screen.getByText('Descargar manualmente'));
    expect(core.callsOf('plugin:opener|open_url').at(-1).args.url).toBe('https://platform.example/dl');
    await fireEvent.click(screen.getByRole('button', { name: 'Actualizar ahora' }));
    await waitFor(() => expect(gate('update-installing')).not.toBeNull());
    expect(install.pending).toBe(1);
  });
});

describe('tabs', () => {
  it.each([
    ['#tienda', 'tienda'],
    ['#donate', 'map'],
    ['#nothing', 'map'],
    ['', 'map'],
  ])('fragment %j opens %s', async (hash, id) => {
    start({}, hash);
    await nav();
    await waitFor(() => expect(shown(id)).toBe(true));
    expect(location.hash).toBe('#' + id);
  });

  it('counts every switch after the first tab and keeps the fragment current', async () => {
    start();
    await nav();
    await fireEvent.click(screen.getByRole('button', { name: 'Ajustes' }));
    expect(location.hash).toBe('#settings');
    await fireEvent.click(screen.getByRole('button', { name: 'Mapa' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Mapa' }));
    expect(tracked()).toEqual(['settings_open', 'fullmap_open']);
    expect(screen.getByRole('button', { name: 'Mapa' }).getAttribute('aria-current')).toBe('page');
  });

  it('follows the core: goto-tab to a known id or donate, never to another; fullmap://show opens the map', async () => {
    start({}, '#avisos');
    await nav();
    await waitFor(() => expect(core.listening('main://goto-tab')).toBe(true));
    core.push('main://goto-tab', 'donate');
    await screen.findByText('Mapa web The Vorn Zandri');
    core.push('main://goto-tab', 'nowhere');
    await tick();
    expect(location.hash).toBe('#donate');
    core.push('fullmap://show');
    await waitFor(() => expect(shown('map')).toBe(true));
    expect(tracked()).toEqual(['donate_open', 'fullmap_open']);
  });

  it('keeps the map and account tabs alive, rebuilds the others', async () => {
    start();
    await nav();
    await waitFor(() => expect(shown('map')).toBe(true));
    const map = document.querySelector('main [data-tab="map"]');
    await fireEvent.click(screen.getByRole('button', { name: 'Tu dino' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Clanes' }));
    expect(shown('map')).toBe(false);
    expect(document.querySelector('main [data-tab="map"]')).toBe(map);
    expect(document.querySelector('main [data-tab="dino"]')).not.toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Mapa' }));
    expect(document.querySelector('main [data-tab="clanes"]')).toBeNull();
    expect(document.querySelector('main [data-tab="map"]')).toBe(map);
  });

  it('shows the first-run download until both basemaps are present', async () => {
    start({ data_status: { basemapMinimap: true, basemapFullmap: false, pois: true } });
    await nav();
    await waitFor(() => expect(shown('firstrun')).toBe(true));
    expect(shown('map')).toBe(false);
    core.answer('data_status', { basemapMinimap: true, basemapFullmap: true, pois: false });
    core.push('fetch://finished', { ok: true, basemapOk: true, poisOk: false, error: null });
    await waitFor(() => expect(shown('map')).toBe(true));
    expect(shown('firstrun')).toBe(false);
  });
});

describe('header', () => {
  it('shows balance in Spanish format, the membership badge and the server pill', async () => {
    start();
    await nav();
    await screen.findByText('12.500 monedas');
    screen.getByText('Alfa');
    expect(document.querySelector('[data-part="server-pill"]').textContent.trim()).toBe('EN SERVIDOR');
    core.answer('friends_api', ({ path }) => (path === '/api/me/vornpilot-balance' ? { balance: 1234567 } : {}));
    window.dispatchEvent(new Event('corvanth:balance-changed'));
    await screen.findByText('1.234.567 monedas');
  });

  it('drops a balance answer that arrives after the account changed', async () => {
    let answerBalance;
    start({
      friends_api: ({ path }) =>
        path === '/api/me/vornpilot-balance' ? new Promise((resolve) => (answerBalance = resolve)) : {},
    });
    await nav();
    await waitFor(() => expect(answerBalance).toBeTypeOf('function'));
    const first = answerBalance;
    await waitFor(() => expect(core.listening('auth://changed')).toBe(true));
    core.push('auth://changed', member({ steamId: '76561190000000002', steamVerified: true }));
    await waitFor(() => expect(answerBalance).not.toBe(first));
    const second = answerBalance;
    second({ balance: 7 });
    await screen.findByText('7 monedas');
    first({ balance: 999 });
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByText('999 monedas')).toBeNull();
    screen.getByText('7 monedas');
  });

  it('a failed balance read shows "—"; an unverified user has no coin button', async () => {
    start({ friends_api: () => Promise.reject('NOT_VERIFIED') });
    await nav();
    await screen.findByText('— monedas');
    core.push('auth://changed', member({ steamVerified: false }));
    await waitFor(() => expect(screen.queryByText(/monedas/)).toBeNull());
  });

  it('signs out through the account menu', async () => {
    start();
    await nav();
    await fireEvent.click(await screen.findByTitle('Cuenta'));
    screen.getByText('Rastreadora', { selector: '.who' });
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Cerrar sesión' }));
    expect(core.callsOf('corvanth_logout')).toHaveLength(1);
    expect(screen.queryByRole('menuitem')).toBeNull();
  });
});

describe('settings, language and warnings', () => {
  it('switches every text to English on a settings change', async () => {
    start();
    await nav();
    await waitFor(() => expect(core.listening('settings://changed')).toBe(true));
    core.push('settings://changed', { language: 'en', map: {} });
    await screen.findByRole('button', { name: 'Settings' });
    screen.getByText(/If the app breaks, press F5/);
    screen.getByRole('button', { name: 'Clanes' });
  });

  it('shows the hotkey and fullscreen warnings until closed', async () => {
    start({ get_fullscreen_mode: 0 });
    await nav();
    await waitFor(() => expect(core.listening('hotkey://failed')).toBe(true));
    core.push('hotkey://failed', [
      { action: 'toggle_minimap', spec: 'Ctrl+M' },
      { action: 'zoom_in', spec: 'Alt+Plus' },
    ]);
    const bar = await waitFor(() => {
      const el = document.querySelector('[data-bar="hotkeys"] span');
      expect(el).not.toBeNull();
      return el;
    });
    expect(bar.textContent).toBe(
      '⚠ No se pudieron registrar estos atajos porque otra app los usa: Ctrl+M (Mostrar/ocultar minimapa), Alt+Plus (Acercar vista)',
    );
    expect(document.querySelector('[data-bar="fullscreen"]')).not.toBeNull();
    for (const button of screen.getAllByRole('button', { name: 'Cerrar' })) await fireEvent.click(button);
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });
});
