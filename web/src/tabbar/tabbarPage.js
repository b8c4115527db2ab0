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
    button.addEventListener('click', () => {
      invoke('open_main_tab', { tab: b.tab }).catch(() => {});
    });
    bar.append(button);
  }
  root.replaceChildren(bar);
  return bar;
}
