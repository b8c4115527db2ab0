// The tab bar's buttons: the main-window tab each opens, its label and its icon (24-unit strokes).
export const TABBAR_BUTTONS = [
  { tab: 'map', label: 'Mapa', icon: 'M3 6l6-3l6 3l6-3v15l-6 3l-6-3l-6 3zM9 3v15M15 6v15' },
  { tab: 'biblioteca', label: 'Biblioteca', icon: 'M4 19.5A2.5 2.5 0 0 1 6.5 17H20V3H6.5A2.5 2.5 0 0 0 4 5.5zM4 19.5A2.5 2.5 0 0 0 6.5 22H20v-5' },
  { tab: 'dino', label: 'Tu dino', icon: 'M12 13c-3 0-5.5 2.6-5.5 5c0 1.7 1.4 3 3 3c1 0 1.6-.5 2.5-.5s1.5.5 2.5.5c1.6 0 3-1.3 3-3c0-2.4-2.5-5-5.5-5zM5 9a2 2 0 1 0 0 4a2 2 0 1 0 0-4M19 9a2 2 0 1 0 0 4a2 2 0 1 0 0-4M9 3.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4M15 3.5a2 2 0 1 0 0 4a2 2 0 1 0 0-4' },
  { tab: 'dinostorage', label: 'DinoStorage', icon: 'M4 11h16v10H4zM8 11V7a4 4 0 0 1 8 0v4M12 15v2' },
  { tab: 'skins', label: 'Skins', icon: 'M12 3a9 9 0 0 0 0 18c1.1 0 2-.9 2-2c0-.5-.2-1-.5-1.3c-.3-.4-.5-.8-.5-1.3c0-1.1.9-2 2-2h2.4A4.6 4.6 0 0 0 21 9.8C21 6 17 3 12 3zM7.5 11.5h.01M9.5 7.5h.01M14.5 7.5h.01' },
  { tab: 'voz', label: 'Voz', icon: 'M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0zM5 11a7 7 0 0 0 14 0M12 18v3' },
  { tab: 'manada', label: 'Manada', icon: 'M9 4a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7M2.5 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6M16 4.5a3.5 3.5 0 0 1 0 6.5M18 14.5c2.2.6 3.5 2.7 3.5 5.5' },
  { tab: 'settings', label: 'Ajustes', icon: 'M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1' },
];
