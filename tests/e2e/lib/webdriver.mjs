// A small client of the W3C WebDriver protocol over HTTP, enough to steer the program's pages
// through WebKitWebDriver: sessions, windows, scripts, elements and screenshots.

// The key under which the protocol returns an element reference.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    const detail = value && typeof value === 'object' ? `${value.error}: ${value.message}` : String(value);
    super(`${method} ${path} -> ${status} ${detail}`);
    this.status = status;
    this.code = value?.error;
  }
}

export async function request(base, method, path, body, { timeoutMs = 30000, signal } = {}) {
  const timeout = AbortSignal.timeout(timeoutMs);
  const init = { method, signal: signal ? AbortSignal.any([timeout, signal]) : timeout };
  if (body !== undefined) {
    init.headers = { 'content-type': 'application/json; charset=utf-8' };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(base + path, init);
  const text = await response.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(method, path, response.status, text);
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, parsed.value);
  return parsed.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  // Opens a session; `capabilities` go in alwaysMatch.
  static async create(base, capabilities, { timeoutMs = 30000, signal } = {}) {
    const body = { capabilities: { alwaysMatch: capabilities } };
    const value = await request(base, 'POST', '/session', body, { timeoutMs, signal });
    return new Session(base, value.sessionId);
  }

  call(method, path, body, options) {
    return request(this.base, method, `/session/${this.id}${path}`, body, options);
  }

  delete() {
    return this.call('DELETE', '');
  }

  windowHandles() {
    return this.call('GET', '/window/handles');
  }

  switchToWindow(handle) {
    return this.call('POST', '/window', { handle });
  }

  url() {
    return this.call('GET', '/url');
  }

  title() {
    return this.call('GET', '/title');
  }

  // Runs `script` as a function body in the current page; `return` gives the answer.
  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // Like execute; the script ends by calling its last argument with the answer.
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async findElement(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT_KEY];
  }

  async findElements(css) {
    const values = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return values.map((v) => v[ELEMENT_KEY]);
  }

  elementText(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  // A PNG of the current page's viewport.
  async screenshot() {
    const base64 = await this.call('GET', '/screenshot');
    return Buffer.from(base64, 'base64');
  }
}
