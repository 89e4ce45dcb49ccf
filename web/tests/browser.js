// What the page's tests share: the served build/web/ and Debian's Chromium, headless, driven by
// playwright-core. A test whose tools are missing is skipped (status 77), but fails under CI.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const webFolder = process.env.WEB_DIR || path.join(__dirname, '..', '..', 'build', 'web');
const chromiumPath = process.env.SONAPAD_CHROMIUM || '/usr/bin/chromium';

function skip(reason) {
  if (process.env.CI) {
    console.error(`FAIL: ${reason} (a skip is a failure under CI)`);
    process.exit(1);
  }
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}

function requirePlaywright() {
  try {
    return require(path.join(__dirname, '..', 'node_modules', 'playwright-core'));
  } catch (error) {
    skip('playwright-core is not installed (setup/setup.sh --tests runs npm ci in web/)');
  }
}

// Serves build/web/ with web/serve.py on a free port; resolves with its address.
function serve() {
  if (!fs.existsSync(path.join(webFolder, 'sonapad-mpu.wasm'))) skip(`${webFolder} holds no build`);
  const server = spawn('python3', [path.join(__dirname, '..', 'serve.py'), webFolder, '--port', '0', '--quiet'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/[^\s]+/.exec(out);
      if (found) resolve({ url: found[0], close: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error(`serve.py ended with ${code}`)));
  });
}

// A browser and the page, loaded and ready; options.query is added to the page's address.
async function openPage(options = {}) {
  if (!fs.existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath} (Debian: chromium)`);
  const { chromium } = requirePlaywright();
  const server = await serve();
  const args = ['--autoplay-policy=no-user-gesture-required', ...(options.args || [])];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromiumPath, args, headless: true });
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 1300 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(server.url + 'index.html' + (options.query || ''));
  await page.evaluate(() => window.sonapad.loaded);
  return {
    browser, page, errors,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// Runs the checks of a test file: each a named async function; prints ok or the failure.
async function runChecks(checks, setUp) {
  let failed = 0;
  const session = await setUp();
  try {
    for (const [name, check] of Object.entries(checks)) {
      try {
        await check(session);
        console.log(`ok   ${name}`);
      } catch (error) {
        ++failed;
        console.log(`FAIL ${name}\n     ${String(error.stack || error).split('\n').join('\n     ')}`);
      }
    }
    if (session.errors && session.errors.length) {
      ++failed;
      console.log(`FAIL the page reported errors:\n     ${session.errors.join('\n     ')}`);
    }
  } finally {
    await session.close();
  }
  process.exit(failed ? 1 : 0);
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

module.exports = { openPage, runChecks, expect, skip, webFolder };
