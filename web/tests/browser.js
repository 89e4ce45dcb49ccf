// What the page's tests share: build/web/ served on a free port, and a real browser driven by
// puppeteer-core: Debian's Chromium (over the DevTools protocol) or Debian's Firefox ESR (over
// WebDriver BiDi), headless; SONAPAD_BROWSER=firefox takes Firefox. A test whose tools are missing
// is skipped (status 77), but fails under CI.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const webFolder = process.env.WEB_DIR || path.join(here, '..', '..', 'build', 'web');
export const browserName = process.env.SONAPAD_BROWSER || 'chromium';
export const firefox = browserName === 'firefox';
const browserPath = firefox ? process.env.SONAPAD_FIREFOX || '/usr/bin/firefox-esr'
                            : process.env.SONAPAD_CHROMIUM || '/usr/bin/chromium';

export function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason} (a skip is a failure under CI)`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}

async function puppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (error) {
    return skip('puppeteer-core is not installed (setup/setup.sh --tests runs npm ci in web/)');
  }
}

// Serves a folder on a free port: with web/serve.py, which sends the isolation headers, or, with
// plain set, with Python's own http.server, as a static host without them does.
export function serve({ plain = false, folder = webFolder } = {}) {
  if (!fs.existsSync(path.join(webFolder, 'sonapad-mpu.wasm'))) skip(`${webFolder} holds no build`);
  const command = plain ? ['-m', 'http.server', '--bind', '127.0.0.1', '--directory', folder, '0']
                        : [path.join(here, '..', 'serve.py'), folder, '--port', '0', '--quiet'];
  const server = spawn('/usr/bin/python3', ['-u', ...command], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/[^\s]+?:(\d+)\//.exec(out) || /port (\d+)/.exec(out);
      if (found) resolve({ url: `http://127.0.0.1:${found[1]}/`, close: () => server.kill() });
    });
    server.stderr.on('data', (chunk) => { if (!plain) process.stderr.write(chunk); });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

// Headless Firefox plays sound only through a sound server: a PulseAudio of the tests' own, its
// output a null sink, started on first use and ended with the test.
let soundServer = null;
async function pulseAudio() {
  if (soundServer) return soundServer;
  const pulseaudio = '/usr/bin/pulseaudio';
  if (!fs.existsSync(pulseaudio)) skip(`no PulseAudio at ${pulseaudio} (Debian: pulseaudio)`);
  const folder = temporaryFolder();
  const run = path.join(folder, 'run');
  fs.mkdirSync(run, { mode: 0o700 });
  const socket = path.join(run, 'pulse.sock');
  const server = spawn(pulseaudio, ['--daemonize=no', '-n', '--exit-idle-time=-1', '--disallow-exit',
                                    '--load=module-null-sink sink_name=sonapad',
                                    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
                       { env: { ...process.env, HOME: folder, XDG_RUNTIME_DIR: run }, stdio: 'ignore' });
  server.unref();  // the tests' end ends it, and it does not hold them up
  process.on('exit', () => server.kill());
  let ended = null;
  server.on('exit', (code) => { ended = code; });
  // Ready once its socket takes a connection.
  for (;;) {
    if (ended !== null) throw new Error(`PulseAudio ended with ${ended}`);
    const connected = await new Promise((resolve) => {
      const connection = net.connect(socket, () => { connection.end(); resolve(true); });
      connection.on('error', () => resolve(false));
    });
    if (connected) break;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  soundServer = `unix:${socket}`;
  return soundServer;
}

// A browser of its own, with a profile of its own.
export async function launch({ args = [] } = {}) {
  if (!fs.existsSync(browserPath)) skip(`no ${browserName} at ${browserPath}`);
  const driver = await puppeteer();
  if (firefox) {
    return driver.launch({
      browser: 'firefox', executablePath: browserPath, headless: true, protocol: 'webDriverBiDi',
      env: { ...process.env, PULSE_SERVER: await pulseAudio() },
      extraPrefsFirefox: {
        'media.autoplay.default': 0,               // sound without a click first
        'media.autoplay.blocking_policy': 0,
        'dom.serviceWorkers.testing.enabled': true,  // service workers on http://127.0.0.1
      },
    });
  }
  const chromiumArgs = ['--autoplay-policy=no-user-gesture-required', ...args];
  if (process.getuid && process.getuid() === 0) chromiumArgs.push('--no-sandbox');
  return driver.launch({ browser: 'chrome', executablePath: browserPath, headless: true, args: chromiumArgs });
}

// A browser and the page, loaded and ready. options: query (added to the address), beforeLoad
// (page) => ..., viewport, plain (a host without the isolation headers).
export async function openPage(options = {}) {
  const server = await serve({ plain: options.plain });
  const browser = await launch(options);
  const page = await newPage(browser, options);
  await page.goto(server.url + 'index.html' + (options.query || ''));
  await pageLoaded(page);
  return {
    browser, page, server, errors: page.errors,
    async close() {
      await browser.close().catch(() => {});
      server.close();
    },
  };
}

// The page has loaded its program, or said why it cannot (it may load twice to be isolated).
export async function pageLoaded(page) {
  await page.waitForFunction(() => window.sonapad !== undefined && ['idle', 'unable'].includes(window.sonapad.state),
                             { timeout: 60000, polling: 10 });
}

export async function newPage(browser, options = {}) {
  const page = await browser.newPage();
  await page.setViewport(options.viewport || { width: 1280, height: 800 });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  // FluidSynth's WebAssembly build prints its missing file functions as errors: no fault of the page's.
  page.on('console', (message) => {
    if (message.type() === 'error' && !/^fluidsynth: error: function \w+ is a stub/.test(message.text())) {
      page.errors.push(message.text());
    }
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  return page;
}

// A folder that is gone when the test process ends.
export function temporaryFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sonapad-web-'));
  process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Waits for a condition in the page; on a timeout, says what was waited for and what there was.
export async function waitFor(page, what, condition, arg, describe) {
  try {
    await page.waitForFunction(condition, { timeout: 20000, polling: 10 }, arg);
  } catch (error) {
    const got = describe ? await describe().catch(() => '?') : '';
    throw new Error(`waited for ${what}${got ? `, got ${got}` : ''}`);
  }
}
