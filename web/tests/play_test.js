// The page played as a user plays it: keys pressed by their codes, the key picture by mouse and by
// two fingers, the control buttons, focus lost, the MIDI bytes in the page's log, in a Web MIDI
// port and in the downloaded recording, the screen's cells and its pixels, a tone file given by the
// picker and by dropping it, a failure text, ESC and the start again, both deliverables; and no
// note left sounding on a Web MIDI port, however the run ends or the port goes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { firefox, newPage, openPage, pageLoaded, temporaryFolder, waitFor } from './browser.js';

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// Web MIDI ports of the test's own, put in before the page loads: the page finds them as the
// browser's MIDI outputs. Each keeps what it is sent, in the page (testMidiSent, by port) and in
// the tab's local storage, which keeps it even from a page that is going away. A port named
// "Unplugged" throws, as a disconnected interface does.
function fakeWebMidi() {
  const sent = {};
  const output = (id, name) => ({
    id, name, type: 'output', state: 'connected',
    send(data) {
      if (name === 'Unplugged' && window.unplugged) throw new DOMException('The port is disconnected', 'InvalidStateError');
      (sent[id] ||= []).push(hex(data));
      localStorage.setItem('test-midi', `${localStorage.getItem('test-midi') || ''}${id}:${hex(data)}\n`);
    },
  });
  const hex = (data) => Array.from(data, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  window.testMidiSent = sent;
  const outputs = new Map([['test-port', output('test-port', 'Test Synth')], ['second-port', output('second-port', 'Second Synth')],
                           ['unplugged-port', output('unplugged-port', 'Unplugged')]]);
  navigator.requestMIDIAccess = async () => ({ outputs, inputs: new Map(), onstatechange: null });
}

let session, page;
before(async () => {
  session = await openPage({
    beforeLoad: (p) => p.evaluateOnNewDocument(fakeWebMidi),
  });
  page = session.page;
});
after(() => session && session.close());

async function start(options = {}) {
  await page.mouse.up().catch(() => {});  // a test that failed may have left the button down
  await page.evaluate(() => window.sonapad.stop());
  await page.waitForFunction(() => ['idle', 'ended'].includes(window.sonapad.state), { polling: 10 });
  await page.evaluate(async (o) => {
    const port = document.getElementById('port');
    if (port.value !== o.port) {
      port.value = o.port;
      port.dispatchEvent(new Event('change'));
    }
    document.getElementById('tone-file').value = o.toneFile;
    document.getElementById('tone-number').value = o.tone;
    document.getElementById('velocity').value = o.velocity;
    document.getElementById('synth-on').checked = false;
  }, { port: 'mpu', toneFile: 'GM.TXT', tone: '1', velocity: '100', ...options });
  const runs = await page.evaluate(() => window.sonapad.runs);
  await page.click('#start');
  await waitFor(page, 'the run to start', (before) => window.sonapad.runs > before &&
                (window.sonapad.state === 'ended' || window.sonapad.sent.length > 0), runs,
                () => page.evaluate(() => `${window.sonapad.state}: ${document.getElementById('status').textContent}`));
}

// The MIDI bytes the page has sent since the run began.
const sentBytes = () => page.evaluate(() => window.sonapad.sent.map((m) => m.bytes).flat());

async function waitForSent(want) {
  await waitFor(page, `MIDI ending in "${want}"`, (w) => {
    const got = window.sonapad.sent.map((m) => m.bytes).flat()
      .map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
    return got.endsWith(w);
  }, want, async () => `"${hex(await sentBytes())}"`);
}

const cell = (row, column) => page.evaluate((r, c) => window.sonapad.cells[(r - 1) * 80 + c - 1], row, column);
async function waitForCell(row, column, text) {
  await waitFor(page, `row ${row} column ${column} to be "${text}"`,
                ([r, c, t]) => window.sonapad.cells[(r - 1) * 80 + c - 1] === t, [row, column, text],
                async () => `"${await cell(row, column)}"`);
}

async function end() {
  if (await page.evaluate(() => window.sonapad.state === 'running')) {
    await page.focus('#screen');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.sonapad.state === 'ended', { polling: 10 });
  }
}

