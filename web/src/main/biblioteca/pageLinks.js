// Addresses the library opens: a page's place on the platform's web site, and links and
// pictures inside guide pages.

// The platform address of a page's `href`: one leading "/" joined to the platform origin, and
// only when the result stays on that origin ("//host/x", "/\host" and "@host/x" leave it).
export function pageWebUrl(base, href) {
  if (typeof href !== 'string' || !href.startsWith('/') || href.startsWith('//')) return null;
  let origin;
  let url;
  try {
    origin = new URL(base).origin;
    url = new URL(href, origin);
  } catch {
    return null;
  }
  return url.origin === origin ? url.href : null;
}

export const isHttps = (address) => typeof address === 'string' && /^https:\/\/\S+$/i.test(address.trim());
