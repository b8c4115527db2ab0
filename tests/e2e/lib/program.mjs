// Starts the real program under WebKitWebDriver with a throw-away profile and hands out its pages.
//
//   const profile = makeProfile('gate');
//   const app = await startProgram({ profile });
//   await app.switchToPage('index.html');
//   const text = await app.textOf('h1');
//   await app.stop(); profile.remove();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Session, request } from './webdriver.mjs';

// Paths the build hands in through the environment (see tests/e2e/CMakeLists.txt).
export const config = {
  program: process.env.THEVORN_E2E_PROGRAM,
  shippedProgram: process.env.THEVORN_SHIPPED_PROGRAM,
  driver: process.env.THEVORN_WEBDRIVER || 'WebKitWebDriver',
  outDir: process.env.THEVORN_E2E_OUT || path.join(os.tmpdir(), 'thevorn-e2e-out'),
};

export async function waitFor(what, probe, { timeoutMs = 15000, intervalMs = 100, signal } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    signal?.throwIfAborted();
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(intervalMs, undefined, { signal });
  }
}

// A home of its own for one program: every folder the program and WebKit write to lies inside,
// so runs never see each other's settings, storage or single-instance lock.
export function makeProfile(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `thevorn-e2e-${name}-`));
  const dirs = {};
  for (const dir of ['home', 'config', 'data', 'cache', 'runtime', 'tmp']) {
    dirs[dir] = path.join(root, dir);
    fs.mkdirSync(dirs[dir], { mode: 0o700 });
  }
  const env = { THEVORN_TEST: '1' };
  for (const name of ['DISPLAY', 'XAUTHORITY', 'PATH', 'LANG']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  Object.assign(env, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    TMPDIR: dirs.tmp,
  });
  return {
    root,
    dirs,
    env,
    remove() {
      fs.rmSync(root, { recursive: true, force: true });
    },
    // Files of the profile holding `text` (as UTF-8 or as WebKit's UTF-16 storage writes it).
    filesContaining(text) {
      const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
      const found = [];
      const walk = (dir) => {
        for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
          const file = path.join(dir, entry.name);
          if (entry.isDirectory()) walk(file);
          else if (entry.isFile() && needles.some((n) => fs.readFileSync(file).includes(n))) found.push(file);
        }
      };
      walk(root);
      return found;
    },
  };
}

// Every process below `pid`, deepest last; read from /proc.
export function descendants(pid) {
  const found = [];
  const walk = (parent) => {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${parent}/task`);
    } catch {
      return;
    }
    for (const task of tasks) {
      let children = '';
      try {
        children = fs.readFileSync(`/proc/${parent}/task/${task}/children`, 'utf8');
      } catch {
        continue;
      }
      for (const child of children.split(' ').filter(Boolean).map(Number)) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // A zombie has ended; only its parent's wait is missing.
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// Waits until every process in `pids` has ended; the stragglers get SIGKILL after `graceMs`.
export async function waitGone(pids, { graceMs = 5000 } = {}) {
  const deadline = Date.now() + graceMs;
  while (pids.some(alive) && Date.now() < deadline) await sleep(50);
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Gone meanwhile.
    }
  }
  while (pids.some(alive)) await sleep(20);
}

// Starts a loopback fake and resolves with { child, origin } once it printed its origin line
// (its first line, e.g. http://127.0.0.1:PORT). `children`, when given, gets the child at once,
// so a teardown ends it even when the fake never printed.
export function startFake(binary, args = [], { children } = {}) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  children?.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve({ child, origin: out.split('\n')[0].trim() });
    });
    child.once('exit', (code) => reject(new Error(`${path.basename(binary)} ended (${code})`)));
  });
}

// The program's three map sites (community map, map data, imagery) all at one loopback fake.
export function mapSitesEnv(origin) {
  return { THEVORN_COMMUNITY_MAP_URL: origin, THEVORN_MAP_DATA_URL: origin, THEVORN_IMAGERY_URL: origin };
}

// Ends the fakes a scenario started (SIGTERM) and waits until each has exited.
export async function stopFakes(children) {
  for (const child of children) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver on a free loopback port; the program it starts inherits `env` and writes its
// output to the driver's log, <outDir>/<logName>.log. The port is free when picked but another
// test running beside this one may take it before the driver binds it; a driver that ends at
// start is therefore tried again on a new port.
export async function startDriver(options) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startDriverOnce(options);
    } catch (error) {
      if (!(error instanceof DriverEndedAtStart) || attempt === 3) throw error;
    }
  }
}

class DriverEndedAtStart extends Error {}

async function startDriverOnce({ env, cwd, logName }) {
  const port = await freePort();
  fs.mkdirSync(config.outDir, { recursive: true });
  const logPath = path.join(config.outDir, `${logName}.log`);
  const log = fs.openSync(logPath, 'w');
  const child = spawn(config.driver, [`--port=${port}`], { env, cwd, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.once('error', () => {});
  const base = `http://127.0.0.1:${port}`;
  await Promise.race([
    waitFor('WebKitWebDriver to listen', async () => (await request(base, 'GET', '/status', undefined, { timeoutMs: 1000 })).ready),
    exited.then((how) => {
      throw new DriverEndedAtStart(`WebKitWebDriver ended at start (${JSON.stringify(how)})`);
    }),
  ]);
  return {
    base,
    child,
    log() {
      return fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8') : '';
    },
    // Ends the driver, then waits until the program and WebKit's helpers below it have ended.
    async stop() {
      const below = descendants(child.pid);
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const patience = new AbortController();
        const ended = await Promise.race([exited, sleep(5000, null, { signal: patience.signal }).catch(() => null)]);
        patience.abort();
        if (!ended) {
          child.kill('SIGKILL');
          await exited;
        }
      }
      // A driver that ends leaves its program running: end it and WebKit's helpers too.
      for (const pid of below.filter(alive)) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // Gone meanwhile.
        }
      }
      await waitGone(below);
    },
  };
}

