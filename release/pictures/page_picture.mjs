// Photographs, for the README, in Debian's headless Chromium: the page as a user plays it
// (GM.TXT, program 1, velocity 100, C, E and G held) and the player's screen that
// player_screen.py wrote as HTML.
//
//   node page_picture.mjs OUT_FOLDER      (WEB_DIR: the built page, build/web/)
import path from 'node:path';
import { openPage } from '../../web/tests/browser.js';

const out = path.resolve(process.argv[2]);
const { page, close } = await openPage({ viewport: { width: 1100, height: 900 } });
try {
  await page.evaluate(() => { document.getElementById('synth-on').checked = false; });
  await page.click('#start');
  await page.waitForFunction(() => window.sonapad.sent.length > 0, { polling: 10 });
  for (const key of ['KeyC', 'KeyB', 'KeyM']) await page.keyboard.down(key);  // C4, E4, G4
  await page.waitForFunction(() => window.sonapad.sent.filter((m) => (m.bytes[0] & 0xF0) === 0x90).length === 3,
                             { polling: 10 });
  await page.screenshot({ path: path.join(out, 'page.png'), fullPage: true });
  for (const key of ['KeyC', 'KeyB', 'KeyM']) await page.keyboard.up(key);

  await page.goto('file://' + path.join(out, 'player.html'));
  await (await page.$('#screen')).screenshot({ path: path.join(out, 'player.png') });
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await close();
}
