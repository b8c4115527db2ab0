import { describe, it, expect, afterEach, beforeEach, vi } from 'vitest';
import { waitFor } from '@testing-library/svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { dragPosition, layout, nutrientPercent, scaleFor, textSize, valuesFrom, emptyValues } from '../src/hud/hudModel.js';
import { HudPage } from '../src/hud/hudPage.js';
import { feedSettings, receive, takeNext, showTime, enqueue, cleanNotice, accentOf, iconOf, countsForSession } from '../src/banner/bannerQueue.js';
import { BannerPage } from '../src/banner/bannerPage.js';
import { playTone } from '../src/banner/tone.js';
import { buildTabbar } from '../src/tabbar/tabbarPage.js';
import { isHexColour, colourOr } from '../src/lib/colour.js';

const live = (dino) => ({ live: { inGame: true, hasLiveDino: true, dinosaur: dino } });

describe('colour check', () => {
  it.each([
    ['#a3e635', true],
    ['#A3E635', true],
    ['#abc', false],
    ['red', false],
    ['#a3e635;x', false],
    [null, false],
  ])('%j', (value, ok) => {
    expect(isHexColour(value)).toBe(ok);
    expect(colourOr(value, '#000000')).toBe(ok ? value : '#000000');
  });
});

describe('HUD values', () => {
  it('the nutrient rule', () => {
    const maxima = {};
    expect(nutrientPercent('protein', 50, 0, 0, maxima)).toBe(100);
    expect(nutrientPercent('protein', 25, 0, 0, maxima)).toBe(50);
    expect(nutrientPercent('protein', 30, 60, 0, maxima)).toBe(50);
    expect(nutrientPercent('protein', 30, 60, 120, maxima)).toBe(25);
    expect(nutrientPercent('protein', 300, 60, 120, maxima)).toBe(100);
    expect(nutrientPercent('protein', NaN, 60, 120, maxima)).toBeNull();
    expect(nutrientPercent('carb', 0, 0, 0, {})).toBe(0);
  });

  it('snapshot to percentages; leaving the game clears the running maxima', () => {
    const maxima = {};
    const v = valuesFrom(live({ stamina: 0.155, thirst: 1.4, hunger: 'x', maxHunger: 0, nutrients: { proteinValue: 40 } }), maxima);
    expect(v).toMatchObject({ stamina: 16, thirst: 100, hunger: null, protein: 100, carb: null });
    expect(valuesFrom({ live: { inGame: false } }, maxima)).toEqual(emptyValues());
    expect(maxima).toEqual({});
    expect(valuesFrom(live({ nutrients: { proteinValue: 10 } }), maxima).protein).toBe(100);
  });

  it('blink thresholds, nutrients gate, edit samples, bad colour and size', () => {
    const values = { ...emptyValues(), stamina: 15, thirst: 16, protein: 5 };
    const keys = (items) => items.map((i) => i.key);
    expect(layout({}, values, false).map((i) => [i.key, i.blink])).toEqual([['stamina', true], ['thirst', false]]);
    expect(layout({ alert_low: false }, values, false).some((i) => i.blink)).toBe(false);
    expect(keys(layout({ nutrients_enabled: 'true' }, values, false))).toEqual(['stamina', 'thirst']);
    expect(keys(layout({ nutrients_enabled: true }, values, false))).toEqual(['stamina', 'thirst', 'protein']);
    const edit = layout({ show: { hunger: false } }, values, true);
    expect(edit.map((i) => i.text)).toEqual(['E 15%', 'A 16%']);
    expect(edit.some((i) => i.blink)).toBe(false);
    const samples = layout({ nutrients_enabled: true }, emptyValues(), true);
    expect(samples.map((i) => i.text)).toEqual(['E 100%', 'A 64%', 'C 82%', 'L 30%', 'P 55%', 'Cb 47%']);
    const odd = layout({ colors: { stamina: 'url(x)' }, pos: { stamina: { x: 9000, y: -5 }, thirst: { x: 'a', y: 1 } } }, values, false);
    expect(odd[0].color).toBe('#a3e635');
    expect(odd[0].pos).toEqual({ x: 300, y: 0 });
    expect(odd[1].pos).toEqual({ x: 255, y: 155 });
    expect([textSize({ size: 9 }), textSize({ size: 'x' }), textSize({ size: 1.5 })]).toEqual([14 * 1.8, 14, 21]);
  });

  it('scale and drag clamp', () => {
    expect(scaleFor(600)).toBe(2);
    expect(scaleFor(10)).toBe(0.1);
    expect(dragPosition(1000, 1000, 2)).toEqual({ x: 300, y: 240 });
    expect(dragPosition(101, 51, 2)).toEqual({ x: 51, y: 26 });
  });
});

