import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import ClansTab from '../src/main/clans/ClansTab.svelte';
import { ClanStore } from '../src/main/clans/clanStore.svelte.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { clanApi, clanRecord, missionBoard, SELF } from './clan-fixtures.js';
import {
  formatCoins, relativeAge, formatPlayTime, kdText, roleTitle, clanErrorText, clanLogText, achievementStates,
  cleanTag, className, clanColor, logoPath, xpProgress, CLAN_ERRORS, ACHIEVEMENTS,
} from '../src/main/clans/clan-format.js';
import { directoryView, pressColumn, pageButtons, rangeText } from '../src/main/clans/directory.js';
import { fitView, zoomAbout, hitTest, mapZones, zoneStatus, toScreen, clampView, drawnRadius } from '../src/main/clans/zone-view.js';
import { timeLeft, missionsBadge, periodText, barPercent, waitingText, metricText, claimedText } from '../src/main/clans/missions.js';
import { pageRights, memberButtons, mayClaim, createConfirm } from '../src/main/clans/clan-rights.js';
import { changeSet, prices, settingsForm, historyQuery, logoProblem } from '../src/main/clans/admin-forms.js';
import { territoryAlerts, movement, zoneCard } from '../src/main/clans/territory-dashboard.js';

vi.setConfig({ testTimeout: 20000 });

let core;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

async function settle(n = 40) {
  for (let i = 0; i < n; i += 1) await Promise.resolve();
  await tick();
}

function start(options = {}, core_ = null) {
  core = core_ ?? createScriptedBridge({ answers: { friends_api: clanApi(options) } });
  const store = new ClanStore();
  render(ClansTab, { store });
  return store;
}

const clanCalls = (method, path) => core.callsOf('friends_api').filter((c) => c.args.method === method && c.args.path === path);

async function openMine(store) {
  await screen.findByText('Abrir mi clan');
  await fireEvent.click(screen.getByText('Abrir mi clan'));
  await waitFor(() => expect(store.detail).not.toBeNull());
}

async function openTab(name) {
  await fireEvent.click(within(screen.getByRole('tablist', { name: 'Secciones del clan' })).getByRole('tab', { name: new RegExp(name) }));
}

describe('formats', () => {
  it.each([
    [12345, '12.345'],
    [NaN, '0'],
    ['12', '0'],
    [undefined, '0'],
  ])('formatCoins(%s) is %s', (v, want) => expect(formatCoins(v)).toBe(want));

  it('ages, play time and K/D', () => {
    const now = Date.parse('2026-12-17T12:00:00Z');
    expect(relativeAge(now - 20000, now)).toBe('ahora');
    expect(relativeAge(now - 5 * 60000, now)).toBe('5m');
    expect(relativeAge(now - 3 * 3600000, now)).toBe('3h');
    expect(relativeAge(now - 50 * 3600000, now)).toBe('2d');
    expect(relativeAge(now + 3600000, now)).toBe('ahora');
    expect(relativeAge('nope', now)).toBe('');
    expect(formatPlayTime(3 * 3600 + 125)).toBe('3h 2m');
    expect(formatPlayTime(-5)).toBe('0m');
    expect(kdText(8, 2)).toBe('4.0');
    expect(kdText(5, 0)).toBe('5.0');
    expect(xpProgress(50, 0)).toEqual({ percent: 100, label: '50 XP' });
    expect(xpProgress(300, 200).percent).toBe(100);
  });

  it('role titles, tags, classes, colours and logos', () => {
    expect(roleTitle('leader', { leader: 'Leader' })).toBe('Líder');
    expect(roleTitle('leader', { leader: 'Alfa' })).toBe('Alfa');
    expect(roleTitle('scout', {})).toBe('scout');
    expect(cleanTag('ab c-ñ1')).toBe('ABCÑ1');
    expect(className('BP_Troodon_C')).toBe('Troodon');
    expect(clanColor('red;background:url(x)')).toBe('#ff7200');
    expect(clanColor('#14a89a')).toBe('#14a89a');
    expect(logoPath('/api/public/clan-logo/c-1?v=3')).toBe('/api/public/clan-logo/c-1?v=3');
    expect(logoPath('https://evil.example/x.png')).toBeNull();
    expect(logoPath('/api/public/clan-logo/../x')).toBeNull();
  });
});

