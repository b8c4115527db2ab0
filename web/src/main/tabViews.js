// The views of the main window's tabs that have one in this build, by tab id; the others show
// their placeholder.
import DinoTab from './dino/DinoTab.svelte';
import DinoStorageTab from './dinostorage/DinoStorageTab.svelte';
import BibliotecaTab from './biblioteca/BibliotecaTab.svelte';
import ManadaTab from './manada/ManadaTab.svelte';
import SkinsTab from './skins/SkinsTab.svelte';
import SettingsTab from './settings/SettingsTab.svelte';
import ClansTab from './clans/ClansTab.svelte';
import VoiceTab from './voice/VoiceTab.svelte';
import NoticesTab from './notices/NoticesTab.svelte';

export const TAB_VIEWS = {
  dino: DinoTab,
  dinostorage: DinoStorageTab,
  biblioteca: BibliotecaTab,
  manada: ManadaTab,
  skins: SkinsTab,
  settings: SettingsTab,
  clanes: ClansTab,
  voz: VoiceTab,
  avisos: NoticesTab,
};
