// Checks shared by every map page. No imports: the page command layer and the map feeds use
// them without reaching the error hook's module.

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

// Only a plain #rrggbb colour is ever put into a style: colours come from the platform, from the
// tracking service and from hand-editable files, and anything else could smuggle CSS in.
export function isColor(value) {
  return typeof value === 'string' && HEX_COLOR.test(value);
}

export function colorOr(value, fallback) {
  return isColor(value) ? value : fallback;
}

export const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// A drawable map point: both coordinates finite numbers (the map library throws on NaN).
export function isFinitePoint(px, py) {
  return isFiniteNumber(px) && isFiniteNumber(py);
}