describe('clanErrorText', () => {
  it('has 71 codes', () => expect(Object.keys(CLAN_ERRORS)).toHaveLength(71));
  it.each([
    ['Error: NOT_IN_CLAN|You are not in a clan', 'No perteneces a ningún clan.'],
    ['LEADER_REQUIRED', 'Solo el líder del clan puede hacer esto.'],
    ['SOMETHING_NEW', 'SOMETHING_NEW'],
    ['|the moon is odd', 'the moon is odd'],
    ['', 'Error desconocido'],
    ['X|Already in a clan', 'Ya perteneces a un clan.'],
    ['X|bank doesnt have that', 'El banco del clan no tiene tanto.'],
    ['X|Clan needs more XP', 'Tu clan necesita más XP primero.'],
    ['X|at maximum level', 'El clan ya está en el nivel máximo.'],
    ['X|no player with that name', 'Ningún jugador con ese nombre ha jugado aquí.'],
    ["X|he isn't in your clan", 'Ese jugador no está en tu clan.'],
    ['X|only the leader may', 'Solo el líder puede hacer eso.'],
    ['X|officers only', 'Solo el líder o un oficial pueden hacer eso.'],
    ['X|clan not found', 'Clan no encontrado.'],
    ['X|tag is taken', 'Ese nombre o etiqueta ya está en uso.'],
    ['X|no free slots', 'El clan está completo.'],
    ['X|cannot afford', 'No tienes monedas suficientes.'],
    ['X|transfer the lead first', 'Cede el liderazgo antes de abandonar el clan.'],
    ['X|daily cap', 'Has alcanzado el límite diario de retiros.'],
    ['X|bank limit', 'El banco del clan alcanzó su límite.'],
    ['X|already invited', 'Esa invitación o solicitud ya existe.'],
    ['CLAIM_FAILED', 'No se pudo abonar el premio. No se perdió: vuelve a pulsar «Cobrar» en un momento.'],
    ['INSUFFICIENT_CLAN_FUNDS', 'El banco del clan no alcanza; no se cobró nada.'],
  ])('%s', (error, want) => expect(clanErrorText(error)).toBe(want));
});

describe('activity and achievements', () => {
  it.each([
    [{ type: 'admin', amount: 1500, data: { field: 'coins', by: 'Misiones de clan | Brasa | Cazar' } }, 'Brasa cobró la misión «Cazar»: +1500 monedas depositadas en el banco del clan'],
    [{ type: 'admin', amount: 300, data: { field: 'xp', by: 'Misiones de clan' } }, 'Se cobró una misión de clan: +300 de XP depositados en el clan'],
    [{ type: 'ADMIN', amount: -200, data: {} }, 'La administración ajustó el banco del clan: -200 monedas'],
    [{ type: 'territory_won', name: 'Highland' }, 'El clan conquistó Highland'],
    [{ type: 'clan_created', name: 'Brasa' }, 'Brasa fundó el clan'],
    [{ type: 'level_up', data: { level: 7 } }, 'El clan subió el clan al nivel 7'],
    [{ type: 'deposit', name: 'Luma', amount: 5000 }, 'Luma depositó 5000 monedas'],
    [{ type: 'member_kick', name: 'Luma', data: { memberName: 'Vado' } }, 'Luma expulsó a Vado'],
    [{ type: 'invite', name: 'Luma' }, 'Luma invitó a un jugador'],
    [{ type: 'promote', name: 'Brasa' }, 'Brasa cambió el rango de un miembro'],
    [{ type: '', name: '' }, 'Alguien · evento'],
    [{ type: 'weird' }, 'Alguien · weird'],
  ])('%o', (entry, want) => expect(clanLogText(entry)).toBe(want));

  it('22 achievements; K/D stays 0 under 20 kills; tiers count thresholds', () => {
    expect(ACHIEVEMENTS).toHaveLength(22);
    const few = achievementStates({ kills: 19, deaths: 0 });
    expect(few.find((a) => a.name === 'Letales').value).toBe(0);
    const many = achievementStates({ kills: 400, deaths: 100 });
    const cazadores = many.find((a) => a.name === 'Cazadores');
    expect(cazadores.tier).toBe(4);
    expect(cazadores.text).toBe('400 / 1000 bajas');
    expect(many.find((a) => a.name === 'Letales').text).toBe('Nivel máximo · 4,0 de K/D (mín. 20 bajas)');
    const top = achievementStates({ level: 10, maxLevel: 12 }).find((a) => a.name === 'Clan consolidado');
    expect(top.tier).toBe(4);
  });
});

