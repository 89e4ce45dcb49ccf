// The page on the screen it is on: a desktop window of 1280 x 800 and a phone of 390 x 844 (touch,
// three device pixels a CSS pixel) show the PC-98 screen, the status and the controls without
// scrolling, and on the phone every key is big enough for a finger; every control is reached by
// the keyboard, and the screen's changes are told to a screen reader.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { firefox, launch, newPage, pageLoaded, serve, temporaryFolder, waitFor } from './browser.js';

const shots = process.env.SCREENSHOT_DIR || temporaryFolder();
const sizes = {
  desktop: { width: 1280, height: 800 },
  phone: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
};

let host, browser;
after(async () => {
  if (browser) await browser.close();
  if (host) host.close();
});
async function open(viewport) {
  host ||= await serve();
  browser ||= await launch();
  const page = await newPage(browser, { viewport });
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  return page;
}

// What lies outside the window, of the page and of the elements the player needs.
function outOfView(selectors) {
  const out = [];
  if (document.documentElement.scrollHeight > innerHeight) out.push(`the page is ${document.documentElement.scrollHeight} px high`);
  if (document.documentElement.scrollWidth > innerWidth) out.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  for (const selector of selectors) {
    for (const element of document.querySelectorAll(selector)) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) {
        out.push(`${selector} at ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}x${Math.round(box.height)}`);
      }
    }
  }
  return out;
}

async function startPlaying(page) {
  await page.evaluate(() => { document.getElementById('synth-on').checked = false; });
  await page.click('#start');
  await waitFor(page, 'the screen', () => window.sonapad.state === 'running' &&
                window.sonapad.screenRows()[4].startsWith('Tone Name'));
}

test('on a desktop the screen, the status and every control fit the window', async () => {
  const page = await open(sizes.desktop);
  const needed = ['#status', '#start', '#stop', '#synth-on', '#midi-output', '#screen-frame', '#control-keys button'];
  assert.deepEqual(await page.evaluate(outOfView, needed), []);
  await startPlaying(page);
  assert.deepEqual(await page.evaluate(outOfView, needed), []);
  const width = await page.$eval('#screen', (e) => e.getBoundingClientRect().width);
  assert.ok(width >= 960, `the screen is ${width} CSS px wide`);  // 1.5 times the PC-98's dots, or more
  await page.screenshot({ path: path.join(shots, 'desktop.png') });
  await page.close();
});

test('on a phone each key takes a finger, and the keys and controls stay in reach while playing', async () => {
  const page = await open(sizes.phone);
  // Firefox's driver makes a narrow window, not a touch screen: the layout is the phone's, the
  // pointer still a mouse.
  if (!firefox) assert.doesNotMatch(await page.$eval('#status', (e) => e.textContent), /Drop/);
  await startPlaying(page);
  assert.deepEqual(await page.evaluate(outOfView, ['#status', '#stop', '#screen-frame', '#touch-keys .pc98-key', '#control-keys button']), []);
  const keys = await page.$$eval('#touch-keys .pc98-key', (all) => all.map((key) => {
    const box = key.getBoundingClientRect();
    return { note: key.textContent, width: box.width, height: box.height };
  }));
  assert.equal(keys.length, 32);
  const small = keys.filter((key) => key.width < 28 || key.height < 28);
  assert.deepEqual(small, [], 'keys narrower or lower than 28 CSS px');
  const controls = await page.$$eval('#control-keys button, #stop', (all) => all.map((b) => b.getBoundingClientRect())
    .filter((box) => box.width < 28 || box.height < 28).length);
  assert.equal(controls, 0, 'controls smaller than 28 CSS px');
  // A key tapped plays its note and lights, as its square on the screen does.
  const c4 = await (await page.$('#touch-keys .pc98-key[data-note="60"]')).boundingBox();
  const touch = firefox ? null : await page.touchscreen.touchStart(c4.x + c4.width / 2, c4.y + c4.height * 0.8);
  if (firefox) {
    await page.mouse.move(c4.x + c4.width / 2, c4.y + c4.height * 0.8);
    await page.mouse.down();
  }
  await waitFor(page, 'C4 on', () => window.sonapad.sent.some((m) => m.bytes[0] === 0x90 && m.bytes[1] === 60));
  await waitFor(page, 'C4 lit', () => document.querySelector('#touch-keys [data-note="60"]').classList.contains('lit'));
  await page.screenshot({ path: path.join(shots, 'phone-playing.png') });
  if (touch) await touch.end();
  else await page.mouse.up();
  await waitFor(page, 'C4 off', () => window.sonapad.sent.some((m) => m.bytes[0] === 0x80 && m.bytes[1] === 60));
  await page.close();
});

