// The tabs of the main window: navigation order, labels (dictionary key or fixed Spanish text),
// icons and the feature counted when the user switches to each.
export const TABS = [
  { id: 'map', key: 'tab.map', icon: 'map', feature: 'fullmap_open' },
  { id: 'biblioteca', key: 'tab.biblioteca', icon: 'book', feature: 'guide_open' },
  { id: 'dino', key: 'tab.dino', icon: 'paw', feature: 'dino_tab_open' },
  { id: 'dinostorage', key: 'tab.dinostorage', icon: 'lockbox', feature: 'dino_tab_open' },
  { id: 'skins', key: 'tab.skins', icon: 'palette', feature: 'dino_tab_open' },
  { id: 'voz', text: 'Voz', icon: 'mic', feature: 'guide_open' },
  { id: 'manada', text: 'Manada', icon: 'people', feature: 'guide_open' },
  { id: 'clanes', text: 'Clanes', icon: 'shield', feature: 'guide_open' },
  { id: 'clasificacion', text: 'Clasificación', icon: 'trophy', feature: 'guide_open' },
  { id: 'misiones', text: 'Misiones', icon: 'flag', feature: 'guide_open' },
  { id: 'tienda', text: 'Tienda', icon: 'cart', feature: 'guide_open' },
  { id: 'bounties', text: 'Cazarecompenzas', icon: 'target', feature: 'guide_open' },
  { id: 'avisos', text: 'Avisos', icon: 'bell', feature: 'guide_open' },
  { id: 'settings', key: 'tab.settings', icon: 'gear', feature: 'settings_open' },
];

// Reached only through "main://goto-tab".
export const DONATE_TAB = { id: 'donate', text: 'Apoyar', icon: 'heart', feature: 'donate_open' };

export const NAV_IDS = TABS.map((t) => t.id);
// Tabs kept alive once visited (their state survives switching away).
export const KEPT_TABS = ['map', 'dino', 'dinostorage', 'skins'];
// Tabs that show the account prompt while signed out.
export const ACCOUNT_TABS = ['dino', 'dinostorage', 'skins'];

export function tabInfo(id) {
  return id === DONATE_TAB.id ? DONATE_TAB : TABS.find((t) => t.id === id);
}

export function tabLabel(tab, t) {
  return tab.key ? t(tab.key) : tab.text;
}

// The tab named by the address fragment, else the map.
export function initialTab(hash) {
  const id = String(hash ?? '').replace(/^#/, '');
  return NAV_IDS.includes(id) ? id : 'map';
}

export function isGotoTarget(id) {
  return typeof id === 'string' && (NAV_IDS.includes(id) || id === DONATE_TAB.id);
}

// One fit pass of the navigation. `view` shows a state and waits for it to be drawn:
// setShown(n), setIconsOnly(b), overflows() -> boolean, redraw() -> promise.
export async function fitPass(view, total) {
  view.setShown(total);
  view.setIconsOnly(false);
  await view.redraw();
  if (!view.overflows()) return;
  view.setIconsOnly(true);
  await view.redraw();
  let shown = total;
  while (view.overflows() && shown > 1) {
    shown -= 1;
    view.setShown(shown);
    await view.redraw();
  }
}

// Runs fit passes without ever re-entering one: a request during a pass makes it start over
// once it ends.
export function createFitter(view, total) {
  let running = false;
  let again = false;
  return async function fit() {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        await fitPass(view, typeof total === 'function' ? total() : total);
      } while (again);
    } finally {
      running = false;
    }
  };
}
