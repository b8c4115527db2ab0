// Caches of the viewer, shared by every viewer of the page: decoded textures and parsed models
// for the last four species (plus what a viewer still shows, and the shared detail map), the
// detailed normal map once per species (it ignores the palette), and the painted colour maps of
// the last 12 palettes. A failed load leaves its cache, so the next request tries again.
import { DETAIL_MAP, loadKey, viewerPalette } from './modelTable.js';
import { detailNormalMap, paintColourMap } from './painting.js';

export const KEPT_SPECIES = 4;
export const KEPT_PAINTINGS = 12;

// loaders: fetchBytes(path) -> Uint8Array; decodeImage(bytes) -> {width, height, data};
// parseModel(bytes) -> model.
export function createAssetCache(loaders) {
  const textures = new Map(); // path -> {species, promise}
  const models = new Map(); // species -> promise
  const normals = new Map(); // species -> promise
  const paintings = new Map(); // load key -> promise (insertion order: oldest first)
  const recent = []; // species, most recent last
  const inUse = new Map(); // species -> count of viewers showing it
  const stats = { decoded: 0, parsed: 0, painted: 0, detailed: 0 };

  function remember(map, key, make) {
    let entry = map.get(key);
    if (!entry) {
      const promise = Promise.resolve().then(make);
      entry = promise;
      map.set(key, entry);
      promise.catch(() => {
        if (map.get(key) === entry) map.delete(key);
      });
    }
    return entry;
  }

  function forgetSpecies(species) {
    models.delete(species);
    normals.delete(species);
    for (const [path, t] of textures) if (t.species === species) textures.delete(path);
    for (const key of paintings.keys()) if (key.startsWith(species + '|')) paintings.delete(key);
  }

  function touch(species) {
    const at = recent.indexOf(species);
    if (at >= 0) recent.splice(at, 1);
    recent.push(species);
    for (let i = 0; recent.length > KEPT_SPECIES && i < recent.length; ) {
      const old = recent[i];
      if (old === species || inUse.get(old)) {
        i++;
        continue;
      }
      recent.splice(i, 1);
      forgetSpecies(old);
    }
  }

  function loadTexture(path, species = null) {
    let t = textures.get(path);
    if (!t) {
      const promise = Promise.resolve()
        .then(() => loaders.fetchBytes(path))
        .then((bytes) => {
          stats.decoded++;
          return loaders.decodeImage(bytes);
        });
      t = { species, promise };
      textures.set(path, t);
      promise.catch(() => {
        if (textures.get(path) === t) textures.delete(path);
      });
    }
    return t.promise;
  }

  function loadModel(record) {
    touch(record.name);
    return remember(models, record.name, async () => {
      const bytes = await loaders.fetchBytes(record.model);
      stats.parsed++;
      return loaders.parseModel(bytes);
    });
  }

  const optional = (promise) => promise.catch(() => null);

  function paintTextures(record, palette) {
    touch(record.name);
    const colours = viewerPalette(palette);
    const key = loadKey(record.name, colours);
    const known = paintings.get(key);
    if (known) return known;
    if (paintings.size >= KEPT_PAINTINGS) paintings.delete(paintings.keys().next().value);
    const normal = remember(normals, record.name, async () => {
      const [n, d] = await Promise.all([optional(loadTexture(record.normal, record.name)), optional(loadTexture(DETAIL_MAP, null))]);
      if (n && d) stats.detailed++;
      return detailNormalMap(n, d, record.detailScale ?? 12);
    });
    return remember(paintings, key, async () => {
      const [pattern, mask, rac, normalMap] = await Promise.all([
        loadTexture(record.pattern, record.name),
        record.mask ? optional(loadTexture(record.mask, record.name)) : null,
        optional(loadTexture(record.rac, record.name)),
        optional(normal),
      ]);
      stats.painted++;
      return { colour: paintColourMap(pattern, colours, mask, rac), normal: normalMap };
    });
  }

  return {
    loadTexture,
    loadModel,
    paintTextures,
    // A viewer holds the species it shows, so its entries are not dropped under it.
    hold(species) {
      inUse.set(species, (inUse.get(species) ?? 0) + 1);
      return () => {
        const n = (inUse.get(species) ?? 1) - 1;
        if (n > 0) inUse.set(species, n);
        else inUse.delete(species);
      };
    },
    stats,
    sizes: () => ({ textures: textures.size, models: models.size, normals: normals.size, paintings: paintings.size }),
  };
}
