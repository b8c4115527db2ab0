// The species the viewer can show: where each species' files live in the tracking service's
// viewer folder, and how its model is scaled, placed and animated.
export const CDN_ROOT = '/cdn/skinviewer/';
export const DETAIL_MAP = CDN_ROOT + 'shared/T_DinoSkinDetail_5_N.png';

// name, folder, model, normal map, RAC map, base pattern, detail scale, model scale, position, clip
const ROWS = [
  ['Allosaurus', 'Allosaurus', 'Allosaurus.glb', 'T_Allosaurus_N.webp', 'T_Allosaurus_RAC.webp', 'T_Allosaurus_Adult_Pattern_1.png', 12, 0.0261, [0, -2.4, 0]],
  ['Beipiaosaurus', 'Beipi', 'Beipiaosaurus.glb', 'Beipaosaurus_Adult_Normal.webp', 'T_Beipiaosaurus_Adult_RAC.webp', 'T_Beipiaosaurus_Pattern_Adult_1.png', 12, 0.06, [0, -2.4, 0]],
  ['Carnotaurus', 'Carno', 'Carnotaurus.glb', 'T_Carno_Default_New_N.webp', 'T_Carno_Default_New_RAC.webp', 'T_Carno_Adult_Male_Pattern_1.png', 12, 0.0241, [0, -2.4, 0]],
  ['Ceratosaurus', 'Cerato', 'Ceratosaurus.glb', 'T_Cerato_Adult_N.webp', 'T_Cerato_Adult_RAC.webp', 'T_Ceratosaurus_Adult_Pattern_1.png', 12, 0.0315, [0, -2.4, 0]],
  ['Deinosuchus', 'Deino', 'Deinosuchus.glb', 'T_Deinosuchus_N.webp', 'T_Deinosuchus_RAC.webp', 'T_Deinosuchus_Adult_Pattern_M.png', 12, 0.0229, [0, -0.55, 1.5], 'Swim_Idle_Surface'],
  ['Diabloceratops', 'Dibble', 'Diabloceratops.glb', 'T_Diablo_Adult_N.webp', 'T_Diablo_RAC.webp', 'T_Diabloceratops_Adult_Pattern_1.png', 10, 0.03, [0, -2.4, 0]],
  ['Dilophosaurus', 'Dilo', 'Dilophosaurus.glb', 'T_Dilo_Base_N.webp', 'T_Dilo_Base_RAC.webp', 'T_Dilophosaurus_Adult_Pattern_Default.png', 12, 0.027, [0, -2.4, 0]],
  ['Dryosaurus', 'Dryo', 'Dryosaurus.glb', 'T_Dryosaurus_N.webp', 'T_Dryosaurus_RAC.webp', 'T_Dryosaurus_Adult_Pattern_1.png', 12, 0.047, [0, -2.4, 0]],
  ['Gallimimus', 'Galli', 'Gallimimus.glb', 'T_Galli_Adult_Base_N.webp', 'T_Galli_Adult_Base_RAC.webp', 'T_Gallimimus_Adult_Pattern_1.png', 12, 0.03, [0, -2.45, 0.4]],
  ['Herrerasaurus', 'Herrera', 'Herrerasaurus.glb', 'T_Herrerasaurus_N.webp', 'T_Herrerasaurus_RAC.webp', 'Herrera_Adult_Pattern.png', 12, 0.0574, [0, -2.4, 0]],
  ['Hypsilophodon', 'Hypsi', 'Hypsilophodon.glb', 'T_Hypsilophodon_N.webp', 'T_Hypsilophodon_RAC.webp', 'T_Hypsilophodon_Adult_Pattern_1_Male.png', 12, 0.085, [0, -2.4, 0]],
  ['Kentrosaurus', 'Kentro', 'Kentrosaurus.glb', 'T_Kentrosaurus_Normal.webp', 'T_Kentrosaurus_Mask_RAC.webp', 'T_Kentrosaurus_Adult_Pattern_1.png', 12, 0.039, [0, -2.4, 0]],
  ['Maiasaura', 'Maiasaura', 'Maiasaura.glb', 'T_Maiasaura_N.webp', 'T_Maiasaura_RAC.webp', 'T_Maiasaura_Pattern_Adult_1.png', 12, 0.023, [-2.2, -2.25, 0.85]],
  ['Omniraptor', 'Omni', 'Omniraptor.glb', 'T_Omniraptor_N.webp', 'T_Omniraptor_RAC.webp', 'T_Omniraptor_Adult_Pattern_1.png', 12, 0.047, [0, -2.4, 0]],
  ['Pachycephalosaurus', 'Pachy', 'Pachycephalosaurus.glb', 'T_Pachy_Default_New_N.webp', 'T_Pachy_Default_New_RAC.webp', 'T_Pachycephalosaurus_Adult_Pattern_1.png', 12, 0.037, [0, -2.4, 0]],
  ['Pteranodon', 'Pter', 'Pteranodon.glb', 'T_Pteranodon_N.webp', 'T_Pteranodon_RAC.webp', 'T_Pteranodon_Adult_Pattern_1.png', 12, 0.051, [0, -2.15, 0]],
  ['Stegosaurus', 'Stego', 'Stegosaurus.glb', 'T_Stegosaurus_N.webp', 'T_Stegosaurus_RAC.webp', 'T_Stegosaurus_Adult_Pattern_1.png', 12, 0.0252, [0, -2.4, 0]],
  ['Tenontosaurus', 'Teno', 'Tenontosaurus.glb', 'T_Tenontosaurus_N.webp', 'T_Tenontosaurus_RAC.webp', 'T_Tenontosaurus_Adult_Pattern_1.png', 12, 0.0248, [0, -2.4, 0]],
  ['Triceratops', 'Triceratops', 'Triceratops.glb', 'T_Triceratops_N.webp', 'T_Triceratops_RAC.webp', 'T_Triceratops_Adult_Pattern_1.png', 12, 0.019, [0, -2.4, 0]],
  ['Troodon', 'Troodon', 'Troodon.glb', 'T_Troodon_N.webp', 'T_Troodon_RAC.webp', 'T_Troodon_Adult_Pattern_1.png', 12, 0.065, [0, -2.4, 0]],
  ['Tyrannosaurus', 'Tyrannosaurus', 'Tyrannosaurus.glb', 'T_Tyrannosaurus_N.webp', 'T_Tyrannosaurus_RAC.webp', 'T_Tyrannosaurus_Adult_Pattern_1.png', 12, 0.0195, [0, -2.55, 0]],
];