async function chooseOutput(id) {
  if (await page.evaluate(() => document.getElementById('midi-output').options.length < 2)) {
    await page.click('#midi-access');
    await page.waitForFunction(() => document.getElementById('midi-output').options.length === 4, { polling: 10 });
  }
  await page.select('#midi-output', id);
}
const portSent = (id) => page.evaluate((i) => window.testMidiSent[i] || [], id);
const clearPorts = () => page.evaluate(() => { for (const id in window.testMidiSent) window.testMidiSent[id] = []; });

// Keys the driver's own layout lacks, with the key value a layout gives (Chromium's DevTools).
async function keyByCode(type, code, key) {
  const cdp = await page.createCDPSession();
  await cdp.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: 0 });
  await cdp.detach();
}

async function box(selector) {
  return (await page.$(selector)).boundingBox();
}
async function screenCell(row, column) {
  const b = await box('#screen');
  return { x: b.x + (column - 0.5) * b.width / 80, y: b.y + (row - 0.5) * b.height / 25 };
}

test('a key by its code plays its note, lights its square, and its release ends both', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyZ');              // A3
  await waitForSent('C0 00 90 39 64');
  await waitForCell(9, 4, '■');
  await page.keyboard.up('KeyZ');
  await waitForSent('90 39 64 80 39 40');
  await waitForCell(9, 4, '□');
  await end();
});

// The place counts, not the letter; and every one of the 32 notes is on US and ISO keyboards too,
// D#6 on Enter as on the JIS keyboard's Yen key.
const places = [
  ['KeyZ', 'w', 'A3 on an AZERTY layout', '39'],
  ['KeyY', 'z', 'E5 on a QWERTZ layout', '4C'],
  ['IntlYen', '¥', 'D#6, the JIS keyboard\'s Yen key', '57'],
  ['Enter', 'Enter', 'D#6 on any keyboard', '57'],
  ['IntlRo', '\\', 'D5, the JIS keyboard\'s _ key', '4A'],
  ['BracketRight', ']', 'D6', '56'],
];
test('the place counts, not the letter', { skip: firefox && 'WebDriver keys come by their value, not their place' }, async (t) => {
  await start();
  await waitForSent('C0 00');
  for (const [code, key, what, note] of places) {
    await t.test(`${code} (${key}) is ${what}`, async () => {
      await keyByCode('keyDown', code, key);
      await keyByCode('keyUp', code, key);
      await waitForSent(`90 ${note} 64 80 ${note} 40`);
    });
  }
  await end();
});

test('a held key repeating sends one Note On; arrows and Page Down act as the PC-98 keys', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyB');              // E4
  await page.keyboard.down('KeyB');              // repeats
  await page.keyboard.down('KeyB');
  await page.keyboard.up('KeyB');
  await waitForSent('80 40 40');
  assert.equal(hex(await sentBytes()), 'C0 00 90 40 64 80 40 40');
  await page.keyboard.press('ArrowRight');       // octave up
  await page.keyboard.press('KeyB');
  await waitForSent('90 4C 64 80 4C 40');
  await page.keyboard.press('PageDown');         // ROLL UP: the next program
  await waitForSent('C0 01');
  await waitForCell(5, 12, 'B');                 // "Bright Acoustic Piano"
  await end();
});

test('focus lost, or the tab hidden, lets go of every key held', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyC');              // C4
  await page.keyboard.down('KeyM');              // G4
  await waitForSent('90 3C 64 90 43 64');
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  await waitForSent('80 3C 40 80 43 40');
  await page.keyboard.up('KeyC');                // the releases the page no longer sees come late
  await page.keyboard.up('KeyM');
  await page.keyboard.down('KeyV');              // D4
  await waitForSent('90 3E 64');
  await page.evaluate(() => {                    // a headless tab behind another may stay visible
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.hidden;
  });
  await waitForSent('80 3E 40');
  await page.keyboard.up('KeyV');
  await end();
});

