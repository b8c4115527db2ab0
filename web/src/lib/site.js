// Addresses and names of the outside sites the pages show or open. Build values: the real
// host names are set by the release build, these are neutral stand-ins.
export const PLATFORM_URL = 'https://platform.example';
export const PLATFORM_HOST = new URL(PLATFORM_URL).host;
export const DEVELOPER_NAME = 'Developer';
export const DEVELOPER_URL = 'https://developer.example';
export const BUILD_VERSION = '0.2.114';