export const MODEL_TABLE = Object.fromEntries(
  ROWS.map(([name, folder, model, normal, rac, pattern, detailScale, scale, position, clip]) => {
    const at = (file) => CDN_ROOT + folder + '/' + file;
    return [
      name,
      Object.freeze({ name, folder, model: at(model), normal: at(normal), rac: at(rac), pattern: at(pattern), mask: null, detailScale, scale, position, clip: clip ?? null }),
    ];
  }),
);

export function isModelSpecies(key) {
  return Object.hasOwn(MODEL_TABLE, key);
}

// The table key of an editor species ("tyrannosaurus" -> "Tyrannosaurus"), or null.
export function modelKeyFor(species) {
  const clean = String(species ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');
  const key = clean.charAt(0).toUpperCase() + clean.slice(1);
  return isModelSpecies(key) ? key : null;
}

export const PALETTE_KEYS = ['body', 'markings', 'flank', 'underbelly', 'detail', 'display', 'eyes', 'teeth', 'mouth', 'claws'];
export const DEFAULT_PALETTE = Object.freeze({
  body: '#6f8d44',
  markings: '#364725',
  flank: '#7b6a42',
  underbelly: '#b2b08e',
  detail: '#71815d',
  display: '#d5f38f',
  eyes: '#ffd76b',
  teeth: '#e8e2d0',
  mouth: '#7a3b3b',
  claws: '#3a3a3a',
});

const HEX6 = /^#[0-9a-f]{6}$/;

// A complete viewer palette: each value a lower-case #rrggbb, else the default's.
export function viewerPalette(palette) {
  const out = {};
  for (const k of PALETTE_KEYS) {
    const v = typeof palette?.[k] === 'string' ? palette[k].trim().toLowerCase() : '';
    out[k] = HEX6.test(v) ? v : DEFAULT_PALETTE[k];
  }
  return out;
}

// The viewer palette of an editor design.
export function paletteOfDesign(state) {
  const c = state?.channels ?? {};
  return viewerPalette({
    ...DEFAULT_PALETTE,
    body: c.body,
    markings: c.markings,
    flank: c.flank,
    underbelly: c.underbelly,
    detail: c.detail1,
    display: c.maleDisplay,
    eyes: c.eyes,
    teeth: c.teeth,
    mouth: c.mouth,
    claws: c.claws,
  });
}

export function loadKey(species, palette) {
  const p = viewerPalette(palette);
  return species + '|' + PALETTE_KEYS.map((k) => p[k]).join(',');
}