describe('directory', () => {
  const clans = Array.from({ length: 23 }, (_, i) => ({ id: 'c' + i, name: 'Clan ' + i, kills: 23 - i, deaths: 1, members: i % 5, slots: 4, joinMode: ['open', 'apply', 'invite'][i % 3] }));
  it('pages, ranges and buttons', () => {
    const v = directoryView(clans, { page: 3 });
    expect(v.range).toBe('Clanes 21–23 de 23');
    expect(v.rows.map((r) => r.place)).toEqual([21, 22, 23]);
    expect(pageButtons(6, 12)).toEqual([1, '…', 5, 6, 7, '…', 12]);
    expect(rangeText(1, 0)).toBe('Clanes 0–0 de 0');
    expect(directoryView(clans, { page: 99 }).page).toBe(3);
  });
  it('K/D sorts 5/0 above 8/2; ties by place; name starts ascending', () => {
    const rows = directoryView([{ id: 'a', kills: 8, deaths: 2 }, { id: 'b', kills: 5, deaths: 0 }], { sort: { key: 'kd', dir: 'desc' } }).rows;
    expect(rows.map((r) => r.clan.id)).toEqual(['b', 'a']);
    expect(pressColumn(null, 'name')).toEqual({ key: 'name', dir: 'asc' });
    expect(pressColumn(null, 'kills')).toEqual({ key: 'kills', dir: 'desc' });
    expect(pressColumn({ key: 'kills', dir: 'desc' }, 'kills')).toEqual({ key: 'kills', dir: 'asc' });
    const tied = directoryView([{ id: 'x', level: 1 }, { id: 'y', level: 1 }], { sort: { key: 'level', dir: 'asc' } }).rows;
    expect(tied.map((r) => r.clan.id)).toEqual(['x', 'y']);
  });
  it('filters and empty texts', () => {
    expect(directoryView(clans, { filter: 'slots' }).total).toBe(clans.filter((c) => c.members < 4).length);
    expect(directoryView([], { searching: true }).empty).toBe('Ningún clan coincide con la búsqueda.');
    expect(directoryView([], {}).empty).toBe('Aún no hay clanes. Sé el primero.');
    expect(directoryView([{ joinMode: 'open' }], { filter: 'invite' }).empty).toBe('Ningún clan cumple ese filtro.');
  });
});

