// What a minimap frame is drawn from, as one text: two redraws with the same key paint the same
// pixels, so the second is left out and the window composites nothing new. Most redraws repeat
// (the same position each second, the same dinosaur, an empty creature list again), and a
// repainted canvas costs the web process and the compositor a frame even when no pixel changes.
//
// Plain objects and short arrays are compared by content. Long arrays (the points, the trail
// stretches) and everything that is not plain data (bitmaps, canvases) by identity: the page
// replaces them, never changes them in place. The POI badge's age text is the only part of a
// frame that follows the clock.
import { isFiniteNumber } from '../lib/prime.js';
import { poiAge } from './render.js';

const LONG = 256;
const ids = new WeakMap();
let lastId = 0;

function idOf(object) {
  let id = ids.get(object);
  if (id === undefined) {
    lastId += 1;
    id = lastId;
    ids.set(object, id);
  }
  return id;
}

// Data to compare by content: a short array, or a plain object without methods (a bitmap
// stand-in with a close() is a thing, not data).
function isData(value) {
  if (Array.isArray(value)) return value.length <= LONG;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  for (const key in value) if (typeof value[key] === 'function') return false;
  return true;
}

export function frameKey(view, now) {
  const text = JSON.stringify(view, (key, value) => {
    if (key === '' || value === null || typeof value !== 'object') return value;
    return isData(value) ? value : `#${idOf(value)}`;
  });
  const age = isFiniteNumber(view.poiDatasetUpdatedAtMs) ? poiAge(view.poiDatasetUpdatedAtMs, now).text : '';
  return `${text}|${age}`;
}