describe('HUD page', () => {
  let core;
  let page;
  afterEach(() => page?.stop());

  function startHud(answers = {}) {
    core = createScriptedBridge({ answers: { get_settings: { hud: {} }, corvanth_dino_state: live({ stamina: 0.5, thirst: 0.2, hunger: 0.9 }), patch_settings: {}, ...answers } });
    document.body.innerHTML = '<div id="app"></div>';
    page = new HudPage(document.getElementById('app'));
    return page.start();
  }
  const shownTexts = () => [...document.querySelectorAll('.hud-value:not([hidden])')].map((e) => e.textContent);

  it('refresh is single-flight with one follow-up', async () => {
    core = createScriptedBridge({ answers: { get_settings: {}, corvanth_dino_state: live({ stamina: 0.5 }) } });
    const gate = core.hold('corvanth_dino_state');
    document.body.innerHTML = '<div id="app"></div>';
    page = new HudPage(document.getElementById('app'));
    page.start();
    await waitFor(() => expect(gate.pending).toBe(1));
    for (let i = 0; i < 5; i++) core.push('dino://update', {});
    page.refresh();
    await new Promise((r) => setTimeout(r, 20));
    expect(gate.pending).toBe(1);
    gate.resolve(live({ stamina: 0.5 }));
    await waitFor(() => expect(gate.pending).toBe(1));
    gate.resolve(live({ stamina: 0.25 }));
    await waitFor(() => expect(shownTexts()).toEqual(['25%']));
    expect(core.callsOf('corvanth_dino_state')).toHaveLength(2);
  });

  it('a failed snapshot clears the values; edit mode shows samples; a drag stores on cancel', async () => {
    await startHud();
    await waitFor(() => expect(shownTexts()).toEqual(['50%', '20%', '90%']));
    core.fail('corvanth_dino_state', 'not signed in');
    await page.refresh();
    expect(shownTexts()).toEqual([]);
    core.push('hud://edit', true);
    await waitFor(() => expect(shownTexts()).toEqual(['E 100%', 'A 64%', 'C 82%']));
    const value = document.querySelector('[data-key="thirst"]');
    value.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 1, clientX: 10, clientY: 10, bubbles: true }));
    value.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: 5000, clientY: 40, bubbles: true }));
    value.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, bubbles: true }));
    await waitFor(() => expect(core.callsOf('patch_settings')).toHaveLength(1));
    expect(core.callsOf('patch_settings')[0].args.patch.hud.pos.thirst.x).toBe(300);
    // Edit mode ending mid-drag stores too.
    value.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 2, clientX: 10, clientY: 10, bubbles: true }));
    core.push('hud://edit', false);
    await waitFor(() => expect(core.callsOf('patch_settings')).toHaveLength(2));
  });

  it('a refresh with the same values writes nothing into the page', async () => {
    await startHud();
    await waitFor(() => expect(shownTexts()).toEqual(['50%', '20%', '90%']));
    const writes = [];
    const observer = new MutationObserver((records) => writes.push(...records));
    observer.observe(document.getElementById('app'), { subtree: true, childList: true, characterData: true, attributeFilter: ['class', 'hidden'] });
    await page.refresh();
    await page.refresh();
    await new Promise((r) => setTimeout(r, 0));
    expect(writes).toEqual([]);
    core.answer('corvanth_dino_state', live({ stamina: 0.5, thirst: 0.3, hunger: 0.9 }));
    await page.refresh();
    await waitFor(() => expect(shownTexts()).toEqual(['50%', '30%', '90%']));
    observer.disconnect();
  });

  it('a low value blinks only while the window shows', async () => {
    let state = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    try {
      await startHud({ corvanth_dino_state: live({ stamina: 0.1, thirst: 0.5, hunger: 0.9 }) });
      const blinking = () => [...document.querySelectorAll('.hud-value.blink')].map((e) => e.dataset.key);
      await waitFor(() => expect(blinking()).toEqual(['stamina']));
      state = 'hidden';
      document.dispatchEvent(new Event('visibilitychange'));
      expect(blinking()).toEqual([]);
      await page.refresh();
      expect(blinking()).toEqual([]);
      state = 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
      expect(blinking()).toEqual(['stamina']);
    } finally {
      delete document.visibilityState;
    }
  });

  it('pagehide releases the timer and the subscriptions', async () => {
    await startHud();
    window.dispatchEvent(new Event('pagehide'));
    await waitFor(() => expect(core.listening('dino://update')).toBe(false));
    expect(core.listening('settings://changed')).toBe(false);
  });
});