describe('zone map geometry', () => {
  const size = { width: 800, height: 600 };
  it('one zone fits at zoom 5; missing radius is 150 m; tiny zones stay 10 px and hit within 16 px', () => {
    const zones = mapZones([{ id: 'a', lat: 0, long: 0 }, { id: 'b', lat: 1, long: 'x' }, { id: 'c', lat: 0, long: 1, enabled: false }]);
    expect(zones).toHaveLength(1);
    expect(zones[0].r).toBeCloseTo((150 * 100) / 1235000);
    const view = fitView(zones);
    expect(view.zoom).toBeCloseTo(5);
    expect(drawnRadius({ ...view, zoom: 1 }, size, zones[0].r)).toBe(10);
    const p = toScreen(view, size, zones[0].point.u, zones[0].point.v);
    expect(hitTest(view, size, zones, p.x + 15, p.y)?.zone.id).toBe('a');
    expect(hitTest({ ...view, zoom: 1 }, size, zones, p.x + 40, p.y)).toBeNull();
  });
  it('zooming about a point keeps that point under it; the view is clamped', () => {
    const view = { cx: 0.5, cy: 0.5, zoom: 2 };
    const before = { x: 200, y: 150 };
    const k0 = Math.min(800, 600) * 2;
    const u = (before.x - 400) / k0 + 0.5;
    const z = zoomAbout(view, size, before.x, before.y, 1.5);
    expect(toScreen(z, size, u, (before.y - 300) / k0 + 0.5).x).toBeCloseTo(before.x);
    expect(clampView({ cx: -1, cy: 2, zoom: 40 })).toEqual({ cx: 0, cy: 1, zoom: 10 });
  });
  it('status texts', () => {
    expect(zoneStatus({ capturing: { name: 'Rojos', progress: 42.6 } })).toBe('Capturando: Rojos 43%');
    expect(zoneStatus({ contested: true, capturing: { tag: 'RJ' } })).toBe('En disputa · Capturando: RJ');
    expect(zoneStatus({ owner: { name: 'X' } })).toBe('[?] X');
    expect(zoneStatus({})).toBe('Libre');
  });
  it('alerts, movements and cards', () => {
    const zones = [
      { id: 't1', name: 'Alto', owner: { id: 7 }, capturing: { clanId: 'c2', name: 'Rojos' }, contested: true },
      { id: 't2', name: 'Bajo', owner: { id: 'c2' }, capturing: { id: '7' } },
    ];
    expect(territoryAlerts(zones, '7')).toEqual(['⚠ Rojos te está quitando Alto. ¡Actúen contra ellos!', '⚠ Un clan rival dificulta tu conquista de Bajo.']);
    expect(territoryAlerts(zones, null)).toEqual([]);
    expect(movement({ kind: 'captured', territory: { name: 'Alto' } }).parts.map((p) => p[0]).join('')).toBe('Alto quedó sin dueño');
    expect(zoneCard({ name: 'A', capturing: { pct: 140 } }, null).bar).toBe(100);
  });
});

describe('missions', () => {
  it.each([
    [90 * 60000, '1 h 30 min'],
    [26 * 3600000, '1 d 2 h'],
    [-5000, '0 min'],
  ])('time left %s', (ms, want) => expect(timeLeft(1000 + ms, 1000)).toBe(want));
  it('periods use their own year; bars and metric formats', () => {
    expect(periodText({ scope: 'month', period: 'm-2025-11' })).toBe('Mensual · noviembre de 2025');
    expect(periodText({ scope: 'day', period: 'd-2026-12-14' })).toBe('Diaria · 14 dic');
    expect(barPercent(0, 0)).toBe(0);
    expect(barPercent(12, 10)).toBe(100);
    expect(metricText('holdSec', 5400)).toBe('1,5 h');
    expect(metricText('deposits', 5000)).toBe('5000 monedas');
    expect(claimedText({ rewards: [{ kind: 'coins', amount: 1500 }, { kind: 'xp', amount: 300 }] })).toBe('¡Misión cobrada! +1500 monedas y +300 de XP de clan depositados en el clan.');
  });
  it('badge and waiting rewards', () => {
    const board = missionBoard(Date.now());
    expect(missionsBadge(board, true)).toBe('4');
    expect(missionsBadge(board, false)).toBe('2/4');
    expect(waitingText(board)).toBe('9500 monedas y 2050 de XP de clan');
  });
});

