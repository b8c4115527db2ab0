// The page command layer: one wrapper per command the pages call, one subscription per core
// event, the platform-data loaders and `ListenerBag`. Wrappers pass the core's answer and error
// text through unchanged; they never retry, cache or translate.
import { invoke, listen, fileUrl } from './platform.js';

/* ---------- subscriptions ---------- */

// Releases a component's subscriptions. `add` waits for the subscription to be in place, so a
// subscription that completes after the component is gone is released at once.
export class ListenerBag {
  #disposed = false;
  #unlisten = [];

  get disposed() {
    return this.#disposed;
  }

  async add(subscription) {
    let unlisten;
    try {
      unlisten = await subscription;
    } catch (e) {
      console.error('subscription failed', e);
      return;
    }
    if (typeof unlisten !== 'function') return;
    if (this.#disposed) {
      unlisten();
      return;
    }
    this.#unlisten.push(unlisten);
  }

  dispose() {
    this.#disposed = true;
    const pending = this.#unlisten;
    this.#unlisten = [];
    for (const unlisten of pending) {
      try {
        unlisten();
      } catch (e) {
        console.error('unsubscribe failed', e);
      }
    }
  }
}

const withPayload = (event) => (handler) => listen(event, (e) => handler(e.payload));
const bare = (event) => (handler) => listen(event, () => handler());

export const onPositionUpdate = withPayload('position://update');
export const onTrailChanged = withPayload('trail://changed');
export const onSettingsChanged = withPayload('settings://changed');
export const onWaypointsChanged = bare('waypoints://changed');
export const onLocalLinesChanged = bare('locallines://changed');
export const onHotkeyFailed = withPayload('hotkey://failed');
export const onFullmapShow = bare('fullmap://show');
export const onFullmapCenter = bare('fullmap://center');
export const onGotoTab = withPayload('main://goto-tab');
export const onVoiceToggleMute = bare('voice://toggle-mute');
export const onVoicePtt = withPayload('voice://ptt');
export const onFetchProgress = withPayload('fetch://progress');
export const onFetchFinished = withPayload('fetch://finished');
export const onCdnProgress = withPayload('cdn://progress');
export const onDinoUpdate = withPayload('dino://update');
export const onVornpilotLoginOk = bare('dino://login-ok');
export const onAuthChanged = withPayload('auth://changed');
export const onCorvanthStorage = withPayload('corvanth://storage');
export const onMaproomState = withPayload('maproom://state');
export const onVoiceState = withPayload('voice://state');
// The voice host (a helper program with WebRTC): its engine's store, the answers to the calls
// sent to it, and its end.
export const onVoiceHostState = withPayload('voice://host-state');
export const onVoiceHostResult = withPayload('voice://host-result');
export const onVoiceHostEnded = withPayload('voice://host-ended');
export const onVoiceShareDenied = withPayload('voice://share_denied');
export const onClockSide = withPayload('clock://side');
export const onHudEdit = withPayload('hud://edit');
export const onMinimapVoice = withPayload('minimap://voice');
export const onMinimapExpanded = withPayload('minimap://expanded');
export const onFeedEvents = withPayload('feed://events');
export const onVoiceDisconnectedAlert = bare('alert://voice-disconnected');
export const onNearbyCreatureAlert = withPayload('alert://nearby-creature');

/* ---------- map and position ---------- */

export const getSettings = () => invoke('get_settings');
export const patchSettings = (patch) => invoke('patch_settings', { patch });
export const getCurrentPosition = () => invoke('get_current_position');
export const getFullscreenMode = () => invoke('get_fullscreen_mode');
export const clockSideLeft = () => invoke('clock_side_left');
export const minimapGameClientRect = () => invoke('minimap_game_client_rect');
export const minimapMoveTo = (leftPct, topPct) => invoke('minimap_move_to', { leftPct, topPct });
export const setMinimapVoiceRows = (rows) => invoke('set_minimap_voice_rows', { rows });
export const toggleMapView = () => invoke('toggle_map_view');
export const toggleMinimapExpand = () => invoke('toggle_minimap_expand');
export const getPoisRender = () => invoke('get_pois_render');
export const setBasemapSource = (source) => invoke('set_basemap_source', { source });
export const dataStatus = () => invoke('data_status');
export const fetchData = (force) => invoke('fetch_data', { force });
export const resolveCoordinates = (text) => invoke('resolve_coordinates', { text });
export const getPreviousTrail = () => invoke('get_previous_trail');
export const getCurrentTrail = () => invoke('get_current_trail');
export const clearTrail = () => invoke('clear_trail');

