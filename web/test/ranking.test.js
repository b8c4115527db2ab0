import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import RankingTab from '../src/main/ranking/RankingTab.svelte';
import ProfileCard from '../src/main/ProfileCard.svelte';
import { createScriptedBridge } from './scripted-bridge.js';
import { economyApi, rankingReply, playerProfile } from './economy-fixtures.js';
import { hue, initial, valueText, ageText } from '../src/main/ranking/rankingData.js';

// Mounting a page takes a while on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

let core;

function start(ranking = rankingReply(30), extra = {}) {
  core = createScriptedBridge({ answers: { friends_api: economyApi({ 'GET /api/me/ranking': ranking, ...extra }) } });
  return render(RankingTab);
}

const rankingCalls = () => core.callsOf('friends_api').filter((c) => c.args.path.startsWith('/api/me/ranking'));
const listRows = () => document.querySelectorAll('[data-part="list"] li').length;
const podium = () => document.querySelectorAll('[data-part="podium"] article').length;

async function settle() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
  await tick();
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('values', () => {
  it.each([
    ['kd', undefined, '0.00'],
    ['kd', 1.5, '1.50'],
    ['kills', undefined, '0'],
    ['kills', Number.NaN, '0'],
    ['kills', 12345, '12.345'],
  ])('%s value %s reads %s', (category, value, text) => expect(valueText(category, value)).toBe(text));

  it.each([
    ['76561198000123456', 123456 % 360],
    ['7656119800012345x', 0],
    ['12', 0],
    [null, 0],
  ])('the hue of %s is %i', (id, h) => expect(hue(id)).toBe(h));

  it.each([
    ['[OST] brasa', 'B'],
    ['  ñandú', 'Ñ'],
    ['[TAG]', '?'],
    ['', '?'],
  ])('the initial of %j is %s', (name, letter) => expect(initial(name)).toBe(letter));

  it('the age text', () => {
    const now = Date.parse('2026-12-17T12:00:00Z');
    expect(ageText('2026-12-17T11:59:55Z', now)).toBe('ahora mismo');
    expect(ageText('2026-12-17T11:59:30Z', now)).toBe('hace 30 s');
    expect(ageText('2026-12-17T11:57:00Z', now)).toBe('hace 3 min');
    expect(ageText('nonsense', now)).toBe('');
  });

  it('missing K/D and count values show "0.00" and "0" in the list', async () => {
    const reply = rankingReply(6);
    for (const e of reply.entries) {
      delete e.value;
      delete e.kd;
    }
    start(reply);
    await screen.findByText('Tu posición: 5º de 6');
    expect([...document.querySelectorAll('.pill')].map((p) => p.textContent.trim())).toEqual(['0 bajas', '0 bajas', '0 bajas']);
    await fireEvent.click(screen.getByRole('tab', { name: 'K/D' }));
    await waitFor(() => expect(document.querySelector('.pill').textContent.trim()).toBe('0.00 bajas'));
  });
});

describe('board', () => {
  it('30 entries: a podium of 3, 22 rows and "Ver más (5)", then all', async () => {
    start();
    await screen.findByText('Tu posición: 5º de 30');
    expect(podium()).toBe(3);
    expect(listRows()).toBe(22);
    await fireEvent.click(screen.getByRole('button', { name: 'Ver más (5)' }));
    expect(listRows()).toBe(27);
    expect(screen.queryByRole('button', { name: /Ver más/ })).toBeNull();
  });

  it('searching hides the podium and the user block; clearing brings them back with 22 rows', async () => {
    start();
    await screen.findByText('Tu posición: 5º de 30');
    await fireEvent.click(screen.getByRole('button', { name: 'Ver más (5)' }));
    const search = screen.getByLabelText('Buscar jugador…');
    await fireEvent.input(search, { target: { value: '  LUMA ' } });
    expect(podium()).toBe(0);
    expect(document.querySelector('[data-part="me"]')).toBeNull();
    expect(listRows()).toBe(3);
    await fireEvent.input(search, { target: { value: 'zzz' } });
    expect(screen.getByText('Nadie coincide con «zzz».')).toBeTruthy();
    await fireEvent.input(search, { target: { value: '' } });
    expect(podium()).toBe(3);
    expect(document.querySelector('[data-part="me"]')).not.toBeNull();
    expect(listRows()).toBe(22);
  });

  it('an error keeps the previous board; an empty board shows its text', async () => {
    start(rankingReply(5), {
      'GET /api/me/ranking': ({ path }) => {
        if (path.includes('period=7d') && path.includes('category=kills')) throw 'Error: RATE_LIMITED';
        if (path.includes('category=nests')) return rankingReply(0);
        return rankingReply(5);
      },
    });
    await screen.findByText('Tu posición: 5º de 5');
    await fireEvent.click(screen.getByRole('button', { name: 'Últimos 7 días' }));
    await screen.findByText('Demasiadas peticiones. Espera un minuto.');
    expect(podium()).toBe(3);
    await fireEvent.click(screen.getByRole('tab', { name: 'Anidación' }));
    await screen.findByText('Nadie ha puntuado todavía.');
  });

  it('two quick category switches: only the second answer shows and loading ends with it', async () => {
    start();
    await screen.findByText('Tu posición: 5º de 30');
    const held = core.hold('friends_api');
    await fireEvent.click(screen.getByRole('tab', { name: 'K/D' }));
    await fireEvent.click(screen.getByRole('tab', { name: 'Más muertes' }));
    await waitFor(() => expect(held.pending).toBe(2));
    expect(held.args(0).path).toContain('category=kd');
    expect(held.args(1).path).toContain('category=deaths');
    held.resolve(rankingReply(30, { title: 'Tablero K/D' }));
    await settle();
    expect(screen.queryByText('Tablero K/D')).toBeNull();
    expect(screen.getByRole('button', { name: /Actualizar/ }).disabled).toBe(true);
    held.resolve(rankingReply(30, { title: 'Tablero de muertes' }));
    await screen.findByText('Tablero de muertes');
    expect(screen.getByRole('button', { name: /Actualizar/ }).disabled).toBe(false);
    held.release();
  });

  it('the query carries category, period and species', async () => {
    start();
    await screen.findByText('Tu posición: 5º de 30');
    const select = screen.getByRole('combobox');
    for (const o of select.options) o.selected = o.value === 'Ralvex';
    await fireEvent.change(select);
    await waitFor(() => expect(rankingCalls().at(-1).args.path).toBe('/api/me/ranking?category=kills&period=total&species=Ralvex'));
  });
});