test('a key held while the focus goes into a form field ends when it is released there', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyX');              // B3
  await waitForSent('90 3B 64');
  await page.click('#velocity');                 // the field takes the focus; the window keeps it
  await page.keyboard.up('KeyX');
  await waitForSent('90 3B 64 80 3B 40');
  await page.keyboard.press('KeyQ');             // typed into the field: the form's, not a note
  assert.match(await page.$eval('#velocity', (e) => e.value), /q/);
  assert.equal(hex(await sentBytes()), 'C0 00 90 3B 64 80 3B 40');
  await page.$eval('#velocity', (e) => { e.value = '100'; });
  await end();
});

test('the key picture plays by mouse, and by two fingers at once', async () => {
  await start();
  await waitForSent('C0 00');
  const c4 = await screenCell(9, 8), e4 = await screenCell(9, 12), g4 = await screenCell(9, 16);
  const csharp4 = await screenCell(8, 9);
  await page.mouse.move(c4.x, c4.y);
  await page.mouse.down();
  await waitForSent('90 3C 64');
  await waitForCell(9, 8, '■');
  await page.mouse.move(csharp4.x, csharp4.y);   // sliding onto the next key: C4 lets go, C#4
  await page.waitForFunction(() => window.sonapad.sent.length === 4, { polling: 10 });  // sounds, in one sweep or two
  const glide = hex(await sentBytes());
  assert.ok(['C0 00 90 3C 64 90 3D 64 80 3C 40', 'C0 00 90 3C 64 80 3C 40 90 3D 64'].includes(glide), glide);
  await page.mouse.up();
  await waitForSent('80 3D 40');
  const first = await page.touchscreen.touchStart(e4.x, e4.y);
  const second = await page.touchscreen.touchStart(g4.x, g4.y);
  await waitFor(page, 'E4 and G4 on', () => {
    const on = window.sonapad.sent.filter((m) => m.bytes[0] === 0x90).map((m) => m.bytes[1]);
    return on.includes(0x40) && on.includes(0x43);
  });
  await waitForCell(9, 12, '■');
  await waitForCell(9, 16, '■');
  await first.end();
  await second.end();
  await page.waitForFunction(() => window.sonapad.sent.filter((m) => m.bytes[0] === 0x80).length >= 4, { polling: 10 });
  const offs = hex(await sentBytes()).split(' 80 ').slice(-2).map((m) => m.slice(0, 2)).sort().join(',');
  assert.equal(offs, '40,43', 'the Note Offs after the fingers left');
  await end();
});

test('the control buttons are PC-98 keys: SHIFT held holds the damper, BS by the keyboard is a tap', async () => {
  await start();
  await waitForSent('C0 00');
  const shift = await box('#control-keys button[data-code="ShiftLeft"]');
  await page.mouse.move(shift.x + shift.width / 2, shift.y + shift.height / 2);
  await page.mouse.down();
  await waitForSent('B0 40 7F');
  await page.mouse.up();
  await waitForSent('B0 40 00');
  await page.focus('#control-keys button[data-code="Backspace"]');
  await page.keyboard.press('Enter');            // on a button, Enter presses the button
  await waitForSent('B0 40 00 B0 7B 00');        // BS: All Notes Off
  await end();
});

test('a Web MIDI port chosen from the list gets the program\'s bytes, message by message', async () => {
  await chooseOutput('test-port');
  await clearPorts();
  await start({ tone: '5', velocity: '90' });
  await waitForSent('C0 04');
  await page.keyboard.press('KeyN');             // F4
  await waitForSent('90 41 5A 80 41 40');
  assert.deepEqual(await portSent('test-port'), ['C0 04', '90 41 5A', '80 41 40']);
  await end();
  await page.select('#midi-output', '');
});