// `get_basemap_paths` with the two image paths turned into loadable addresses.
export async function loadBasemapUrls() {
  const paths = await invoke('get_basemap_paths');
  return { ...paths, minimap: fileUrl(paths.minimap), fullmap: fileUrl(paths.fullmap) };
}

// `get_map_info` with each overlay's path turned into a loadable address.
export async function loadMapInfo() {
  const info = await invoke('get_map_info');
  const overlays = (info.overlays ?? []).map((o) => ({ key: o.key, url: fileUrl(o.path), boundsPx: o.boundsPx }));
  return { ...info, overlays };
}

/* ---------- waypoints and lines ---------- */

export const listWaypointsPx = () => invoke('list_waypoints_px');
export const addWaypointAtPixel = (px, py, name) => invoke('add_waypoint_at_pixel', { px, py, name });
export const renameWaypoint = (id, name) => invoke('rename_waypoint', { id, name });
export const setWaypointColor = (id, color) => invoke('set_waypoint_color', { id, color });
export const deleteWaypoint = (id) => invoke('delete_waypoint', { id });
export const nearestWaypoint = () => invoke('nearest_waypoint');
export const localLinesPx = () => invoke('local_lines_px');
// The page never picks a local line's colour.
export const localLineAdd = (points) => invoke('local_line_add', { points, color: null });
export const localLinesClear = () => invoke('local_lines_clear');

/* ---------- hotkeys ---------- */

export const checkHotkeyAvailable = (spec) => invoke('check_hotkey_available', { spec });
export const applyHotkeys = () => invoke('apply_hotkeys');

/* ---------- overlays and folders ---------- */

export const hudSetEdit = (on) => invoke('hud_set_edit', { on });
export const feedSendTest = () => invoke('feed_send_test');
export const openTrailsFolder = () => invoke('open_trails_folder');

/* ---------- player-tracking service ---------- */

export const vornpilotOverlayMap = () => invoke('vornpilot_overlay_map');
export const vornpilotState = () => invoke('vornpilot_state');

// Bytes of a viewer file of the tracking service, through the core's local cache.
export async function fetchCdnAsset(url) {
  const path = await invoke('vornpilot_cdn_asset', { url });
  const response = await fetch(fileUrl(path));
  if (!response.ok) throw `asset fetch failed: ${response.status}`;
  return new Uint8Array(await response.arrayBuffer());
}

/* ---------- community platform ---------- */

export const corvanthLoginUrl = () => invoke('corvanth_login_url');
export const corvanthAuthState = (forceRefresh = false) => invoke('corvanth_auth_state', { forceRefresh });
export const corvanthLogout = () => invoke('corvanth_logout');
export const corvanthDinoState = () => invoke('corvanth_dino_state');
export const corvanthRefreshLive = () => invoke('corvanth_refresh_live');
export const corvanthRefreshStorage = (force = false) => invoke('corvanth_refresh_storage', { force });
export const corvanthStorageAction = (action, slot, mode) => invoke('corvanth_storage_action', { action, slot, mode });
export const corvanthGarage = () => invoke('corvanth_garage');
export const corvanthGarageAction = (action, id) => invoke('corvanth_garage_action', { action, id });
export const corvanthGraveyard = (history = false) => invoke('corvanth_graveyard', { history });
export const corvanthGraveyardAction = (action, graveId) => invoke('corvanth_graveyard_action', { action, graveId });
export const corvanthFeatures = () => invoke('corvanth_features');
export const pergaminosCatalog = () => invoke('pergaminos_catalog');
export const pergaminosPage = (cat, section, entry, locale = 'es') =>
  invoke('pergaminos_page', { cat, section: section || null, entry: entry || null, locale });
