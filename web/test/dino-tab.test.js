import { describe, it, expect, afterEach, beforeEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import DinoTab from '../src/main/dino/DinoTab.svelte';
import { localeStore } from '../src/lib/i18n/index.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { member } from './fixtures.js';
import { dinoAnswers, liveDino, playerPanel } from './dino-fixtures.js';
import { bloodLossPct, detailLines, fractionPct, lossText, nutritionValues, statPct, statRow, STATS, barWidth, timeText } from '../src/main/dino/dinoView.js';

let core;

function start(overrides = {}) {
  core = createScriptedBridge({ answers: dinoAnswers(overrides) });
  return render(DinoTab);
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  localeStore.set('es');
  vi.useRealTimers();
});

describe('percent rules', () => {
  it.each([
    [0.5, 50],
    [1.7, 100],
    [-1, 0],
    [NaN, null],
    [undefined, null],
    ['0.5', null],
  ])('fraction %s gives %s', (x, pct) => expect(fractionPct(x)).toBe(pct));

  it.each([
    [{ current: 50, max: 200 }, 25],
    [{ current: null, max: 200 }, null],
    [{ current: 5, max: 0 }, null],
    [{ current: 5, max: -10 }, null],
    [{ current: 5, max: Infinity }, null],
  ])('stat %o gives %s', (stat, pct) => expect(statPct(stat)).toBe(pct));

  it('bars clamp to 0..100 and a stat above its maximum still shows its raw text', () => {
    expect(barWidth(250)).toBe(100);
    expect(barWidth(-3)).toBe(0);
    const row = statRow(STATS[0], { health: { raw: '300 / 200', current: 300, max: 200 } }, null, null);
    expect(row).toMatchObject({ text: '300 / 200', width: 100 });
  });

  it('the change since the previous update has its sign and colour', () => {
    const now = { hunger: { raw: '40 / 100', current: 40, max: 100 } };
    const before = { hunger: { raw: '45 / 100', current: 45, max: 100 } };
    expect(statRow(STATS[1], now, before, null).change).toEqual({ text: '(-5%)', color: '#e2664a' });
    expect(statRow(STATS[1], before, now, null).change).toEqual({ text: '(+5%)', color: '#72d653' });
    expect(statRow(STATS[1], now, now, null).change).toBeNull();
  });

  it.each([
    ['no data', {}, {}, '—'],
    ['full blood', {}, { blood: 1.0 }, 'OK'],
    ['bleeding from the dinosaur', {}, { blood: 0.8 }, '20%'],
    ['bleeding from the panel', { bloodLoss: 0.1 }, { blood: 1 }, '10%'],
  ])('blood loss, %s', (_, panel, dino, text) => {
    expect(lossText(bloodLossPct(panel, dino)).text).toBe(text);
    expect(detailLines(panel, dino)[0]).toMatchObject({ label: '🩸 Sangrado', value: text });
  });

  it.each([
    ['against maxHunger', { maxHunger: 200, nutrients: { carbValue: 50, maxCarbValue: 0 } }, '25%'],
    ['against its own maximum', { maxHunger: 0, nutrients: { carbValue: 30, maxCarbValue: 60 } }, '50%'],
    ['raw value without references', { maxHunger: 0, nutrients: { carbValue: 12.6, maxCarbValue: 0 } }, '13'],
    ['capped at 100', { maxHunger: 10, nutrients: { carbValue: 30 } }, '100%'],
  ])('nutrition %s', (_, dino, text) => expect(nutritionValues(dino)[0].text).toBe(text));

  it('invalid dates read "—"', () => {
    expect(timeText(NaN, 'es')).toBe('—');
    expect(timeText(8.64e16, 'es')).toBe('—');
  });
});

