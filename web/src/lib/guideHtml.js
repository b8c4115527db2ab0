// The one gate for guide HTML: the platform's ready pages and our own renderer's output pass
// DOMPurify with a tight allow-list. Stripping only scripts, handlers and script addresses would
// still let forms, frames and style overlays through.
import DOMPurify from 'dompurify';

export const GUIDE_TAGS = [
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'ul', 'ol', 'li', 'table', 'thead', 'tbody', 'tfoot',
  'tr', 'th', 'td', 'caption', 'figure', 'figcaption', 'img', 'a', 'strong', 'em',
  'code', 'pre', 'blockquote', 'span', 'div', 'br', 'hr',
];
export const GUIDE_ATTRS = ['class', 'href', 'src', 'alt', 'title', 'loading', 'colspan', 'rowspan', 'data-tier'];

const HTTPS = /^https:\/\//i;
const ADDRESS_ATTRS = ['href', 'src'];

// An instance of our own, so the hook below never touches another user of DOMPurify.
const purify = DOMPurify(globalThis.window);
// DOMPurify lets data: pictures through on its own; only https addresses are kept here.
purify.addHook('afterSanitizeAttributes', (node) => {
  for (const name of ADDRESS_ATTRS) {
    if (node.hasAttribute?.(name) && !HTTPS.test(node.getAttribute(name).trim())) node.removeAttribute(name);
  }
});

const CONFIG = {
  ALLOWED_TAGS: GUIDE_TAGS,
  ALLOWED_ATTR: GUIDE_ATTRS,
  ALLOWED_URI_REGEXP: HTTPS,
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
