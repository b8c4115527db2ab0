// The page tests' scripted core against the core's contract (core-contract.json, written by the
// core from its command and event tables) and the core's samples (core-samples.json, checked by
// the core's own tests): it refuses in the core's words, and it does not let a page or a script
// leave the contract unnoticed.
import { describe, it, expect } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import contract from './core-contract.json';
import samples from './core-samples.json';
import { argumentError, coreMap, coreRecord, createScriptedBridge } from './scripted-bridge.js';
import * as api from '../src/lib/api.js';

const command = (name) => contract.commands.find((c) => c.name === name);
const src = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');

function pageSources(dir = src) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return pageSources(file);
    return /\.(js|svelte)$/.test(entry.name) ? [fs.readFileSync(file, 'utf8')] : [];
  });
}
const named = (pattern) => [...new Set(pageSources().flatMap((text) => [...text.matchAll(pattern)].map((m) => m[1])))].sort();

describe('the contract', () => {
  it('holds the core\'s 99 commands, 74 answered inside the call and 25 as tasks', () => {
    expect(contract.commands).toHaveLength(99);
    expect(contract.commands.filter((c) => c.mode === 'async')).toHaveLength(25);
  });

  it('names every command the pages call', () => {
    const calls = named(/invoke\('([a-z_]+)'/g);
    expect(calls.length).toBeGreaterThanOrEqual(77);
    expect(calls.filter((name) => !command(name))).toEqual([]);
  });

  it('names every event the pages follow or send', () => {
    const sent = new Map(contract.events.map((e) => [e.name, e]));
    const followed = named(/(?:withPayload|bare|listen)\('([a-z-]+:\/\/[a-z_-]+)'/g);
    const emitted = named(/emit\('([a-z-]+:\/\/[a-z_-]+)'/g);
    expect(followed.filter((name) => !sent.has(name))).toEqual([]);
    expect(emitted.filter((name) => !sent.get(name)?.pages)).toEqual([]);
  });
});

describe('refusals in the core\'s words', () => {
  const refusals = samples.samples.filter((s) => s.error !== undefined);

  it.each(refusals.map((s) => [s.cmd, JSON.stringify(s.args), s]))('%s %s', (_, __, sample) => {
    expect(argumentError(command(sample.cmd), sample.args)).toBe(sample.error);
  });

  it('what the core reads is not refused: optional keys absent or null, JSON null, integers as numbers', () => {
    const accepted = [
      ['corvanth_storage_action', { action: 'save', slot: '3' }],
      ['corvanth_storage_action', { action: 'restore', slot: '1', mode: null }],
      ['patch_settings', { patch: null }],
      ['add_waypoint_at_pixel', { px: 12, py: 3.5, name: '' }],
      ['set_minimap_voice_rows', { rows: 9 }],
      ['local_line_add', { points: [[1, 2], { px: 3, py: 4, extra: true }] }],
      ['local_line_add', { points: [] }],
      ['clock_side_left', { anything: 1 }],
    ];
    for (const [name, args] of accepted) expect(argumentError(command(name), args), name).toBeNull();
  });
});

describe('the core\'s conversions', () => {
  it.each(samples.samples.filter((s) => s.cmd?.startsWith('maproom_') && s.answer).map((s) => [s.cmd, JSON.stringify(s.args), s]))(
    '%s %s',
    (_, __, sample) => {
      const answer = coreMap().answers[sample.cmd](sample.args);
      sample.answer.forEach((v, i) => (v === null ? expect(answer[i]).toBeNull() : expect(answer[i]).toBeCloseTo(v, 9)));
    },
  );
});

describe('the scripted core holds pages and scripts to the contract', () => {
  it('a page call with a wrong kind is refused with the core\'s text, and the test would fail', async () => {
    const core = createScriptedBridge({ answers: { corvanth_storage_action: { ok: true } } });
    // The storage tab once sent the slot number as a number.
    await expect(api.corvanthStorageAction('save', 1)).rejects.toBe(
      'invalid args `slot` for command `corvanth_storage_action`: invalid type: integer `1`, expected a string',
    );
    expect(core.takeViolations()).toEqual([
      'corvanth_storage_action {"action":"save","slot":1} is refused by the core: invalid args `slot` for command `corvanth_storage_action`: invalid type: integer `1`, expected a string',
    ]);
    await expect(api.corvanthStorageAction('save', '1')).resolves.toEqual({ ok: true });
    expect(core.takeViolations()).toEqual([]);
  });

  it('a command the core lacks is not found', async () => {
    const core = createScriptedBridge();
    const channel = globalThis.webkit.messageHandlers.thevorn;
    expect(JSON.parse(await channel.postMessage(JSON.stringify({ cmd: 'storage_action', args: {} })))).toEqual({ err: 'Command storage_action not found' });
    expect(core.takeViolations()).toEqual(['calls storage_action, which is not a command of the core']);
    expect(() => core.answer('storage_action', null)).toThrow('the core has no command storage_action');
  });

  it('listening to an event nobody sends, or a page sending a core event, is a violation', async () => {
    const core = createScriptedBridge();
    const stop = await api.onCorvanthStorage(() => {});
    await (await import('../src/lib/platform.js')).listen('corvanth://storages', () => {});
    await (await import('../src/lib/platform.js')).emit('settings://changed', {});
    expect(core.takeViolations()).toEqual([
      'listens to "corvanth://storages", which neither the core nor a page sends',
      'sends "settings://changed", which is not an event pages send',
    ]);
    expect(() => core.push('corvanth://storages', {})).toThrow();
    await stop();
  });

  it('scripted answers keep the core\'s kinds, shapes and conversions', async () => {
    const core = createScriptedBridge({
      answers: {
        check_hotkey_available: 'yes',
        get_map_info: { imageWidthPx: 1, imageHeightPx: 1, source: 'kestrow', pxPerMX: 1, pxPerMY: 1, overlays: [] },
        maproom_world_to_px: ({ lat, long }) => [lat / 100, long / 100],
        corvanth_refresh_storage: coreRecord('StoragePayload', { capacity: 2, slots: [coreRecord('StorageSlot', { slot: 1 })] }),
      },
    });
    await api.checkHotkeyAvailable('F8');
    await api.loadMapInfo();
    await api.maproomWorldToPx(0, 0);
    await api.corvanthRefreshStorage(true);
    const found = core.takeViolations();
    expect(found).toHaveLength(4);
    expect(found[0]).toBe('check_hotkey_available answered "yes"; the core answers boolean');
    expect(found[1]).toContain('the answer has the keys imageWidthPx, imageHeightPx, source, pxPerMX, pxPerMY, overlays, the core\'s imageWidthPx, imageHeightPx, pxPerMX, pxPerMY, source, overlays');
    expect(found[2]).toContain('maproom_world_to_px {"lat":0,"long":0} answered [0,0]; the core answers [3542.26618705036,4251.719534050179]');
    expect(found[3]).toContain('.slots[0].slot is number, not string');
  });

  it('a record of the core keeps every field in its order; a field it lacks is a script fault', () => {
    const slot = coreRecord('StorageSlot', { species: 'Rex', slot: '2' });
    expect(Object.keys(slot)).toEqual(Object.keys(samples.records.StorageSlot));
    expect(slot).toMatchObject({ slot: '2', species: 'Rex', growth: null });
    expect(() => coreRecord('StorageSlot', { slots: 1 })).toThrow('the core\'s StorageSlot has no field slots');
  });
});
