import { describe, it, expect, beforeEach, vi } from 'vitest';
import { createScriptedBridge, coreRecord } from './scripted-bridge.js';
import * as api from '../src/lib/api.js';
import { ListenerBag } from '../src/lib/api.js';
import { invoke, listen, ask, fileUrl } from '../src/lib/platform.js';
import { stackLocation, installErrorHook, logError } from '../src/lib/prime.js';

const flush = () => new Promise((r) => setTimeout(r, 0));

let core;
beforeEach(() => {
  core = createScriptedBridge();
});

describe('page operations', () => {
  it('answers the result and rejects with the plain error text', async () => {
    core.answer('data_status', { basemapMinimap: true, basemapFullmap: true, pois: false });
    core.fail('maproom_join', 'room-not-found');
    await expect(invoke('data_status')).resolves.toEqual({ basemapMinimap: true, basemapFullmap: true, pois: false });
    await expect(invoke('maproom_join', { room: 'X' })).rejects.toBe('room-not-found');
    expect(core.callsOf('maproom_join')[0].args).toEqual({ room: 'X' });
  });

  it('delivers events only while subscribed', async () => {
    const seen = [];
    const unlisten = await listen('position://update', (e) => seen.push(e.payload));
    core.push('position://update', { px: 1 });
    await unlisten();
    expect(core.push('position://update', { px: 2 })).toBe(false);
    expect(seen).toEqual([{ px: 1 }]);
  });

  it('asks a yes/no question through the message box', async () => {
    core.setDialogAnswer(false);
    await expect(ask('¿Seguro?')).resolves.toBe(false);
    expect(core.callsOf('plugin:dialog|message')[0].args).toMatchObject({ message: '¿Seguro?', buttons: 'YesNo' });
  });
});

describe('ListenerBag', () => {
  it('releases a subscription that completes after dispose, and its handler never runs', async () => {
    const bag = new ListenerBag();
    const listenCall = core.hold('plugin:event|listen');
    const handler = vi.fn();
    const added = bag.add(api.onDinoUpdate(handler));
    await flush();
    bag.dispose();
    listenCall.resolve(null);
    await added;
    expect(core.callsOf('plugin:event|unlisten')).toHaveLength(1);
    expect(core.listening('dino://update')).toBe(false);
    // Even if the core still sends it, the page has no handler for it.
    globalThis.__thevornDeliver('dino://update', { hp: 1 });
    expect(handler).not.toHaveBeenCalled();
  });

  it('dispose releases every subscription in order and empties the bag', async () => {
    const bag = new ListenerBag();
    await bag.add(api.onWaypointsChanged(() => {}));
    await bag.add(api.onSettingsChanged(() => {}));
    bag.dispose();
    await flush();
    expect(core.callsOf('plugin:event|unlisten').map((c) => c.args.event)).toEqual([
      'waypoints://changed',
      'settings://changed',
    ]);
    bag.dispose();
    expect(core.callsOf('plugin:event|unlisten')).toHaveLength(2);
  });

  it('subscriptions hand the payload, or nothing, to the handler', async () => {
    const got = [];
    const bag = new ListenerBag();
    await bag.add(api.onGotoTab((p) => got.push(['tab', p])));
    await bag.add(api.onFullmapShow((...a) => got.push(['show', a.length])));
    core.push('main://goto-tab', 'settings');
    core.push('fullmap://show', { ignored: true });
    bag.dispose();
    expect(got).toEqual([
      ['tab', 'settings'],
      ['show', 0],
    ]);
  });
});

describe('command wrappers', () => {
  it('fill their defaults and argument keys', async () => {
    for (const cmd of ['pergaminos_page', 'corvanth_auth_state', 'corvanth_graveyard',
      'local_line_add', 'voice_set_presence', 'friends_api', 'minimap_move_to']) core.answer(cmd, null);
    core.answer('corvanth_refresh_storage', coreRecord('StoragePayload'));
    await api.pergaminosPage('dinos', '', undefined);
    await api.corvanthAuthState();
    await api.corvanthGraveyard();
    await api.corvanthRefreshStorage();
    await api.localLineAdd([[1, 2]]);
    await api.voiceSetPresence(true);
    await api.friendsApi('GET', '/api/me/wallet');
    await api.minimapMoveTo(10, 20);
    expect(core.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['pergaminos_page', { cat: 'dinos', section: null, entry: null, locale: 'es' }],
      ['corvanth_auth_state', { forceRefresh: false }],
      ['corvanth_graveyard', { history: false }],
      ['corvanth_refresh_storage', { force: false }],
      ['local_line_add', { points: [[1, 2]], color: null }],
      ['voice_set_presence', { active: true, range: null }],
      ['friends_api', { method: 'GET', path: '/api/me/wallet', body: null }],
      ['minimap_move_to', { leftPct: 10, topPct: 20 }],
    ]);
  });

  it('fire-and-forget wrappers swallow failures', async () => {
    core.fail('track_feature', 'boom').fail('submit_crash', 'boom');
    expect(api.trackFeature('map_open')).toBeUndefined();
    api.submitCrash('msg');
    await flush();
    expect(core.callsOf('submit_crash')[0].args).toEqual({ message: 'msg', stack: null });
  });

  it('turn local paths into file addresses', async () => {
    core.answer('get_basemap_paths', { minimap: '/d/basemap/mini.png', fullmap: '/d/basemap/full.png', source: 'kestrow' });
    const info = { imageWidthPx: 8, imageHeightPx: 8, pxPerMX: 1, pxPerMY: 1, source: 'kestrow' };
    core.answer('get_map_info', { ...info, overlays: [{ key: 'water', path: '/d/w.png', boundsPx: [0, 0, 8, 8], extra: 1 }] });
    expect(await api.loadBasemapUrls()).toEqual({
      minimap: fileUrl('/d/basemap/mini.png'),
      fullmap: fileUrl('/d/basemap/full.png'),
      source: 'kestrow',
    });
    expect(await api.loadMapInfo()).toEqual({
      ...info,
      overlays: [{ key: 'water', url: fileUrl('/d/w.png'), boundsPx: [0, 0, 8, 8] }],
    });
  });

  it('fetchCdnAsset fails with the HTTP status', async () => {
    core.answer('vornpilot_cdn_asset', '/cache/skinviewer/a.glb');
    globalThis.fetch = vi.fn(async () => new Response('nope', { status: 404 }));
    await expect(api.fetchCdnAsset('https://cdn/a.glb')).rejects.toBe('asset fetch failed: 404');
    globalThis.fetch = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    expect(Array.from(await api.fetchCdnAsset('https://cdn/a.glb'))).toEqual([1, 2, 3]);
    expect(globalThis.fetch.mock.calls[0][0]).toBe(fileUrl('/cache/skinviewer/a.glb'));
  });
});