// A running program and the WebDriver session that steers it.
export class Program {
  constructor(driver, session) {
    this.driver = driver;
    this.session = session;
  }

  // Makes the window whose page address matches `page` (text or RegExp) the current one.
  async switchToPage(page, { timeoutMs = 15000 } = {}) {
    const matches = (url) => (page instanceof RegExp ? page.test(url) : url.includes(page));
    return waitFor(`a window showing ${page}`, async () => {
      for (const handle of await this.session.windowHandles()) {
        await this.session.switchToWindow(handle);
        const url = await this.session.url();
        if (matches(url)) return handle;
      }
      return null;
    }, { timeoutMs });
  }

  // The text of the first element matching `css`, once there is one.
  async textOf(css, { timeoutMs = 15000 } = {}) {
    const element = await waitFor(`an element ${css}`, () => this.session.findElement(css), { timeoutMs });
    return this.session.elementText(element);
  }

  async click(css, { timeoutMs = 15000 } = {}) {
    const element = await waitFor(`an element ${css}`, () => this.session.findElement(css), { timeoutMs });
    await this.session.click(element);
  }

  execute(script, ...args) {
    return this.session.execute(script, ...args);
  }

  // Calls a core command through the current page's bridge, as the page itself would;
  // answers the core's envelope: {ok: value} or {err: text}.
  invoke(cmd, args = {}) {
    return this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       window.webkit.messageHandlers.thevorn.postMessage((window.__thevornBridgeKey ?? '') + JSON.stringify({ cmd, args }))
         .then((text) => done(JSON.parse(text)), (error) => done({ err: String(error) }));`,
      cmd,
      args,
    );
  }

  // Waits until the current page has painted its latest changes (two animation frames).
  nextFrame() {
    return this.session.executeAsync(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
    );
  }

  // Saves a PNG of the current page under the output folder; returns its path.
  async screenshot(name) {
    const png = await this.session.screenshot();
    fs.mkdirSync(config.outDir, { recursive: true });
    const file = path.join(config.outDir, `${name}.png`);
    fs.writeFileSync(file, png);
    return file;
  }

  // The program's processes (the program and WebKit's helpers) as they are now.
  processes() {
    return descendants(this.driver.child.pid);
  }

  // Ends the session and the driver and waits until every process of the program has ended,
  // so its profile can be reused or removed.
  async stop() {
    try {
      await this.session.delete();
    } catch {
      // The program may already be gone; the driver is stopped either way.
    }
    await this.driver.stop();
  }
}

function browserOptions(binary, args) {
  if (!binary) throw new Error('no program to start: THEVORN_E2E_PROGRAM is not set');
  return { 'webkitgtk:browserOptions': { binary, args } };
}

// Starts `binary` (the test build by default) with `args` under a new WebKitWebDriver session.
export async function startProgram({ profile, binary = config.program, args = ['--automation'], logName = 'program', sessionTimeoutMs = 30000 }) {
  const capabilities = browserOptions(binary, args);
  const driver = await startDriver({ env: profile.env, cwd: profile.root, logName });
  try {
    const session = await Session.create(driver.base, capabilities, { timeoutMs: sessionTimeoutMs });
    return new Program(driver, session);
  } catch (error) {
    await driver.stop();
    throw error;
  }
}

// Asks WebKitWebDriver for a session on `binary` and reports whether the program gave one:
// "session" when it did, "refused" when the program drew its main page and `graceMs` later
// still had not answered the automation request (WebKit never answers a refusal).
export async function automationOutcome({ profile, binary, args, logName, graceMs = 5000 }) {
  const capabilities = browserOptions(binary, args);
  const driver = await startDriver({ env: profile.env, cwd: profile.root, logName });
  const abort = new AbortController();
  try {
    const asked = Session.create(driver.base, capabilities, { timeoutMs: 60000, signal: abort.signal }).then(
      (session) => ({ session }),
      (error) => ({ error }),
    );
    const started = waitFor('the program to load its main page', () => driver.log().includes('window main: page loaded'), {
      timeoutMs: 20000,
      signal: abort.signal,
    })
      .then(() => sleep(graceMs, undefined, { signal: abort.signal }))
      .then(() => ({ waited: true }));
    // Whichever loses the race is cancelled below; its rejection is expected.
    started.catch(() => {});
    const first = await Promise.race([asked, started]);
    if (first.session) {
      await new Program(driver, first.session).stop();
      return 'session';
    }
    if (first.error) throw first.error;
    return 'refused';
  } finally {
    abort.abort();
    await driver.stop();
  }
}