describe('timers', () => {
  it('avatars still coming: three silent reloads 4 s apart, then none until a manual load', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    start(rankingReply(10, { avatarsPending: 2 }));
    await settle();
    expect(rankingCalls()).toHaveLength(1);
    for (const expected of [2, 3, 4]) {
      await vi.advanceTimersByTimeAsync(3999);
      expect(rankingCalls()).toHaveLength(expected - 1);
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(rankingCalls()).toHaveLength(expected);
    }
    await vi.advanceTimersByTimeAsync(12000);
    await settle();
    expect(rankingCalls()).toHaveLength(4);
    await fireEvent.click(screen.getByRole('button', { name: /Actualizar/ }));
    await settle();
    await vi.advanceTimersByTimeAsync(4000);
    await settle();
    expect(rankingCalls()).toHaveLength(6);
  });

  it('reloads every 60 s unless a field has the focus, and every timer ends on unmount', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const view = start(rankingReply(10));
    await settle();
    await vi.advanceTimersByTimeAsync(60000);
    await settle();
    expect(rankingCalls()).toHaveLength(2);
    screen.getByLabelText('Buscar jugador…').focus();
    await vi.advanceTimersByTimeAsync(60000);
    await settle();
    expect(rankingCalls()).toHaveLength(2);
    screen.getByLabelText('Buscar jugador…').blur();
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('profile card', () => {
  function card(profile) {
    core = createScriptedBridge({ answers: { friends_api: economyApi({ 'GET /api/me/player-profile': profile }) } });
    const onclose = vi.fn();
    render(ProfileCard, { steamId: '76561198000010037', onclose });
    return onclose;
  }

  it('a name in the ranking opens the card for that player', async () => {
    start();
    await screen.findByText('Tu posición: 5º de 30');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Luma' })[0]);
    await screen.findByRole('dialog', { name: 'Perfil del jugador' });
    await screen.findByText('[OST] Ostrel Wardens');
    const asked = core.callsOf('friends_api').find((c) => c.args.path.startsWith('/api/me/player-profile'));
    expect(asked.args.path).toBe('/api/me/player-profile?steamId=76561198000010037');
    await fireEvent.click(screen.getByRole('button', { name: 'Cerrar perfil' }));
    expect(screen.queryByRole('dialog', { name: 'Perfil del jugador' })).toBeNull();
  });

  it.each([
    [{ level: null }, null, null],
    [{ level: { level: 30, xp: 90000, pct: 140, toNext: 0 } }, 'Nivel máximo alcanzado', '100%'],
    [{ level: { level: 3, xp: 200, pct: -20, toNext: 50 } }, 'Faltan 50 XP para el nivel 4', '0%'],
  ])('level %j', async (extra, text, width) => {
    card(playerProfile(extra));
    await screen.findByText('Luma');
    const panel = document.querySelector('[data-part="level"]');
    if (text === null) {
      expect(panel).toBeNull();
      return;
    }
    expect(panel.textContent).toContain(text);
    expect(panel.querySelector('.eco-bar span').style.width).toBe(width);
  });

  it('K/D with a point, other figures grouped, a clan without colour in #c8e476, Escape closes', async () => {
    const onclose = card(playerProfile({ clan: { tag: 'X', name: 'Sin color' }, stats: { kills: 15200, deaths: 3, kd: 1.5, nests: 0 } }));
    await screen.findByText('1.50');
    expect(screen.getByText('15.200')).toBeTruthy();
    expect(screen.getByText('[X] Sin color').getAttribute('style')).toContain('#c8e476');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onclose).toHaveBeenCalled();
  });

  it('a failed load shows only the error text', async () => {
    card(() => {
      throw 'PLAYER_NOT_FOUND';
    });
    await screen.findByText('No se pudo cargar el perfil.');
  });
});
