// The controls of the settings tab, by block. A label is a dictionary key (text) or a fixed
// [Spanish, English] pair; `def` is the page default (undefined: none).

const pct = (v) => `${Math.round(v * 100)}%`;
const unit = (u) => (v) => `${v}${u}`;

export const MINIMAP_TOP = [
  { type: 'check', key: 'minimap.visible', label: 'settings.visible' },
  { type: 'check', key: 'corvanth.show_quests_panel', def: true, label: 'dino.quests_panel' },
  { type: 'check', key: 'minimap.require_game', label: 'settings.require_game' },
  { type: 'check', key: 'minimap.show_tabbar', def: true, label: ['Mostrar menú de pestañas arriba de la pantalla', 'Show tab menu at the top of the screen'] },
  { type: 'check', key: 'minimap.click_to_expand', def: false, label: 'settings.click_to_expand' },
  { type: 'check', key: 'minimap.hotkey_expand', def: true, label: 'settings.hotkey_expand', expandBinding: true, applyHotkeys: true },
  { type: 'check', key: 'minimap.click_through', label: 'settings.click_through' },
  {
    type: 'text',
    label: [
      'Para mover el minimapa, desactiva «clic pasante» y «clic para ampliar», oculta esta ventana y arrástralo dentro del juego. Usa la rueda del mouse para cambiar su tamaño; se guarda por resolución. Los controles de esquina, margen y tamaño se aplican a todas las resoluciones.',
      'To move the minimap, disable click-through and click to expand, hide this window, then drag it in-game. Use the mouse wheel to resize; settings are saved per resolution. The corner, margin and size controls apply to all resolutions.',
    ],
  },
  { type: 'check', key: 'minimap.show_trail', def: true, label: 'settings.show_trail' },
  { type: 'check', key: 'minimap.show_waypoints', def: true, label: 'settings.show_waypoints' },
  {
    type: 'select',
    key: 'minimap.rotation_mode',
    def: 'north',
    label: ['Orientación del minimapa', 'Minimap orientation'],
    options: [
      { value: 'north', label: ['Norte arriba', 'North up'] },
      { value: 'heading', label: ['Frente del jugador arriba', 'Player heading up'] },
    ],
  },
];

export const ALERTS = [
  { type: 'check', key: 'alerts.voice_disconnected', def: true, label: ['Avisar si se desconecta la voz', 'Alert when proximity voice disconnects'] },
  { type: 'check', key: 'alerts.nearby_creature', def: false, label: ['Avisar por avistamientos de criaturas cercanas', 'Alert for nearby creature sightings'] },
  { type: 'check', key: 'alerts.state_changes', def: true, label: ['Avisar por vida crítica, sangrado o fractura', 'Alert for critical health, bleeding or fractures'] },
  { type: 'range', key: 'alerts.nearby_radius_m', min: 100, max: 1000, step: 50, def: 250, label: ['Radio de avistamiento', 'Sighting radius'], format: unit(' m') },
];

export const HUD_TOP = [
  { type: 'check', key: 'hud.enabled', def: true, label: ['Mostrar % de estamina, agua, comida y nutrientes (esquina inferior derecha)', 'Show stamina, water, food and nutrient % (bottom-right corner)'] },
  { type: 'check', key: 'hud.alert_low', def: true, label: ['Parpadear cuando un valor baje del 15 %', 'Blink when a value drops below 15%'] },
  { type: 'range', key: 'hud.size', min: 0.7, max: 1.8, step: 0.1, def: 1, label: ['Tamaño del texto', 'Text size'], format: pct },
  {
    type: 'check',
    key: 'hud.nutrients_enabled',
    def: false,
    label: ['Mostrar proteína, carbohidratos y lípidos (en desarrollo)', 'Show protein, carbs and lipids (in development)'],
    warning: [
      '⚠ En desarrollo: el juego no informa el máximo de estos nutrientes, así que activarlos puede mostrar datos inexactos.',
      '⚠ In development: the game does not report the max of these nutrients, so enabling them may show inaccurate data.',
    ],
  },
];

export const CLOCK_TOP = [
  { type: 'check', key: 'clock.enabled', def: true, label: ['Mostrar estado de territorios del clan (esquina opuesta al minimapa)', 'Show clan territory status (corner opposite the minimap)'] },
  { type: 'check', key: 'clock.notifications.enabled', def: true, label: ['Activar avisos del Centro de Guerra', 'Enable War Center alerts'] },
];

export const CLOCK_NOTIFICATION_CONTROLS = [
  { type: 'check', key: 'clock.notifications.entry_window', def: true, label: ['Ventana de entrada y cuenta regresiva', 'Entry window and countdown'] },
  { type: 'check', key: 'clock.notifications.under_attack', def: true, label: ['Rival entra en un territorio de mi clan', "Rival enters my clan's territory"] },
  { type: 'check', key: 'clock.notifications.pvp_locked', def: true, label: ['Ingreso bloqueado por PvP', 'PvP entry lock'] },
  { type: 'check', key: 'clock.notifications.cooldown', def: true, label: ['Enfriamiento del territorio', 'Territory cooldown'] },
  { type: 'check', key: 'clock.notifications.capture', def: true, label: ['Captura y porcentaje de progreso', 'Capture and progress percentage'] },
];

