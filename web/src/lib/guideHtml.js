// The one gate for guide HTML: the platform's ready pages and our own renderer's output pass
// DOMPurify with a tight allow-list. Stripping only scripts, handlers and script addresses would
// still let forms, frames and style overlays through.
import DOMPurify from 'dompurify';
import { PLATFORM_URL } from './site.js';
import { pageWebUrl } from '../main/biblioteca/pageLinks.js';

export const GUIDE_TAGS = [
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot',
  'tr', 'th', 'td', 'caption', 'figure', 'figcaption', 'img', 'a', 'strong', 'em',
  'code', 'pre', 'blockquote', 'span', 'div', 'br', 'hr',
];
export const GUIDE_ATTRS = ['class', 'href', 'src', 'alt', 'title', 'loading', 'colspan', 'rowspan', 'data-tier'];

const ADDRESS_ATTRS = ['href', 'src'];
const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// https addresses, and addresses on the platform's own site (its pages link to each other with
// site paths, which are resolved against the platform first).
const PLATFORM_ORIGIN = new URL(PLATFORM_URL).origin;
const ALLOWED_ADDRESS = new RegExp(`^(?:https://|${escapeRegExp(PLATFORM_ORIGIN)}/)`, 'i');

// Whether a guide may link to or show this address.
export const guideAddressAllowed = (address) => typeof address === 'string' && ALLOWED_ADDRESS.test(address.trim());

// An instance of our own, so the hooks below never touch another user of DOMPurify.
const purify = DOMPurify(globalThis.window);
// A site path ("/pergaminos/x") becomes the platform's address, as "open on the web" does.
purify.addHook('uponSanitizeAttribute', (_node, data) => {
  if (!ADDRESS_ATTRS.includes(data.attrName)) return;
  const onPlatform = pageWebUrl(PLATFORM_URL, data.attrValue.trim());
  if (onPlatform) data.attrValue = onPlatform;
});
// DOMPurify lets data: pictures through on its own; only the addresses above are kept here.
purify.addHook('afterSanitizeAttributes', (node) => {
  for (const name of ADDRESS_ATTRS) {
    if (node.hasAttribute?.(name) && !guideAddressAllowed(node.getAttribute(name))) node.removeAttribute(name);
  }
});

const CONFIG = {
  ALLOWED_TAGS: GUIDE_TAGS,
  ALLOWED_ATTR: GUIDE_ATTRS,
  ALLOWED_URI_REGEXP: ALLOWED_ADDRESS,
  // Plain values, not addresses: without this they would have to look like an https address.
  ADD_URI_SAFE_ATTR: ['colspan', 'rowspan', 'loading', 'data-tier'],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  KEEP_CONTENT: true,
  WHOLE_DOCUMENT: false,
  RETURN_TRUSTED_TYPE: false,
};

export function sanitizeGuideHtml(html) {
  if (typeof html !== 'string' || html === '') return '';
  return purify.sanitize(html, CONFIG);
}