// However a run ends or its port goes, every note it sounded on a port ends on that port.
test('a port changed while a note is held: the note ends on the old port; Stop silences both', async () => {
  await chooseOutput('test-port');
  await clearPorts();
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyC');
  await waitForSent('90 3C 64');
  await chooseOutput('second-port');
  await waitFor(page, 'the Note Off on the old port', () => (window.testMidiSent['test-port'] || []).includes('80 3C 40'));
  await page.keyboard.up('KeyC');
  await page.keyboard.down('KeyE');              // B4, on the new port
  await waitForSent('90 47 64');
  await page.click('#stop');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
  assert.deepEqual(await portSent('test-port'), ['C0 00', '90 3C 64', '80 3C 40', 'B0 7B 00']);
  const second = await portSent('second-port');
  assert.deepEqual(second.slice(-2), ['80 47 40', 'B0 7B 00'], `the new port heard ${second.join(', ')}`);
  await page.keyboard.up('KeyE');
  await page.select('#midi-output', '');
});

test('a port that throws is dropped with a message, and the run goes on and stops', async () => {
  await chooseOutput('unplugged-port');
  await start();
  await waitForSent('C0 00');
  await page.evaluate(() => { window.unplugged = true; });
  await page.keyboard.press('KeyV');
  await waitForSent('90 3E 64 80 3E 40');        // the recording and the log go on
  const status = await page.$eval('#status', (e) => e.textContent);
  assert.match(status, /Unplugged failed \(The port is disconnected\) and was dropped; the run goes on/);
  assert.equal(await page.$eval('#midi-output', (e) => e.value), '');
  await page.keyboard.press('KeyB');
  await waitForSent('90 40 64 80 40 40');
  await page.click('#stop');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
  assert.equal(await page.$eval('#start', (e) => e.disabled), false);
  await page.evaluate(() => { window.unplugged = false; });
  page.errors.splice(0);  // the port's refusal, as the browser reports it, is no fault of the page's
});

test('a reload while two keys are held ends both notes on the port, ten times out of ten', async () => {
  for (let i = 0; i < 10; ++i) {
    await chooseOutput('test-port');
    await start();
    await waitForSent('C0 00');
    await page.keyboard.down('KeyZ');
    await page.keyboard.down('KeyC');
    await waitForSent('90 3C 64');
    await page.evaluate(() => localStorage.removeItem('test-midi'));
    await page.reload();
    await page.keyboard.up('KeyZ');
    await page.keyboard.up('KeyC');
    await pageLoaded(page);
    const heard = (await page.evaluate(() => localStorage.getItem('test-midi') || '')).split('\n')
      .filter((line) => line.startsWith('test-port:')).map((line) => line.slice(10));
    assert.ok(heard.includes('80 39 40') && heard.includes('80 3C 40'), `reload ${i + 1}: the port heard ${heard.join(', ')}`);
  }
});

test('a tab closed while two keys are held ends both notes on the port', async () => {
  const other = await newPage(session.browser, { beforeLoad: (p) => p.evaluateOnNewDocument(fakeWebMidi) });
  await other.goto(session.server.url + 'index.html');
  await pageLoaded(other);
  await other.click('#midi-access');
  await other.waitForFunction(() => document.getElementById('midi-output').options.length === 4, { polling: 10 });
  await other.select('#midi-output', 'second-port');
  await other.evaluate(() => { document.getElementById('synth-on').checked = false; });
  await other.click('#start');
  await other.waitForFunction(() => window.sonapad.state === 'running', { polling: 10 });
  await other.keyboard.down('KeyZ');
  await other.keyboard.down('KeyC');
  await other.waitForFunction(() => window.sonapad.sent.filter((m) => m.bytes[0] === 0x90).length === 2, { polling: 10 });
  await page.evaluate(() => localStorage.removeItem('test-midi'));
  await other.close();
  const heard = (await page.evaluate(() => localStorage.getItem('test-midi') || '')).split('\n')
    .filter((line) => line.startsWith('second-port:')).map((line) => line.slice(12));
  assert.ok(heard.includes('80 39 40') && heard.includes('80 3C 40'), `the port heard ${heard.join(', ')}`);
});

