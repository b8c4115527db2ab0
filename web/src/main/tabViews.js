// The page of each tab that has one; a tab without an entry shows its placeholder.
import SkinsTab from './skins/SkinsTab.svelte';

export const TAB_VIEWS = {
  skins: SkinsTab,
};