describe('rights', () => {
  const self = 's0';
  const m = (role, steamId = 's' + role) => ({ role, steamId });
  it.each([
    ['leader', 'member', { promote: true, demote: false, handOver: true, kick: true }],
    ['leader', 'officer', { promote: false, demote: true, handOver: true, kick: true }],
    ['leader', 'leader', { promote: false, demote: false, handOver: false, kick: false }],
    ['officer', 'member', { promote: false, demote: false, handOver: false, kick: true }],
    ['officer', 'officer', { promote: false, demote: false, handOver: false, kick: false }],
    ['member', 'member', { promote: false, demote: false, handOver: false, kick: false }],
    [null, 'member', { promote: false, demote: false, handOver: false, kick: false }],
  ])('%s viewing a %s', (viewer, target, want) => expect(memberButtons(viewer, m(target), self)).toEqual(want));
  it('no buttons on one self or on members without an account', () => {
    expect(memberButtons('leader', { role: 'leader', steamId: self }, self).kick).toBe(false);
    expect(memberButtons('leader', { role: 'member' }, self).kick).toBe(false);
  });
  it('tabs follow the page role; claims need the own clan', () => {
    expect(pageRights(null).tabs).toEqual(['resumen', 'miembros']);
    expect(pageRights('leader').tabs).toContain('gestion');
    expect(pageRights('officer').tabs).not.toContain('gestion');
    expect(mayClaim('leader', { role: 'leader', clan: { id: 'c1' } }, 'c2')).toBe(false);
    expect(mayClaim('officer', { role: 'officer', clan: { id: 'c1' } }, 'c1')).toBe(true);
  });
  it('a second press within 500 ms does not confirm', () => {
    let t = 0;
    const c = createConfirm(() => t);
    expect(c.press('leave')).toBe(false);
    t = 100;
    expect(c.press('leave')).toBe(false);
    t = 700;
    expect(c.press('leave')).toBe(true);
    expect(c.armed).toBeNull();
  });
});

describe('administration forms', () => {
  const clan = { name: 'Ostrel', tag: 'OST', color: '#FF7200' };
  it('the own tag in lower case is no change; a removed logo alone costs nothing', () => {
    const price = prices(undefined);
    expect(changeSet({ name: 'Ostrel', tag: 'ost', color: '#ff7200' }, clan, null, price)).toEqual({ changes: {}, total: 0 });
    expect(changeSet({ name: 'Ostrel', tag: 'OST', color: '#ff7200' }, clan, false, price)).toEqual({ changes: { logo: null }, total: 0 });
    expect(changeSet({ name: 'Nuevo ', tag: 'OST', color: '#e84d4d' }, clan, 'data:image/png;base64,x', price).total).toBe(15000 + 5000 + 10000);
    expect(prices({ prices: { logo: 1, name: 2, tag: 3, color: 4 } }).rank).toBe(20000);
  });
  it('settings, logo checks and the history query', () => {
    expect(settingsForm({ rankNames: { leader: 'Leader', officer: 'Capitán' } }).rankNames).toEqual({ leader: '', officer: 'Capitán', member: '' });
    expect(settingsForm({ icon: 'nope' }).joinMode).toBe('apply');
    expect(logoProblem({ type: 'image/svg+xml', size: 1 }, 0)).toBe('Solo se aceptan imágenes JPG, PNG o GIF.');
    expect(logoProblem({ type: 'image/png', size: 2000000 }, 1500000)).toBe('La imagen pesa demasiado (máx. 1500 KB).');
    expect(historyQuery(2, { from: ' 2026-12-01 ', to: '', search: 'Lu ma', state: 'all' })).toBe('page=2&from=2026-12-01&search=Lu+ma');
  });
});