test('ESC ends with status 0 and a clear screen; the recording downloads as a Standard MIDI File; Start again plays', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.press('KeyQ');             // G4
  await waitForSent('90 43 64 80 43 40');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.sonapad.state === 'ended', { polling: 10 });
  assert.equal((await page.evaluate(() => window.sonapad.ended)).status, 0);
  await waitForSent('B0 7B 00 B0 79 00');
  assert.equal(await page.evaluate(() => window.sonapad.screenRows().join('')), '', 'the screen is clear');
  assert.equal(await page.$eval('#start', (e) => e.textContent), 'Start again');
  // The file the download link gives, as the browser would save it.
  const download = await page.evaluate(async () => {
    const clicked = new Promise((resolve) => {
      HTMLAnchorElement.prototype.click = function () { resolve({ name: this.download, href: this.href }); };
    });
    document.getElementById('download').click();
    const { name, href } = await clicked;
    delete HTMLAnchorElement.prototype.click;
    return { name, bytes: Array.from(new Uint8Array(await (await fetch(href)).arrayBuffer())) };
  });
  assert.match(download.name, /^sonapad-\d{8}-\d{6}\.mid$/);
  const file = Buffer.from(download.bytes);
  assert.ok(file.subarray(0, 4).toString() === 'MThd' && file.subarray(14, 18).toString() === 'MTrk', 'not a Standard MIDI File');
  // The track's events without their delta times: the bytes of the take, in order.
  const track = [...file.subarray(22)];
  const events = [];
  for (let i = 0; i < track.length;) {
    while (track[i] & 0x80) ++i;
    ++i;
    const length = track[i] === 0xFF ? 3 + track[i + 2] : (track[i] & 0xE0) === 0xC0 ? 2 : 3;
    events.push(hex(track.slice(i, i + length)));
    i += length;
  }
  assert.equal(events.join(', '), 'FF 51 03 07 A1 20, C0 00, 90 43 64, 80 43 40, B0 7B 00, B0 79 00, FF 2F 00');
  await start();                                 // and once more
  await waitForSent('C0 00');
  assert.equal(hex(await sentBytes()), 'C0 00', 'the second run starts afresh');
  await end();
});

// The screen's pixels: the share of white in the cells of a lit square, an unlit one, an empty row.
async function screenShares() {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const share = (row, column, width) => {
      const pixels = context.getImageData((column - 1) * 8, (row - 1) * 16, width * 8, 16).data;
      let lit = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 128 && pixels[i + 1] > 128 && pixels[i + 2] > 128) ++lit;
      return lit / (pixels.length / 4);
    };
    return { title: share(1, 1, 7), unlit: share(9, 10, 2), lit: share(9, 8, 2), empty: share(2, 1, 80) };
  });
}

test('Start after Stop draws the new run\'s screen, twenty times running', async () => {
  for (let i = 0; i < 20; ++i) {
    await start();
    await waitForSent('C0 00');
    await waitForCell(9, 4, '□');
    const shares = await screenShares();
    assert.ok(shares.title > 0.1 && shares.unlit > 0.1, `run ${i + 1}: the screen is not drawn: ${JSON.stringify(shares)}`);
    await page.click('#stop');
    await page.waitForFunction(() => window.sonapad.state === 'ended', { polling: 10 });
  }
});

test('the program\'s failure text shows as the program shows it, with its status', async () => {
  await start({ toneFile: 'NOPE.TXT' });
  await page.waitForFunction(() => window.sonapad.state === 'ended', { polling: 10 });
  const rows = await page.evaluate(() => window.sonapad.screenRows());
  assert.ok(rows.includes('No such file :A:\\NOPE.TXT'), `screen: ${rows.filter(Boolean).join(' | ')}`);
  assert.equal((await page.evaluate(() => window.sonapad.ended)).status, 255);
  assert.match(await page.$eval('#status', (e) => e.textContent), /status 255/);
  assert.equal((await sentBytes()).length, 0, 'MIDI went out');
});