export const CLOCK_REST = [
  { type: 'check', key: 'clock.header', def: false, label: ['Mostrar encabezado del panel', 'Show panel header'] },
  { type: 'range', key: 'clock.width_px', min: 180, max: 390, step: 10, def: 250, label: ['Ancho del panel', 'Panel width'], format: unit('px') },
  { type: 'range', key: 'clock.height_px', min: 100, max: 290, step: 10, def: 160, label: ['Alto máximo', 'Maximum height'], format: unit('px') },
  { type: 'range', key: 'clock.font_size_px', min: 7, max: 16, step: 1, def: 9, label: ['Tamaño de letra', 'Font size'], format: unit('px') },
  { type: 'range', key: 'clock.opacity', min: 10, max: 100, step: 5, def: 0.55, scale: 100, label: ['Opacidad del fondo', 'Background opacity'], format: pct },
];

export const FEED_TOP = [
  { type: 'check', key: 'feed.enabled', def: true, label: ['Mostrar banner bajo el menú (monedas, territorios, misiones...)', 'Show banner under the menu (coins, territories, quests...)'] },
  { type: 'check', key: 'feed.sound', def: false, label: ['Sonido suave al llegar un aviso', 'Soft sound on new notice'] },
  { type: 'range', key: 'feed.duration_s', min: 3, max: 15, step: 1, def: 6, label: ['Duración de cada aviso', 'Time per notice'], format: unit(' s') },
  { type: 'range', key: 'feed.opacity', min: 0.4, max: 1, step: 0.05, def: 0.92, label: ['Opacidad', 'Opacity'], format: pct },
];

export const MARKER_COLOURS = [
  { type: 'colour', key: 'minimap.player_color', def: '#ffe600', label: ['Color de tu punto', 'Your marker color'] },
  { type: 'colour', key: 'minimap.arrow_color', def: '#ffe600', label: ['Color de tu flecha', 'Your heading arrow color'] },
];

export const MAP_REFERENCES = [
  { type: 'range', key: 'minimap.poi_size_px', min: 1, max: 8, step: 0.5, def: 3.5, label: ['Puntos de interés', 'Points of interest'], format: unit(' px') },
  { type: 'range', key: 'minimap.creature_size_px', min: 10, max: 30, step: 1, def: 18, label: ['Criaturas', 'Creatures'], format: unit(' px') },
  { type: 'range', key: 'minimap.waypoint_size_px', min: 2, max: 10, step: 0.5, def: 4, label: ['Marcas y waypoints', 'Pins and waypoints'], format: unit(' px') },
  { type: 'range', key: 'minimap.friend_size_px', min: 3, max: 12, step: 0.5, def: 6, label: ['Jugadores de sala', 'Room players'], format: unit(' px') },
  { type: 'colour', key: 'minimap.creature_color', def: '#d5a858', label: ['Color del halo de criaturas', 'Creature halo color'] },
  { type: 'colour', key: 'minimap.waypoint_color', def: '#e8a33d', label: ['Color de waypoints sin color propio', 'Default waypoint color'] },
  { type: 'colour', key: 'minimap.trail_color', def: '#ffcc55', label: ['Color del rastro', 'Trail color'] },
];

export const POI_COLOURS = [
  { type: 'colour', key: 'minimap.poi_colors.water', def: '#4aa8d8', label: ['Agua', 'Water'] },
  { type: 'colour', key: 'minimap.poi_colors.saltlick', def: '#d9a441', label: ['Saladeros', 'Salt licks'] },
  { type: 'colour', key: 'minimap.poi_colors.mudwallow', def: '#9c7b4f', label: ['Baños de barro', 'Mud wallows'] },
  { type: 'colour', key: 'minimap.poi_colors.gastrolith', def: '#b8b8b0', label: ['Gastrolitos', 'Gastroliths'] },
  { type: 'colour', key: 'minimap.poi_colors.food', def: '#e2664a', label: ['Zonas de comida', 'Food zones'] },
  { type: 'colour', key: 'minimap.poi_colors.vornpilot', def: '#c8e476', label: ['Referencias del servidor', 'Server references'] },
];

export const CORNERS = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];

export const PLACEMENT = [
  { type: 'range', key: 'minimap.size_px', min: 180, max: 600, step: 10, label: 'settings.size', format: unit('px') },
  { type: 'range', key: 'minimap.margin_px', min: 0, max: 64, step: 2, label: 'settings.margin', format: unit('px') },
  { type: 'range', key: 'minimap.opacity', min: 0.25, max: 1, step: 0.05, label: 'settings.opacity', format: pct },
  { type: 'range', key: 'minimap.radius_m', min: 150, max: 3000, step: 50, label: 'settings.radius', format: unit('m') },
];

export const BASEMAPS = [
  { value: 'kestrow', label: 'Kestrow · Gateway' },
  { value: 'vornmaps_light', label: 'VornMaps · claro (similar al mapa web)' },
  { value: 'vornmaps_dark', label: 'VornMaps · oscuro' },
];

export const NUMBER_FORMATS = ['auto', 'us', 'eu'];
