// The page's loaders of viewer files: bytes through the core's cache of the tracking service's
// files, images decoded and read back as RGBA at most 2048 pixels on their longer side.
import { fetchCdnAsset } from '../api.js';
import { TRACKING_URL } from '../site.js';
import { checkImageLimits } from '../imageLimits.js';
import { reducedSize } from '../skins/skinTools.js';
import { MAX_TEXTURE_SIDE } from './painting.js';
import { parseModel } from './threeStage.js';
import { createAssetCache } from './assetCache.js';

// The address the core is asked for: a path under the tracking service's origin in force.
export function assetUrl(path) {
  return TRACKING_URL.replace(/\/+$/, '') + path;
}

export async function decodeImage(bytes, limit = MAX_TEXTURE_SIDE) {
  checkImageLimits(bytes);
  const bitmap = await createImageBitmap(new Blob([bytes]));
  try {
    const [w, h] = reducedSize(bitmap.width, bitmap.height, limit);
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bitmap, 0, 0, w, h);
    const { data } = ctx.getImageData(0, 0, w, h);
    return { width: w, height: h, data };
  } finally {
    bitmap.close?.();
  }
}

let shared = null;

// The caches every viewer of the page shares.
export function sharedAssetCache() {
  shared ??= createAssetCache({
    fetchBytes: (path) => fetchCdnAsset(assetUrl(path)),
    decodeImage: (bytes) => decodeImage(bytes),
    parseModel,
  });
  return shared;
}