export const getFeedHistory = () => invoke('get_feed_history');
export const openMainTab = (tab) => invoke('open_main_tab', { tab });
export const friendsApi = (method, path, body = null) => invoke('friends_api', { method, path, body: body ?? null });

/* ---------- platform-data loaders ---------- */

const QUOTA_COMMANDS = new Set(['food', 'protein', 'water']);

export async function loadCommandQuotas() {
  const answer = await friendsApi('GET', '/api/me/commands');
  const commands = Array.isArray(answer?.commands) ? answer.commands : [];
  return commands
    .filter((c) => c && QUOTA_COMMANDS.has(c.command))
    .map((c) => ({
      command: c.command,
      remaining: c.remaining ?? 0,
      dailyLimit: c.dailyLimit ?? 0,
      nextRegenAt: c.nextRegenAt ?? null,
      recentUses: c.recentUses ?? [],
    }));
}

export const loadTerritoryWar = () => friendsApi('GET', '/api/me/territory-war');
export const loadPlayerProfile = (steamId) =>
  friendsApi('GET', '/api/me/player-profile?steamId=' + encodeURIComponent(steamId));

/* ---------- map rooms and voice ---------- */

export const maproomState = () => invoke('maproom_state');
export const maproomCreate = () => invoke('maproom_create');
export const maproomJoin = (room) => invoke('maproom_join', { room });
export const maproomLeave = () => invoke('maproom_leave');
export const maproomAddMarkPx = (px, py, label) => invoke('maproom_add_mark_px', { px, py, label });
export const maproomAddNotePx = (px, py, text) => invoke('maproom_add_note_px', { px, py, text });
export const maproomAddLinePx = (points) => invoke('maproom_add_line_px', { points });
export const maproomRemoveOverlay = (kind, id) => invoke('maproom_remove_overlay', { kind, id });
export const maproomClearOverlays = (kind) => invoke('maproom_clear_overlays', { kind });
export const maproomSetColor = (color) => invoke('maproom_set_color', { color });
export const maproomSetAllowProfiles = (allow) => invoke('maproom_set_allow_profiles', { allow });
export const maproomSetProfileLoaded = (profileId, loaded) => invoke('maproom_set_profile_loaded', { profileId, loaded });
export const maproomPxToWorld = (px, py) => invoke('maproom_px_to_world', { px, py });
export const maproomWorldToPx = (lat, long) => invoke('maproom_world_to_px', { lat, long });
export const voiceSetPresence = (active, range) => invoke('voice_set_presence', { active, range: range ?? null });
export const voiceSetRange = (range) => invoke('voice_set_range', { range });
export const voiceSetShare = (field, enabled) => invoke('voice_set_share', { field, enabled });
export const voiceTrackReady = () => invoke('voice_track_ready');
export const voiceHostState = () => invoke('voice_host_state');
export const voiceHostStart = ({ mode, inputId, outputId } = {}) => invoke('voice_host_start', { mode, inputId, outputId });

/* ---------- usage, crashes and updates ---------- */

// Fire and forget: counting never disturbs the page.
export function trackFeature(name) {
  invoke('track_feature', { name }).catch(() => {});
}

export function submitCrash(message, stack) {
  invoke('submit_crash', { message, stack: stack ?? null }).catch(() => {});
}

export const overlayUpdateStatus = () => invoke('overlay_update_status');
export const overlayInstallUpdate = () => invoke('overlay_install_update');

/* ---------- platform map feeds ---------- */

export {
  loadChaosPortals,
  loadPackFriends,
  loadClanMembersOnMap,
  loadAiCreatures,
  loadBountyTargets,
  loadTerritories,
  affineWorldToPx,
} from './feeds.js';