describe('banner queue', () => {
  const on = feedSettings({});
  const coin = (amount, extra = {}) => ({ category: 'economy', severity: 'good', icon: 'coin', text: `+${amount}`, amount, ...extra });
  const NOW = 1_800_000_000_000;

  it.each([
    ['three incomes merge', [coin(10), coin(5), coin(20)], on, (q) => expect(q).toMatchObject([{ amount: 35, _n: 3, text: '3 ingresos de monedas' }])],
    [
      'catch-up summary',
      [coin(50, { catchup: true }), coin(-10, { catchup: true }), { category: 'quest', icon: 'quest', text: 'q', catchup: true }, { category: 'clan', text: 'c', catchup: true }],
      on,
      (q) => expect(q).toEqual([{ id: -NOW, ts: NOW, category: 'economy', severity: 'info', icon: 'summary', text: 'Mientras no estabas: 1 misión · 4 movimientos', tab: 'tienda', sticky: false, catchup: false, test: false, amount: 50 }]),
    ],
    ['filtered category dropped', [{ category: 'clan', text: 'x' }], feedSettings({ categories: { clan: false } }), (q) => expect(q).toEqual([])],
    ['test notice of a filtered category kept', [{ category: 'clan', text: 'x', test: true }], feedSettings({ categories: { clan: false } }), (q) => expect(q).toHaveLength(1)],
    ['enabled off drops all', [coin(10)], feedSettings({ enabled: false }), (q) => expect(q).toEqual([])],
    ['bad tab and odd text', [{ category: 'server', text: 5, tab: '../settings' }], on, (q) => expect(q[0]).toMatchObject({ text: '5', tab: undefined })],
    ['known tab kept', [{ category: 'server', text: 'x', tab: 'clanes' }], on, (q) => expect(q[0].tab).toBe('clanes')],
    ['not a list', 'boom', on, (q) => expect(q).toEqual([])],
    ['13 live notices keep the 12 newest', Array.from({ length: 13 }, (_, i) => ({ category: 'quest', text: `n${i}` })), on, (q) => expect(q.map((n) => n.text)).toEqual(Array.from({ length: 12 }, (_, i) => `n${i + 1}`))],
    ['sticky notices are never dropped', Array.from({ length: 15 }, (_, i) => ({ category: 'server', text: `s${i}`, sticky: true })), on, (q) => expect(q.map((n) => n.text)).toEqual(Array.from({ length: 15 }, (_, i) => `s${i}`))],
    [
      'past 12 waiting: every sticky one, then the 12 newest others',
      [{ category: 'server', text: 'keep', sticky: true }, ...Array.from({ length: 14 }, (_, i) => ({ category: 'quest', text: `n${i}` }))],
      on,
      (q) => expect(q.map((n) => n.text)).toEqual(['keep', ...Array.from({ length: 12 }, (_, i) => `n${i + 2}`)]),
    ],
  ])('%s', (_, list, settings, check) => check(receive([], list, settings, NOW)));

  it('sticky jumps the queue; show times', () => {
    const queue = receive([], [{ category: 'quest', text: 'a' }, { category: 'server', text: 'b', sticky: true }], on, NOW);
    expect(takeNext(queue).notice.text).toBe('b');
    const n = cleanNotice({ category: 'quest', text: 'x' });
    expect(showTime(n, feedSettings({ duration_s: 1 }), 0)).toBe(2500);
    expect(showTime(n, feedSettings({ duration_s: 20 }), 0)).toBe(20000);
    // Beyond what a timer can wait, the longest wait it keeps.
    expect(showTime(n, feedSettings({ duration_s: 1e9 }), 0)).toBe(2 ** 31 - 1);
    expect(showTime(cleanNotice({ text: 'y'.repeat(60) }), on, 6)).toBeCloseTo(4500);
    expect(showTime(cleanNotice({ text: 'z', sticky: true }), on, 6)).toBe(45000);
    expect(feedSettings({ opacity: 0.01 }).opacity).toBe(0.4);
  });

  it('colours, icons and the session total', () => {
    expect(accentOf(cleanNotice({ category: 'quest' }), feedSettings({ colors: { quest: 'javascript:' } }))).toBe('#60a5fa');
    expect(accentOf(cleanNotice({ category: 'quest' }), feedSettings({ colors: { quest: '#123456' } }))).toBe('#123456');
    expect(accentOf(cleanNotice({ category: 'weird' }), on)).toBe('#9ca3af');
    expect(iconOf(cleanNotice({ category: 'dino', icon: '<svg>' }))).toBe('streak');
    expect(iconOf(cleanNotice({ category: 'weird', icon: 'nope' }))).toBe('alert');
    expect(countsForSession(cleanNotice(coin(5, { test: true })))).toBe(false);
    expect(countsForSession(cleanNotice(coin(5)))).toBe(true);
    expect(enqueue([cleanNotice(coin(5, { sticky: true }))], cleanNotice(coin(5)))).toHaveLength(2);
  });

  it('tones on a fake audio context', () => {
    const starts = [];
    const ramps = [];
    const ctx = {
      currentTime: 10,
      destination: {},
      createOscillator: () => ({ frequency: { setValueAtTime: (hz, t) => starts.push([hz, t]) }, connect() {}, start() {}, stop() {} }),
      createGain: () => ({ gain: { setValueAtTime() {}, exponentialRampToValueAtTime: (v, t) => ramps.push([v, +t.toFixed(3)]) }, connect() {} }),
    };
    playTone(ctx, 'bad');
    expect(starts).toEqual([[330, 10], [260, 10.12]]);
    expect(ramps).toEqual([[0.05, 10.02], [0.0001, 10.11], [0.05, 10.14], [0.0001, 10.23]]);
    starts.length = 0;
    playTone(ctx, 'whatever');
    expect(starts).toEqual([[600, 10]]);
  });
});