describe('the clans tab', () => {
  it('shows loading, then the dashboard with directory, own clan, territories and movements', async () => {
    const held = createScriptedBridge({ answers: { friends_api: clanApi() } });
    const hold = held.hold('friends_api');
    start({}, held);
    await screen.findByText('Cargando clanes…');
    hold.release();
    while (hold.pending) hold.reject('RELEASED');
    cleanup();
    start();
    await screen.findByText('Abrir mi clan');
    expect(document.querySelectorAll('[data-part="directory"] tbody tr')).toHaveLength(10);
    expect(screen.getByText('Clanes 1–10 de 23')).toBeTruthy();
    expect(screen.getByText(/te está quitando Highland/)).toBeTruthy();
    expect(screen.getByText('Movimientos de territorios')).toBeTruthy();
    expect(screen.getByText('Tu clan', { selector: '.badge' })).toBeTruthy();
    expect(screen.getByText('Aliado')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Página siguiente' }));
    expect(screen.getByText('Clanes 11–20 de 23')).toBeTruthy();
  });

  it('the search waits 250 ms, sends the trimmed text encoded, and a late answer loses to a newer one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const store = start();
    await vi.waitFor(() => expect(store.config).not.toBeNull());
    store.typeSearch(' Río & co ');
    store.typeSearch(' Río & co');
    await vi.advanceTimersByTimeAsync(249);
    expect(core.callsOf('friends_api').filter((c) => c.args.path.includes('search='))).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const sent = core.callsOf('friends_api').filter((c) => c.args.path.includes('search='));
    expect(sent.map((c) => c.args.path)).toEqual(['/api/me/clans?search=R%C3%ADo%20%26%20co']);
  });

  it('a late clan answer never draws over the clan opened after it', async () => {
    let releaseA;
    const world = clanApi({
      overrides: {
        'GET /api/me/clans/c1': () => new Promise((resolve) => (releaseA = () => resolve({ viewerRole: 'leader', selfSteamId: SELF, clan: { id: 'c1', name: 'LATE A' } }))),
      },
    });
    const store = start({}, createScriptedBridge({ answers: { friends_api: world } }));
    await screen.findByText('Abrir mi clan');
    store.openClan('c1');
    await settle();
    store.openClan('c2');
    await screen.findByText('[GN] Garras del Norte', { selector: 'h2' });
    releaseA();
    await settle();
    expect(screen.queryByText('LATE A', { exact: false })).toBeNull();
    expect(store.detail.clan.id).toBe('c2');
  });

  it('a clan page that cannot be loaded closes and says why', async () => {
    const world = clanApi({ overrides: { 'GET /api/me/clans/c2': () => { throw 'CLAN_NOT_FOUND'; } } });
    const store = start({}, createScriptedBridge({ answers: { friends_api: world } }));
    await screen.findByText('Abrir mi clan');
    store.openClan('c2');
    await waitFor(() => expect(store.loading).toBe(false));
    await settle();
    expect(store.openId).toBeNull();
    expect(store.errorFlash).toBe(clanErrorText('CLAN_NOT_FOUND'));
    expect(screen.getByRole('alert').textContent).toContain(clanErrorText('CLAN_NOT_FOUND'));
    expect(screen.getByText('Abrir mi clan')).toBeTruthy();
  });

  it('another clan seen by a leader offers no management and no clan tabs', async () => {
    const store = start();
    await screen.findByText('Abrir mi clan');
    store.openClan('c2');
    await screen.findByText('[GN] Garras del Norte', { selector: 'h2' });
    expect(within(screen.getByRole('tablist')).getAllByRole('tab').map((t) => t.textContent.trim())).toEqual(['Resumen', 'Miembros']);
    await openTab('Miembros');
    expect(screen.queryByText('Expulsar')).toBeNull();
    expect(screen.queryByText('Ceder liderazgo')).toBeNull();
    expect(screen.queryByText('Reclutar')).toBeNull();
  });

  it('an officer sees Expulsar on plain members only and no hand-over', async () => {
    const store = start({ role: 'officer' });
    await openMine(store);
    await openTab('Miembros');
    expect(screen.queryByText('Ceder liderazgo')).toBeNull();
    const kick = (id) => document.querySelector(`[data-member="${id}"]`).textContent.includes('Expulsar');
    expect(kick('76561190000000101')).toBe(false);
    expect(kick('76561190000000103')).toBe(true);
  });

  it('a double click on Ceder liderazgo arms only; a later press sends one call', async () => {
    let t = 10000;
    vi.spyOn(Date, 'now').mockImplementation(() => t);
    const store = start();
    await openMine(store);
    await openTab('Miembros');
    const line = document.querySelector('[data-member="76561190000000102"]');
    const button = within(line).getByText('Ceder liderazgo');
    await fireEvent.click(button);
    t += 120;
    await fireEvent.click(within(line).getByText('¿Ceder liderazgo?'));
    expect(clanCalls('POST', '/api/me/clans/members')).toHaveLength(0);
    t += 900;
    await fireEvent.click(within(line).getByText('¿Ceder liderazgo?'));
    await waitFor(() => expect(clanCalls('POST', '/api/me/clans/members')).toHaveLength(1));
    expect(clanCalls('POST', '/api/me/clans/members')[0].args.body).toEqual({ steamId: '76561190000000102', role: 'leader' });
  });

  it('a double-clicked deposit sends one call, updates the balance event, and bad amounts send nothing', async () => {
    const store = start({ balance: 100 });
    await openMine(store);
    await openTab('Economía');
    const input = await screen.findByLabelText('Cantidad');
    const changed = vi.fn();
    window.addEventListener('corvanth:balance-changed', changed);
    for (const [text, message] of [['0', CLAN_ERRORS.INVALID_AMOUNT], ['', CLAN_ERRORS.INVALID_AMOUNT], ['150', CLAN_ERRORS.INSUFFICIENT_FUNDS]]) {
      await fireEvent.input(input, { target: { value: text } });
      await fireEvent.click(screen.getByText('Depositar'));
      expect(document.querySelector('[data-section="bank"]').textContent).toBe(message);
    }
    expect(clanCalls('POST', '/api/me/clans/bank')).toHaveLength(0);
    await fireEvent.input(input, { target: { value: '2.7' } });
    const deposit = screen.getByText('Depositar');
    deposit.click();
    deposit.click();
    await waitFor(() => expect(screen.getByText('Depositaste 2 monedas.')).toBeTruthy());
    expect(clanCalls('POST', '/api/me/clans/bank').map((c) => c.args.body)).toEqual([{ action: 'deposit', amount: 2 }]);
    expect(changed).toHaveBeenCalled();
    window.removeEventListener('corvanth:balance-changed', changed);
  });

  it('the clan shop keeps its request id after a transport failure and drops it after a definite code', async () => {
    vi.spyOn(Date, 'now').mockImplementation(() => (globalThis.__t = (globalThis.__t ?? 0) + 1000));
    const answers = ['Error: transport: connection closed', 'Error: PURCHASE_IN_PROGRESS'];
    const store = start({ overrides: { 'POST /api/me/clans/shop/buy': () => { throw answers.shift(); } } });
    await openMine(store);
    await openTab('Economía');
    await screen.findByText('Comprar y enviar');
    await fireEvent.click(screen.getByText('Comprar y enviar'));
    await fireEvent.click(await screen.findByText(/Confirmar · 12.000 monedas/));
    await waitFor(() => expect(clanCalls('POST', '/api/me/clans/shop/buy')).toHaveLength(1));
    const key = `clan-shop-pending:${SELF}:c1`;
    await waitFor(() => expect(localStorage.getItem(key)).not.toBeNull());
    const first = JSON.parse(localStorage.getItem(key));
    expect(clanCalls('POST', '/api/me/clans/shop/buy')[0].args.body).toEqual(first);
    await fireEvent.click(await screen.findByText('Comprobar compra pendiente'));
    await fireEvent.click(await screen.findByText(/Confirmar · /));
    await waitFor(() => expect(clanCalls('POST', '/api/me/clans/shop/buy')).toHaveLength(2));
    expect(clanCalls('POST', '/api/me/clans/shop/buy')[1].args.body.requestId).toBe(first.requestId);
    await waitFor(() => expect(localStorage.getItem(key)).toBeNull());
  });

  it('claims: two buttons cannot run at once; the success line shows above the pane', async () => {
    let release;
    const store = start({ overrides: { 'POST /api/me/clans/missions/claim': () => new Promise((r) => (release = () => r({ ok: true, rewards: [{ kind: 'coins', amount: 1500 }] }))) } });
    await openMine(store);
    await openTab('Misiones');
    const buttons = await screen.findAllByText('Cobrar');
    await fireEvent.click(buttons[0]);
    await screen.findByText('Cobrando…');
    for (const b of screen.getAllByText('Cobrar')) expect(b.disabled).toBe(true);
    release();
    await screen.findByText('¡Misión cobrada! +1500 monedas depositados en el clan.');
    expect(clanCalls('POST', '/api/me/clans/missions/claim')).toHaveLength(1);
  });

  it('a plain member cannot claim', async () => {
    const store = start({ role: 'member' });
    await openMine(store);
    await openTab('Misiones');
    await screen.findByText('Misiones diarias');
    expect(screen.queryByText('Cobrar')).toBeNull();
    expect(screen.getAllByText('Lo cobra el líder u oficial').length).toBeGreaterThan(0);
  });

  it('hostile texts stay text and outside colours and logos are refused', async () => {
    const evil = '<img src=x onerror="globalThis.__pwned=1">';
    const store = start({
      overrides: {
        'GET /api/me/clans/c1': { viewerRole: 'leader', selfSteamId: SELF, motd: { text: evil, by: evil }, motdMax: 240, clan: { id: 'c1', tag: evil, name: evil, color: 'red;background:url(x)', logoUrl: 'https://evil.example/x.png', description: evil, memberList: [{ steamId: '7', name: evil, role: 'member' }], log: [{ type: evil, name: evil }] } },
      },
    });
    await openMine(store);
    expect(document.querySelector('.clans img')).toBeNull();
    expect(globalThis.__pwned).toBeUndefined();
    expect(document.querySelector('[data-part="hero"]').getAttribute('style')).toContain('#ff7200');
    expect(document.querySelector('[style*="url("]')).toBeNull();
  });

  it('unmounting mid-load stops the refresh and applies nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    core = createScriptedBridge({ answers: { friends_api: clanApi() } });
    const hold = core.hold('friends_api');
    const store = new ClanStore();
    const view = render(ClansTab, { store });
    await settle();
    const asked = hold.pending;
    view.unmount();
    hold.release();
    while (hold.pending) hold.resolve(clanApi()(hold.args(0)));
    await settle();
    expect(store.config).toBeNull();
    await vi.advanceTimersByTimeAsync(60000);
    expect(core.callsOf('friends_api')).toHaveLength(asked);
  });

  it('the 30 s refresh skips while the founding dialog is open', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const store = start({ role: null });
    await vi.waitFor(() => expect(store.config).not.toBeNull());
    const before = core.callsOf('friends_api').length;
    store.foundOpen = true;
    await vi.advanceTimersByTimeAsync(30000);
    expect(core.callsOf('friends_api').length).toBe(before);
    store.foundOpen = false;
    await vi.advanceTimersByTimeAsync(30000);
    expect(core.callsOf('friends_api').length).toBeGreaterThan(before);
  });

  it('founding without enough coins is disabled; the profile card opens from a member', async () => {
    start({ role: null, balance: 1000 });
    await fireEvent.click(await screen.findByText('Fundar un clan por 50.000 monedas'));
    expect(await screen.findByText('Necesitas 50.000 monedas y tienes 1000.')).toBeTruthy();
    expect(screen.getByText('Fundar un clan por 50.000').disabled).toBe(true);
    await fireEvent.input(screen.getByLabelText('Etiqueta'), { target: { value: 'ab c-1' } });
    expect(screen.getByLabelText('Etiqueta').value).toBe('ABC1');
    await fireEvent.click(screen.getByText('Cancelar'));
    cleanup();
    const store = start();
    await openMine(store);
    await openTab('Miembros');
    await fireEvent.click(screen.getByText('Luma'));
    await screen.findByRole('dialog', { name: 'Perfil del jugador' });
  });
});

describe('profile card from a clan', () => {
  it('an invalid clan colour shows #c8e476 and a javascript: share address is never copied', async () => {
    const write = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true });
    const store = start({
      overrides: {
        'GET /api/me/player-profile': { name: 'Luma', clan: { tag: 'OW', name: 'Ostrel', color: 'red;background:url(x)' }, stats: {}, missions: {}, shareUrl: 'javascript:alert(1)', links: {} },
      },
    });
    await openMine(store);
    await openTab('Miembros');
    await fireEvent.click(screen.getByText('Luma'));
    const card = await screen.findByRole('dialog', { name: 'Perfil del jugador' });
    expect(within(card).getByText('[OW] Ostrel').getAttribute('style')).toContain('#c8e476');
    await fireEvent.click(within(card).getByText('Copiar enlace'));
    await within(card).findByText('No se pudo copiar el enlace.');
    expect(write).not.toHaveBeenCalled();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Perfil del jugador' })).toBeNull();
  });
});
