// The tab bar over the game: eight buttons that bring the main window up on a tab.
import { invoke } from '../lib/platform.js';
import { TABBAR_BUTTONS } from './tabbarButtons.js';

const SVG = 'http://www.w3.org/2000/svg';

export function buildTabbar(root) {
  const bar = document.createElement('nav');
  bar.className = 'tabbar';
  bar.setAttribute('aria-label', 'Pestañas');
  for (const b of TABBAR_BUTTONS) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.tab = b.tab;
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', b.icon);
    svg.append(path);
    button.append(svg, document.createTextNode(b.label));
    button.addEventListener('pointermove', () => light(button));
    button.addEventListener('pointerleave', () => light(null));
    button.addEventListener('click', () => {
      // The main window comes up over the game and the pointer leaves this window without a
      // leave event: the button would stay lit for a tab the user may already have left.
      light(null);
      button.blur();
      invoke('open_main_tab', { tab: b.tab }).catch(() => {});
    });
    bar.append(button);
  }
  // Only the button under the pointer is lit, and none once this window loses the pointer.
  function light(button) {
    for (const other of bar.children) other.classList.toggle('lit', other === button);
  }
  window.addEventListener('blur', () => light(null));
  document.documentElement.addEventListener('pointerleave', () => light(null));
  root.replaceChildren(bar);
  return bar;
}
