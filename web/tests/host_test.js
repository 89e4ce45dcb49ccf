// The page as a static host serves it: a plain one without the isolation headers, where the page's
// own service worker isolates it; a file:// address, where it says how to serve it; and the sound
// font, which does not hold the screen or the MIDI outputs up on a slow link and is fetched once.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, test } from 'node:test';
import { firefox, launch, newPage, pageLoaded, serve, waitFor, webFolder } from './browser.js';

const closing = [];
after(async () => { for (const close of closing.reverse()) await close(); });

async function browser() {
  const opened = await launch();
  closing.push(() => opened.close().catch(() => {}));
  return opened;
}
async function server(options) {
  const served = await serve(options);
  closing.push(() => served.close());
  return served;
}

async function playMiddleC(page) {
  await page.evaluate(() => { document.getElementById('synth-on').checked = false; });
  await page.click('#start');
  await waitFor(page, 'the run', () => window.sonapad.state === 'running');
  await page.keyboard.press('KeyC');
  await waitFor(page, 'Note On and Off of C4', () => window.sonapad.sent.map((m) => m.bytes.join(' ')).join(',') ===
                '192 0,144 60 100,128 60 64');
  await page.keyboard.press('Escape');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
}

test('on a static host without the isolation headers the page isolates itself and plays', async () => {
  const host = await server({ plain: true });
  const page = await newPage(await browser());
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.equal(await page.evaluate(() => window.sonapad.state), 'idle');
  assert.match(await page.$eval('#status', (e) => e.textContent), /start with GM\.TXT/);
  await playMiddleC(page);
  // The next visit is served through the service worker from the first load.
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  assert.deepEqual(page.errors, []);
});

test('opened as a file, the page says how to serve it, and offers nothing it cannot do', async () => {
  const page = await newPage(await browser());
  await page.goto('file://' + path.resolve(webFolder, 'index.html'));
  await page.waitForSelector('#serve-command');
  const command = await page.$eval('#serve-command', (e) => e.textContent);
  assert.equal(command, `python3 -m http.server --bind 127.0.0.1 --directory '${path.resolve(webFolder)}' 8098`);
  assert.match(await page.$eval('#status', (e) => e.textContent), /Opened as a file/);
  assert.equal(await page.$eval('#start', (e) => e.disabled), true);
  // and the command does serve it
  const host = await server({ plain: true, folder: path.resolve(webFolder) });
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  await playMiddleC(page);
});

test('on a slow link the screen and the MIDI come at once; the sound font follows, shown, and is kept',
     { skip: firefox && 'Firefox offers no network throttling to its driver' }, async () => {
  const host = await server();
  const page = await newPage(await browser());
  const fontRequests = [];
  page.on('request', (request) => { if (request.url().endsWith('.sf2')) fontRequests.push(request.url()); });
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  const cdp = await page.createCDPSession();
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: 20, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8,
  });
  await page.click('#start');                    // the synthesizer on, as the page starts
  await waitFor(page, 'the run', () => window.sonapad.state === 'running');
  await page.keyboard.press('KeyC');
  await waitFor(page, 'C4 played before the sound font is in', () =>
    window.sonapad.sent.some((m) => m.bytes[0] === 0x80 && m.bytes[1] === 60) && !window.sonapad.synthesizer.loaded);
  assert.ok(await page.evaluate(() => window.sonapad.screenRows()[4] === 'Tone Name :Acoustic Grand Piano'), 'no screen');
  await waitFor(page, 'the sound font\'s progress', () =>
    /loading its sound font, [\d.]+ of 6\.0 MB/.test(document.getElementById('synth-status').textContent));
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await waitFor(page, 'the synthesizer', () => window.sonapad.synthesizer.loaded);
  assert.equal(await page.$eval('#synth-status', (e) => e.textContent), 'Synthesizer: ready.');
  await page.keyboard.press('Escape');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
  // The next visit takes the font from the browser's Cache Storage.
  await page.reload();
  await pageLoaded(page);
  await page.click('#start');
  await waitFor(page, 'the synthesizer', () => window.sonapad.synthesizer.loaded);
  assert.equal(fontRequests.length, 1, `the sound font was fetched ${fontRequests.length} times`);
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
});
