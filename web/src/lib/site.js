// Addresses and names of the outside sites the pages show or open. The origins in force come
// from the core, which hands them to our pages before any script runs (so pages and core always
// name the same hosts, also when tests point them at loopback fakes); the constants below are
// what a page uses without the core (page tests, the development server).
const fromCore = globalThis.__thevornOrigins ?? {};

function origin(key, fallback) {
  const value = fromCore[key];
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export const PLATFORM_URL = origin('community', 'https://platform.example');
export const PLATFORM_HOST = new URL(PLATFORM_URL).host;
export const TRACKING_URL = origin('tracking', 'https://vornpilot.example.invalid');
export const DEVELOPER_NAME = 'Developer';
export const DEVELOPER_URL = 'https://developer.example';
export const BUILD_VERSION = '0.2.114';

// Written into every skin code as its `project`; copies that exchange codes must share it, so it
// is a fixed value of the build and not the origin in force.
export const SKIN_PROJECT_ID = 'platform.example';
// Share links of skins point at the platform in force.
export const SKIN_SHARE_BASE = PLATFORM_URL;
