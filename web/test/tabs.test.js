import { describe, it, expect } from 'vitest';
import { fitPass, createFitter, TABS } from '../src/main/tabs.js';

// A header of `width` pixels: tabs 100 wide with labels, 40 as icons.
function fakeNav(width) {
  const view = {
    width,
    shown: TABS.length,
    iconsOnly: false,
    log: [],
    setShown: (n) => (view.shown = n),
    setIconsOnly: (b) => (view.iconsOnly = b),
    overflows: () => view.shown * (view.iconsOnly ? 40 : 100) > view.width + 1,
    redraw: async () => view.log.push([view.iconsOnly, view.shown]),
  };
  return view;
}

describe('navigation fit', () => {
  it.each([
    [1400, false, 14],
    [1000, true, 14],
    [400, true, 10],
    [10, true, 1],
  ])('at %d px: icons only %s, %d tabs', async (width, iconsOnly, shown) => {
    const view = fakeNav(width);
    await fitPass(view, TABS.length);
    expect([view.iconsOnly, view.shown]).toEqual([iconsOnly, shown]);
  });

  it('hides the labels first, then moves tabs out one by one, and widening restores them', async () => {
    const view = fakeNav(480);
    await fitPass(view, TABS.length);
    expect(view.log).toEqual([[false, 14], [true, 14], [true, 13], [true, 12]]);
    view.width = 2000;
    await fitPass(view, TABS.length);
    expect([view.iconsOnly, view.shown]).toEqual([false, 14]);
  });

  it('never re-enters a pass; a request meanwhile runs one more pass', async () => {
    const view = fakeNav(480);
    let passes = 0;
    let active = 0;
    const redraw = view.redraw;
    view.redraw = async () => {
      active += 1;
      expect(active).toBe(1);
      await new Promise((r) => setTimeout(r, 1));
      active -= 1;
      return redraw();
    };
    const setIconsOnly = view.setIconsOnly;
    view.setIconsOnly = (b) => {
      if (!b) passes += 1;
      setIconsOnly(b);
    };
    const fit = createFitter(view, TABS.length);
    const first = fit();
    fit();
    fit();
    await first;
    expect(passes).toBe(2);
  });
});
