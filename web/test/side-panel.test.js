import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import SidePanel from '../src/main/map/SidePanel.svelte';
import { localeStore } from '../src/lib/i18n/index.js';
import { applyPreset, looksLikeCoordinates, nextWaypointColor } from '../src/main/map/search.js';
import { WAYPOINT_GLYPHS } from '../src/lib/prime.js';

const places = [
  { label: 'Lago 12', px: 1, py: 2, kind: 'water' },
  { label: 'Valle', px: 3, py: 4, kind: 'region' },
];

function panel(props = {}) {
  const calls = [];
  const cb = (name, answer) => (...args) => {
    calls.push([name, ...args]);
    return answer;
  };
  const view = render(SidePanel, {
    props: {
      available: ['water', 'region', 'vornpilot'],
      layers: {},
      zoneLabels: true,
      position: null,
      nearest: null,
      waypoints: [],
      places,
      vornpilotNote: null,
      ontoggle: cb('toggle'),
      ontogglezonelabels: cb('zonelabels'),
      onrename: cb('rename'),
      ondelete: cb('delete'),
      onfocus: cb('focus'),
      oncleartrail: cb('clear'),
      onsetcolor: cb('color'),
      onlocate: cb('locate'),
      onsearchcoords: cb('coords', Promise.resolve(false)),
      ...props,
    },
  });
  return { ...view, calls };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  localeStore.set('es');
});

describe('side panel', () => {
  it('pure helpers: coordinates, colour cycle, presets', () => {
    expect([looksLikeCoordinates('12'), looksLikeCoordinates('1'), looksLikeCoordinates('x −3 4')]).toEqual([true, false, true]);
    expect([nextWaypointColor('#123456'), nextWaypointColor(null), nextWaypointColor('#eceff1')]).toEqual(['#4fc3f7', '#ef5350', '#4fc3f7']);
    expect(applyPreset('💀  🏠 Nido', '💧', WAYPOINT_GLYPHS)).toBe('💧 Nido');
    expect(applyPreset('', '💧', WAYPOINT_GLYPHS)).toBe('💧');
  });

  it('search rows: go-to row for 12, no results for a lone 7, Enter prefers a place, failed coordinates shown', async () => {
    const { container, calls } = panel();
    const input = container.querySelector('input[type="search"]');
    await fireEvent.input(input, { target: { value: '7' } });
    expect(container.textContent).toContain('Sin resultados');
    await fireEvent.input(input, { target: { value: '12' } });
    expect(container.textContent).toContain('Ir a estas coordenadas');
    expect(container.textContent).not.toContain('Sin resultados');
    await fireEvent.keyDown(input, { key: 'Enter' });
    expect(calls).toEqual([['locate', 1, 2]]);
    await fireEvent.input(input, { target: { value: '99 88' } });
    await fireEvent.keyDown(input, { key: 'Enter' });
    await tick();
    await Promise.resolve();
    await tick();
    expect(calls.at(-1)).toEqual(['coords', '99 88']);
    expect(container.textContent).toContain('No se pudieron leer las coordenadas');
  });

  it('layer switches: vornpilot only when true, the section remembers being closed', async () => {
    const { container, calls } = panel({ layers: { water: false } });
    const boxes = [...container.querySelectorAll('.layer input')];
    expect(boxes.map((b) => b.checked)).toEqual([false, false, true, true]);
    await fireEvent.click(boxes[0]);
    expect(calls).toEqual([['toggle', 'vornpilot', true]]);
    await fireEvent.click(screen.getByRole('button', { name: /Capas del mapa/ }));
    expect(localStorage.getItem('layerpanel.layers_open')).toBe('false');
    cleanup();
    const again = panel();
    expect(again.container.querySelector('.layer')).toBeNull();
  });

  it('position and nearest: metres under 1000, kilometres with two decimals, per language', async () => {
    const position = { xCm: 1234567.4, yCm: -5, headingDeg: 90.4, compassKey: 'dir.E', inBounds: false };
    const { container, rerender } = panel({ position, nearest: { name: 'Nido', compassKey: 'dir.N', distanceM: 999.6 } });
    expect(container.textContent).toContain('X 1.234.567');
    expect(container.textContent).toContain('Fuera del mapa');
    expect(container.textContent).toContain('Este 90°');
    expect(container.textContent).toContain('Norte · 1000 m');
    await rerender({ nearest: { name: 'Nido', compassKey: 'dir.N', distanceM: 1000 } });
    expect(container.textContent).toContain('Norte · 1,00 km');
    localeStore.set('en');
    await tick();
    expect(container.textContent).toContain('North · 1.00 km');
    await rerender({ position: null });
    expect(container.textContent).toContain('No position yet');
  });

  it('waypoints: colour cycle, rename once on Enter then blur, blanks keep the name', async () => {
    const waypoints = [
      { id: 'a', name: 'Nido', color: '#123456', px: 1, py: 1 },
      { id: 'b', name: 'Charca', color: null, px: 2, py: 2 },
    ];
    const { container, calls } = panel({ waypoints });
    const colours = container.querySelectorAll('.wp-color');
    await fireEvent.click(colours[0]);
    await fireEvent.click(colours[1]);
    expect(calls).toEqual([
      ['color', waypoints[0], '#4fc3f7'],
      ['color', waypoints[1], '#ef5350'],
    ]);
    await fireEvent.click(container.querySelector('button[title="Renombrar"]'));
    let field = container.querySelector('input.rename');
    await fireEvent.input(field, { target: { value: '  Nido 2 ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    await fireEvent.blur(field);
    expect(calls.filter((c) => c[0] === 'rename')).toEqual([['rename', 'a', 'Nido 2']]);
    await fireEvent.click(container.querySelector('button[title="Renombrar"]'));
    field = container.querySelector('input.rename');
    await fireEvent.input(field, { target: { value: '   ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(calls.filter((c) => c[0] === 'rename')).toHaveLength(1);
  });
});
