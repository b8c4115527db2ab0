// The basemap switch belongs to the page, not to one settings tab: a tab created again while a
// switch runs keeps its select disabled, so two switches never overlap.
import { writable } from 'svelte/store';

export const basemapSwitching = writable(false);