describe('banner page', () => {
  let core;
  let page;
  beforeEach(() => {
    core = createScriptedBridge({ answers: { get_settings: { feed: { sound: true } }, banner_set_interactive: null, open_main_tab: null } });
    document.body.innerHTML = '<div id="app"></div>';
  });
  afterEach(() => page?.stop());

  it('shows, counts the session, opens the tab on click and lets the mouse through again', async () => {
    const tones = [];
    page = new BannerPage(document.getElementById('app'), { createAudio: () => ({ currentTime: 0, destination: {}, createOscillator: () => { tones.push(1); throw new Error('no audio'); } }) });
    await page.start();
    core.push('feed://events', [{ category: 'economy', severity: 'good', icon: 'coin', text: '<b>x</b>', amount: 1500, tab: 'tienda' }]);
    const pill = document.querySelector('.pill');
    expect(pill.querySelector('.text').textContent).toBe('<b>x</b>');
    expect(pill.querySelector('b')).toBeNull();
    expect(pill.querySelector('.meta').textContent).toMatch(/^sesión \+1.?500$/);
    expect(tones).toHaveLength(1);
    pill.click();
    await waitFor(() => expect(core.callsOf('open_main_tab')).toEqual([{ cmd: 'open_main_tab', args: { tab: 'tienda' } }]));
    await waitFor(() => expect(core.callsOf('banner_set_interactive').map((c) => c.args.on)).toEqual([true, false]));
    expect(page.sessionCoins).toBe(1500);
  });

  it('a bad notice pulses while on show in a window that shows, not while it leaves', async () => {
    let state = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    try {
      page = new BannerPage(document.getElementById('app'), { createAudio: () => { throw new Error('none'); } });
      await page.start();
      core.push('feed://events', [{ category: 'combat', severity: 'bad', text: 'ay' }]);
      const pill = document.querySelector('.pill');
      expect(pill.classList.contains('bad')).toBe(true);
      state = 'hidden';
      document.dispatchEvent(new Event('visibilitychange'));
      expect(pill.classList.contains('bad')).toBe(false);
      state = 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
      expect(pill.classList.contains('bad')).toBe(true);
      page.hide();
      expect(pill.classList.contains('bad')).toBe(false);
    } finally {
      delete document.visibilityState;
    }
  });

  it('every sticky notice of a long run shows, 45 s each; with duration_s 1 a notice shows 2.5 s', async () => {
    vi.useFakeTimers();
    core = createScriptedBridge({ answers: { get_settings: { feed: { duration_s: 1 } }, banner_set_interactive: null, open_main_tab: null } });
    page = new BannerPage(document.getElementById('app'), { createAudio: () => { throw new Error('none'); } });
    await page.start();
    const shown = [];
    const seen = () => {
      const text = document.querySelector('.pill .text')?.textContent;
      if (text && shown.at(-1) !== text) shown.push(text);
    };
    core.push('feed://events', [{ category: 'quest', text: 'corto' }]);
    seen();
    await vi.advanceTimersByTimeAsync(2400);
    expect(page.showing?.text).toBe('corto');
    await vi.advanceTimersByTimeAsync(400);
    expect(page.showing).toBeNull();
    core.push('feed://events', Array.from({ length: 15 }, (_, i) => ({ category: 'server', text: `s${i}`, sticky: true })));
    for (let i = 0; i < 15; i++) {
      seen();
      await vi.advanceTimersByTimeAsync(45_000 + 240);
    }
    expect(shown).toEqual(['corto', ...Array.from({ length: 15 }, (_, i) => `s${i}`)]);
    vi.useRealTimers();
  });

  it('turning enabled off hides the notice and drops the queue', async () => {
    page = new BannerPage(document.getElementById('app'), { createAudio: () => { throw new Error('none'); } });
    await page.start();
    core.push('feed://events', [{ category: 'quest', text: 'a' }, { category: 'quest', text: 'b' }]);
    expect(page.showing.text).toBe('a');
    core.push('settings://changed', { feed: { enabled: false } });
    expect(page.showing).toBeNull();
    expect(page.queue).toEqual([]);
  });
});