test('a tone file from the picker, and one dropped on the page, are read as the DOS program reads them', async () => {
  const folder = temporaryFolder();
  const file = path.join(folder, 'mytones.txt');
  fs.writeFileSync(file, ['3', 'Grand Piano', 'Bright Piano'].join('\r\n') + '\r\n');
  await (await page.$('#tone-picker')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('tone-file').value === 'MYTONES.TXT', { polling: 10 });
  await start({ toneFile: 'MYTONES.TXT', tone: '2' });
  await waitForSent('C2 01');                    // channel 3, program 2
  await waitForCell(5, 12, 'B');
  assert.equal(await page.evaluate(() => window.sonapad.screenRows()[4]), 'Tone Name :Bright Piano');
  await end();
  // Dropped: a file whose name DOS cannot take is on drive A: as USER.TXT.
  await page.evaluate(() => {
    const data = new DataTransfer();
    const bytes = [...'16\r\nOrgan '].map((c) => c.charCodeAt(0)).concat([0x82, 0xA0, 0x0D, 0x0A]);
    data.items.add(new File([Uint8Array.from(bytes)], 'my tones.txt', { type: 'text/plain' }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById('tone-file').value === 'USER.TXT', { polling: 10 });
  await start({ toneFile: 'USER.TXT' });
  await waitForSent('CF 00');                    // channel 16
  // The Shift-JIS name: its double-byte character on two columns, drawn from the left one.
  await waitForCell(5, 18, 'あ');
  assert.equal(await cell(5, 19), '', 'the right half of あ is empty');
  assert.equal(await page.evaluate(() => window.sonapad.screenRows()[4]), 'Tone Name :Organ あ');
  await end();
});

test('SONAPAD/serial plays the same bytes through the RS-232C port', async () => {
  await start({ port: 'serial' });
  await waitForSent('C0 00');
  await page.keyboard.press('KeyZ');
  await waitForSent('C0 00 90 39 64 80 39 40');
  await end();
  await start();                                 // and back to SONAPAD/mpu
  await end();
});

test('the screenshot shows a lit square as a filled one, white on black', async () => {
  await start();
  await waitForSent('C0 00');
  await page.keyboard.down('KeyC');              // C4: row 9, columns 8-9
  await waitForCell(9, 8, '■');
  // The screen as the user sees it, in its frame; the canvas's place in the frame, in CSS pixels.
  const frame = await page.$('#screen-frame');
  const png = await frame.screenshot({ encoding: 'base64' });
  const place = await page.evaluate(() => {
    const outer = document.getElementById('screen-frame').getBoundingClientRect();
    const inner = document.getElementById('screen').getBoundingClientRect();
    return { x: inner.x - outer.x, y: inner.y - outer.y, width: inner.width, frameWidth: outer.width };
  });
  await page.keyboard.up('KeyC');
  // The browser decodes its own screenshot.
  const shares = await page.evaluate(async (data, place) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const scale = image.width / place.frameWidth;  // device pixels a CSS pixel
    const cellWidth = place.width / 80 * scale, cellHeight = 2 * cellWidth;
    // The inner part of each cell: at a scale that is not whole, a pixel row is shared by two rows.
    const share = (row, column, width) => {
      const x = Math.round(place.x * scale + (column - 1) * cellWidth);
      const y = Math.round(place.y * scale + (row - 1) * cellHeight + 2);
      const w = Math.round(width * cellWidth), h = Math.round(cellHeight - 4);
      const pixels = context.getImageData(x, y, w, h).data;
      let lit = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 128 && pixels[i + 1] > 128 && pixels[i + 2] > 128) ++lit;
      return lit / (w * h);
    };
    return { lit: share(9, 8, 2), unlit: share(9, 10, 2), empty: share(2, 1, 8), size: [image.width, image.height] };
  }, png, place);
  fs.writeFileSync(process.env.SCREENSHOT || path.join(temporaryFolder(), 'screen.png'), Buffer.from(png, 'base64'));
  assert.ok(shares.lit > 0.45, `lit square: ${JSON.stringify(shares)}`);
  assert.ok(shares.unlit > 0.1 && shares.unlit < shares.lit / 2, `unlit square: ${JSON.stringify(shares)}`);
  assert.equal(shares.empty, 0, `empty row: ${JSON.stringify(shares)}`);
  await end();
});

test('the page reported no errors', () => {
  assert.deepEqual(page.errors, []);
});
