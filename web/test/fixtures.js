// Core answers for the main page: a plain start (no update, map data present, Spanish), and the
// sign-in states the gates tell apart. Plain data, so the screenshot run can inject it as JSON.

export const signedOut = { loggedIn: false, guildMember: false, onCorvanthServer: false, user: null, error: null };

export const notMember = { loggedIn: true, guildMember: false, onCorvanthServer: false, user: null, error: 'guild-required' };

export function member(user = {}, extra = {}) {
  return {
    loggedIn: true,
    guildMember: true,
    onCorvanthServer: true,
    user: {
      id: 'u1',
      displayName: 'Rastreadora',
      discordDisplayName: 'rastreadora',
      steamId: '76561190000000001',
      steamName: 'Rastreadora',
      steamVerified: true,
      avatarUrl: null,
      ...user,
    },
    error: null,
    ...extra,
  };
}

export const noUpdate = {
  currentVersion: '0.2.114',
  latestVersion: '0.2.114',
  minVersion: '0.2.100',
  updateRequired: false,
  updateAvailable: false,
  downloadUrl: null,
  notes: null,
  error: null,
};

export function mainAnswers(overrides = {}) {
  return {
    overlay_update_status: noUpdate,
    corvanth_auth_state: member(),
    get_settings: { language: 'es', map: { basemap: 'kestrow' } },
    data_status: { basemapMinimap: true, basemapFullmap: true, pois: true },
    get_fullscreen_mode: 1,
    track_feature: null,
    corvanth_logout: null,
    corvanth_login_url: 'https://platform.example/auth/desktop/start?state=abc',
    overlay_install_update: null,
    friends_api: ({ path }) => {
      if (path === '/api/me/vornpilot-balance') return { balance: 12500 };
      if (path === '/api/me/wallet') return { membership: { tier: { name: 'Alfa' } } };
      throw 'NOT_FOUND';
    },
    ...overrides,
  };
}
