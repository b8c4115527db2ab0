// The one colour check of the pages: a colour from the settings or another window is drawn only
// when it is "#" and six hexadecimal digits; anything else (a hand edit, a CSS fragment) reads
// as the caller's fallback.
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

export function isHexColour(value) {
  return typeof value === 'string' && HEX_COLOUR.test(value);
}

export function colourOr(value, fallback) {
  return isHexColour(value) ? value : fallback;
}