describe('tab bar', () => {
  it('eight buttons in order, each opening its tab', async () => {
    const core = createScriptedBridge({ answers: { open_main_tab: null } });
    document.body.innerHTML = '<div id="app"></div>';
    const bar = buildTabbar(document.getElementById('app'));
    const buttons = [...bar.querySelectorAll('button')];
    expect(buttons.map((b) => b.dataset.tab)).toEqual(['map', 'biblioteca', 'dino', 'dinostorage', 'skins', 'voz', 'manada', 'settings']);
    expect(buttons.map((b) => b.textContent)).toEqual(['Mapa', 'Biblioteca', 'Tu dino', 'DinoStorage', 'Skins', 'Voz', 'Manada', 'Ajustes']);
    buttons.at(-1).click();
    await waitFor(() => expect(core.callsOf('open_main_tab').map((c) => c.args.tab)).toEqual(['settings']));
  });

  it('lights only the button under the pointer, and none after a click brings the main window up', () => {
    createScriptedBridge({ answers: { open_main_tab: null } });
    document.body.innerHTML = '<div id="app"></div>';
    const bar = buildTabbar(document.getElementById('app'));
    const [map, , , , , , manada, settings] = bar.querySelectorAll('button');
    const lit = () => [...bar.querySelectorAll('button.lit')].map((b) => b.dataset.tab);
    const steps = [
      [() => map.dispatchEvent(new PointerEvent('pointermove')), ['map']],
      [() => map.dispatchEvent(new PointerEvent('pointerleave')), []],
      [() => settings.dispatchEvent(new PointerEvent('pointermove')), ['settings']],
      // The main window takes the screen: no leave event reaches this window.
      [() => settings.click(), []],
      [() => manada.dispatchEvent(new PointerEvent('pointermove')), ['manada']],
      [() => window.dispatchEvent(new Event('blur')), []],
    ];
    for (const [act, expected] of steps) {
      act();
      expect(lit()).toEqual(expected);
    }
  });
});