describe('platform loaders', () => {
  it('loadCommandQuotas keeps the three charge commands with their defaults', async () => {
    core.answer('friends_api', (args) => {
      expect(args).toEqual({ method: 'GET', path: '/api/me/commands', body: null });
      return { commands: [{ command: 'food', dailyLimit: 3 }, { command: 'heal', remaining: 1 }, { command: 'water', remaining: 2, recentUses: ['t'] }] };
    });
    expect(await api.loadCommandQuotas()).toEqual([
      { command: 'food', remaining: 0, dailyLimit: 3, nextRegenAt: null, recentUses: [] },
      { command: 'water', remaining: 2, dailyLimit: 0, nextRegenAt: null, recentUses: ['t'] },
    ]);
    core.answer('friends_api', {});
    expect(await api.loadCommandQuotas()).toEqual([]);
  });

  it('loadPlayerProfile encodes the Steam id; a failed call rejects', async () => {
    core.answer('friends_api', (args) => args.path);
    expect(await api.loadPlayerProfile('76&1 2')).toBe('/api/me/player-profile?steamId=76%261%202');
    core.fail('friends_api', 'NOT_IN_CLAN');
    await expect(api.loadTerritoryWar()).rejects.toBe('NOT_IN_CLAN');
  });
});

describe('error hook', () => {
  it.each([
    ['V8 named frame', 'Error\n    at stackLocation (a.js:1:1)\n    at logError (a.js:2:2)\n    at onClick (http://x/app.js:10:5)', 'onClick@http://x/app.js:10:5'],
    ['V8 anonymous frame', 'Error\n    at f (a.js:1:1)\n    at g (a.js:2:2)\n    at http://x/app.js:10:5', '<anonymous>@http://x/app.js:10:5'],
    ['V8 too short', 'Error\n    at f (a.js:1:1)', null],
    ['WebKit frames', 'callerLocation@thevorn://localhost/assets/index.js:3:20\nlogError@thevorn://localhost/assets/index.js:4:9\nforEach@[native code]\n@thevorn://localhost/x.js:1:1\nsave@thevorn://localhost/assets/index.js:90:14\nglobal code@thevorn://localhost/assets/index.js:1:1', 'save@thevorn://localhost/assets/index.js:90:14'],
    ['WebKit too short', 'a@x.js:1:1\nb@x.js:2:2', null],
  ])('reads the caller from a %s stack', (_, stack, location) => {
    expect(stackLocation(stack, 2)).toBe(location);
  });

  it('logError sends an Error record with this engine\'s caller location', async () => {
    function callingSite() {
      return logError('boom');
    }
    await callingSite();
    const rec = core.callsOf('plugin:log|log')[0].args;
    expect(rec.level).toBe(5);
    expect(rec.message).toBe('boom');
    expect(rec.location).toMatch(/^callingSite@.*platform\.test\.js:\d+:\d+$/);
  });

  it('logs and reports window errors and rejections, even when logging fails', async () => {
    core.answer('submit_crash', null).fail('plugin:log|log', 'log down');
    const target = new EventTarget();
    const remove = installErrorHook('main', target);
    const err = Object.assign(new Event('error'), { message: 'x is undefined', filename: 'app.js', lineno: 7, error: null });
    target.dispatchEvent(err);
    const rej = Object.assign(new Event('unhandledrejection'), { reason: 'nope' });
    target.dispatchEvent(rej);
    await flush();
    remove();
    expect(core.callsOf('plugin:log|log').map((c) => c.args.message)).toEqual([
      '[main] x is undefined @ app.js:7',
      '[main] unhandled rejection: nope',
    ]);
    expect(core.callsOf('submit_crash').map((c) => c.args)).toEqual([
      { message: '[main] x is undefined', stack: 'app.js:7' },
      { message: '[main] unhandled rejection: nope', stack: null },
    ]);
  });
});