describe('dino tab', () => {
  const listening = (event) => waitFor(() => expect(core.listening(event)).toBe(true));

  it('shows the live dinosaur with its stats and the command charges', async () => {
    start();
    await screen.findByText('Tyrannosaurus');
    await listening('dino://update');
    core.push('dino://update', { fetchedAtMs: Date.now(), player: playerPanel() });
    await waitFor(() => expect(document.querySelector('[data-part="prime"]')).not.toBeNull());
    expect(document.querySelector('[data-part="prime"]').textContent).toContain('2 zonas de migración');
    expect(screen.getByText('♀ Hembra')).toBeTruthy();
    expect(document.querySelector('[data-stat="health"]').textContent).toContain('720 / 900');
    expect(screen.getByText('Cargas de comandos')).toBeTruthy();
    expect(document.querySelector('[data-part="charges"]').textContent).toContain('/food');
    expect(core.callsOf('corvanth_refresh_live')).toHaveLength(1);
  });

  it.each([
    ['es', 'es-ES'],
    ['en', 'en-US'],
  ])('dates and times of the tab in %s: one form, the language\'s', async (language, locale) => {
    localeStore.set(language);
    start();
    await screen.findByText('Tyrannosaurus');
    await listening('dino://update');
    const at = Date.now();
    core.push('dino://update', { fetchedAtMs: at, player: playerPanel() });
    await waitFor(() => expect(document.querySelector('[data-part="charges"]')).not.toBeNull());
    const charges = document.querySelector('[data-part="charges"]').textContent;
    const used = new Date(Date.now() - 3_600_000);
    const dayMonth = used.toLocaleString(locale, { day: '2-digit', month: '2-digit' });
    // The charge dates and the update time speak the same language as the tab's texts.
    expect(charges).toContain(dayMonth);
    expect(document.body.textContent).toContain(new Date(at).toLocaleTimeString(locale));
  });

  it('not in game wins over an older dinosaur view', async () => {
    start();
    await screen.findByText('Tyrannosaurus');
    core.answer('corvanth_dino_state', { live: { inGame: false, hasLiveDino: false, dinosaur: liveDino() }, storage: null, fetchedAtMs: Date.now() });
    await fireEvent.click(screen.getByRole('button', { name: 'Actualizar' }));
    await screen.findByText('No estás conectado al servidor de juego.');
    expect(screen.queryByText('Tyrannosaurus')).toBeNull();
  });

  it('an update older than 2 minutes is marked stale', async () => {
    start();
    await screen.findByText('Tyrannosaurus');
    await listening('dino://update');
    core.push('dino://update', { fetchedAtMs: Date.now() - 130_000, domain: 'platform', player: playerPanel() });
    await waitFor(() => expect(document.querySelector('[data-part="updated"]').textContent).toContain('datos posiblemente desactualizados'));
    expect(document.querySelector('[data-part="updated"]').style.color).toMatch(/e8a33d|232, 163, 61/);
  });

  it('the slider takes only the newest patch answer, whatever order the answers come in', async () => {
    // The patch for 30 answers after the one for 60.
    start({
      patch_settings: ({ patch }) =>
        new Promise((resolve) =>
          setTimeout(() => resolve({ language: 'es', corvanth: { ...patch.corvanth } }), patch.corvanth.poll_interval_s === 30 ? 60 : 0),
        ),
    });
    await screen.findByText('Tyrannosaurus');
    const slider = screen.getByRole('slider');
    await fireEvent.input(slider, { target: { value: '30' } });
    await fireEvent.input(slider, { target: { value: '60' } });
    expect(core.callsOf('patch_settings').map((c) => c.args.patch)).toEqual([
      { corvanth: { poll_interval_s: 30 } },
      { corvanth: { poll_interval_s: 60 } },
    ]);
    await screen.findByText('Frecuencia de actualización: 60s');
    await new Promise((r) => setTimeout(r, 100));
    expect(screen.getByText('Frecuencia de actualización: 60s')).toBeTruthy();
  });

  it('follows settings changes made elsewhere', async () => {
    start();
    await screen.findByText('Tyrannosaurus');
    await listening('settings://changed');
    core.push('settings://changed', { language: 'es', corvanth: { show_quests_panel: false, poll_interval_s: 15 } });
    await screen.findByText('Frecuencia de actualización: 15s');
    expect(screen.getByRole('checkbox', { name: 'Estado Prime bajo el minimapa' }).checked).toBe(false);
  });

  it("a dinosaur update feeds the estimator", async () => {
    const t0 = Date.now() + 1000;
    start();
    await screen.findByText('Tyrannosaurus');
    await listening('dino://update');
    core.push('dino://update', { fetchedAtMs: t0, player: playerPanel({ growthPct: 40 }) });
    await waitFor(() => expect(core.callsOf('corvanth_dino_state').length).toBe(2));
    core.push('dino://update', { fetchedAtMs: t0 + 10 * 60_000, player: playerPanel({ growthPct: 40.5 }) });
    await screen.findByText(/Ritmo observado: 3.00% por hora · madurez estimada en 20 h/);
  });
});
