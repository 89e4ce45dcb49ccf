// Photographs, for the README, in Debian's headless Chromium: the page as a user plays it
// (GM.TXT, program 1, velocity 100, C, E and G held) and the player's screen that
// player_screen.py wrote as HTML.
//
//   node page_picture.js OUT_FOLDER      (WEB_DIR: the built page, build/web/)
'use strict';

const path = require('path');
const { openPage } = require('../../web/tests/browser');

async function main() {
  const out = path.resolve(process.argv[2]);
  const { page, close } = await openPage();
  try {
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.evaluate(() => { document.getElementById('synth-on').checked = false; });
    await page.click('#start');
    await page.waitForFunction(() => window.sonapad.sent.length > 0);
    for (const key of ['KeyC', 'KeyB', 'KeyM']) await page.keyboard.down(key);  // C4, E4, G4
    await page.waitForFunction(() => window.sonapad.sent.filter((m) => (m.bytes[0] & 0xF0) === 0x90).length === 3);
    await page.screenshot({ path: path.join(out, 'page.png'), fullPage: true });
    for (const key of ['KeyC', 'KeyB', 'KeyM']) await page.keyboard.up(key);

    await page.goto('file://' + path.join(out, 'player.html'));
    await page.locator('#screen').screenshot({ path: path.join(out, 'player.png') });
  } finally {
    await close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