test('every control is reached by the keyboard, and Start by Enter plays', async () => {
  const page = await open(sizes.desktop);
  const reached = [];
  await page.focus('h1').catch(() => {});
  // Up to the last control: a Tab more would leave the page for the browser's own controls.
  while (reached.at(-1) !== 'log-box' && reached.length < 40) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.dataset.code ||
                                            document.activeElement.parentElement.id));
  }
  for (const id of ['help', 'port', 'tone-file', 'tone-picker', 'tone-number', 'velocity', 'start', 'synth-on',
                    'midi-output', 'midi-access', 'screen', 'Escape', 'ArrowUp', 'log-box']) {
    assert.ok(reached.includes(id), `${id} is not reached by Tab: ${reached.join(' ')}`);
  }
  if (!firefox) {  // WebDriver BiDi gives its driver no file chooser
    // The test takes the chooser by asking the browser first; a busy browser can open the chooser
    // before it has taken that in, and then cancels it at once, as headless it has no dialog. The
    // input says so, and Space again opens it, for the test this time.
    await page.$eval('#tone-picker', (input) => {
      window.choosersCancelled = 0;
      input.addEventListener('cancel', () => { window.choosersCancelled += 1; });
    });
    await page.focus('#tone-picker');
    const opened = page.waitForFileChooser();
    let chooser = null;
    opened.then((taken) => { chooser = taken; }, () => {});
    for (let press = 1; !chooser; press++) {
      await page.keyboard.press('Space');
      const cancelled = page.waitForFunction((count) => window.choosersCancelled >= count, { polling: 10 }, press)
        .catch(() => {});  // the chooser came, and the page closed under the wait
      await Promise.race([opened, cancelled]);
      assert.ok(chooser || press < 5, `Space opened no chooser the test could take, ${press} times`);
    }
    await chooser.cancel();
  }
  await page.evaluate(() => { document.getElementById('synth-on').checked = false; });
  await page.focus('#start');
  await page.keyboard.press('Enter');
  await waitFor(page, 'the run', () => window.sonapad.state === 'running' && window.sonapad.sent.length > 0, null,
                () => page.evaluate(() => `${window.sonapad.state}, ${document.activeElement.id}, ${document.getElementById('status').textContent}`));
  await page.keyboard.press('Escape');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
  await page.close();
});

test('the screen\'s changed rows, and the keys held, are told politely', async () => {
  const page = await open(sizes.desktop);
  assert.equal(await page.$eval('#screen-words', (e) => e.getAttribute('aria-live')), 'polite');
  await startPlaying(page);
  const told = () => page.$eval('#screen-words', (e) => e.textContent);
  await waitFor(page, 'the tone told', () => document.getElementById('screen-words').textContent.includes('Tone Name :Acoustic Grand Piano'));
  await page.keyboard.down('KeyC');
  await waitFor(page, 'C4 told as held', () => document.getElementById('screen-words').textContent === 'Keys held: C4', null, told);
  await page.keyboard.up('KeyC');
  await waitFor(page, 'no key told as held', () => document.getElementById('screen-words').textContent === 'No key held', null, told);
  await page.keyboard.press('PageDown');
  await waitFor(page, 'the new tone told', () => /PROG# +: +2\nTone Name :Bright Acoustic Piano/.test(document.getElementById('screen-words').textContent), null, told);
  await page.keyboard.press('Escape');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
  assert.ok(fs.existsSync(shots));
  await page.close();
});
