import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import FirstRunDownload from '../src/main/FirstRunDownload.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { localeStore } from '../src/lib/i18n/index.js';

vi.setConfig({ testTimeout: 20000 });

let core;
function start(oncomplete = vi.fn(async () => true), answers = {}) {
  core = createScriptedBridge({ answers: { fetch_data: null, ...answers } });
  localeStore.set('es');
  const view = render(FirstRunDownload, { oncomplete });
  return { oncomplete, ...view };
}
const phase = () => document.querySelector('[data-tab="firstrun"]').dataset.phase;
const rows = () => [...document.querySelectorAll('li')].map((li) => `${li.querySelector('.mark').textContent} ${li.querySelector('.file').textContent}`);
const ready = () => waitFor(() => expect(core.listening('fetch://finished') && core.listening('fetch://progress')).toBe(true));
const finish = (ok, basemapOk) => core.push('fetch://finished', { ok, basemapOk, poisOk: ok, error: ok ? null : 'http 503' });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('first-run download', () => {
  it('one row per file; done calls oncomplete 800 ms later', async () => {
    const { oncomplete } = start();
    await ready();
    await fireEvent.click(screen.getByText('Iniciar descarga'));
    expect(core.callsOf('fetch_data')[0].args).toEqual({ force: false });
    core.push('fetch://progress', { file: 'basemap_minimap.webp', status: 'downloading', error: null });
    core.push('fetch://progress', { file: 'pois.json', status: 'downloading', error: null });
    core.push('fetch://progress', { file: 'basemap_minimap.webp', status: 'done', error: null });
    await waitFor(() => expect(rows()).toEqual(['✓ basemap_minimap.webp', '⏳ pois.json']));
    vi.useFakeTimers();
    finish(true, true);
    await vi.advanceTimersByTimeAsync(10);
    expect(phase()).toBe('done');
    expect(screen.getByText('¡Listo! Abriendo el mapa…')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(700);
    expect(oncomplete).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(oncomplete).toHaveBeenCalledTimes(1);
  });

  it('partial shows both buttons; continue hands back at once; retry clears the rows', async () => {
    const { oncomplete } = start();
    await ready();
    await fireEvent.click(screen.getByText('Iniciar descarga'));
    core.push('fetch://progress', { file: 'pois.json', status: 'error', error: 'http 503' });
    finish(false, true);
    await screen.findByText('Continuar con el mapa');
    expect(rows()).toEqual(['✗ pois.json']);
    expect(screen.getByText('http 503')).toBeTruthy();
    await fireEvent.click(screen.getByText('Continuar con el mapa'));
    expect(oncomplete).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByText('Reintentar'));
    expect(phase()).toBe('running');
    expect(rows()).toEqual([]);
    expect(core.callsOf('fetch_data')).toHaveLength(2);
  });

  it('failed, and a refused start, end in failed with retry', async () => {
    start(undefined, { fetch_data: () => { throw 'a download is already running'; } });
    await ready();
    await fireEvent.click(screen.getByText('Iniciar descarga'));
    await screen.findByText('a download is already running');
    expect(phase()).toBe('failed');
    core.answer('fetch_data', null);
    await fireEvent.click(screen.getByText('Reintentar'));
    finish(false, false);
    await waitFor(() => expect(phase()).toBe('failed'));
  });

  it('a download the core started itself leads to done without a click', async () => {
    const { oncomplete } = start();
    await ready();
    core.push('fetch://progress', { file: 'basemap_fullmap.webp', status: 'done', error: null });
    finish(true, true);
    await waitFor(() => expect(phase()).toBe('done'));
    await waitFor(() => expect(oncomplete).toHaveBeenCalledTimes(1), { timeout: 2000 });
    expect(core.callsOf('fetch_data')).toHaveLength(0);
  });

  it('done but the basemap still missing goes to failed', async () => {
    start(vi.fn(async () => false));
    await ready();
    finish(true, true);
    await waitFor(() => expect(phase()).toBe('failed'), { timeout: 2000 });
    expect(screen.getByText('Reintentar')).toBeTruthy();
  });

  it('leaving right after done cancels oncomplete', async () => {
    const { oncomplete, unmount } = start();
    await ready();
    vi.useFakeTimers();
    finish(true, true);
    await vi.advanceTimersByTimeAsync(10);
    unmount();
    await vi.advanceTimersByTimeAsync(2000);
    expect(oncomplete).not.toHaveBeenCalled();
  });
});
