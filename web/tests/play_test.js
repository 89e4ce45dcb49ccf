// The page played as a user plays it, in headless Chromium: keys pressed by their codes, the key
// picture by mouse and by two fingers, focus lost, the MIDI bytes in the page's log, in a Web MIDI
// port and in the downloaded recording, the screen's cells and its pixels, a tone file given by
// the picker and by dropping it, a failure text, ESC and the start again, both deliverables.
'use strict';

const fs = require('fs');
const { openPage, runChecks, expect } = require('./browser');

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// A Web MIDI port of the test's own: the page finds it as a browser's MIDI output, and it keeps
// what the page sends.
function fakeWebMidi() {
  const sent = [];
  const output = { id: 'test-port', name: 'Test Synth', type: 'output', state: 'connected',
                   send: (data) => sent.push(Array.from(data)) };
  window.testMidiSent = sent;
  navigator.requestMIDIAccess = async () => ({ outputs: new Map([[output.id, output]]),
                                               inputs: new Map(), onstatechange: null });
}

// The worker the page loads for the next run, once it has loaded its program: a worker that is
// let go while it still loads (the port changed) ends in a load error of its own.
const workerLoaded = (page) => page.evaluate(() => window.sonapad.workerReady.then(() => true));

async function start(page, options = {}) {
  // A check that failed may have left its run going, and the mouse button down.
  await page.mouse.up().catch(() => {});
  await page.evaluate(() => window.sonapad.stop());
  await workerLoaded(page);
  await page.evaluate((o) => {
    document.getElementById('port').value = o.port || 'mpu';
    document.getElementById('tone-file').value = o.toneFile === undefined ? 'GM.TXT' : o.toneFile;
    document.getElementById('tone-number').value = o.tone || '1';
    document.getElementById('velocity').value = o.velocity || '100';
    document.getElementById('synth-on').checked = false;
  }, options);
  if (options.port) await page.dispatchEvent('#port', 'change');
  await page.click('#start');
  await page.waitForFunction(() => window.sonapad.state === 'ended' || window.sonapad.sent.length > 0);
}

// The MIDI bytes the page has sent since the run began.
const sentBytes = (page) => page.evaluate(() => window.sonapad.sent.map((m) => m.bytes).flat());

async function waitForSent(page, want) {
  try {
    await page.waitForFunction((w) => {
      const got = window.sonapad.sent.map((m) => m.bytes).flat()
        .map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
      return got.endsWith(w);
    }, want, { timeout: 10000 });
  } catch (error) {
    throw new Error(`waited for MIDI ending in "${want}", got "${hex(await sentBytes(page))}"`);
  }
}

const cell = (page, row, column) => page.evaluate(([r, c]) => window.sonapad.cells[(r - 1) * 80 + c - 1], [row, column]);
async function waitForCell(page, row, column, text) {
  await page.waitForFunction(([r, c, t]) => window.sonapad.cells[(r - 1) * 80 + c - 1] === t, [row, column, text],
                             { timeout: 10000 })
    .catch(async () => { throw new Error(`row ${row} column ${column}: want "${text}", got "${await cell(page, row, column)}"`); });
}

async function end(page) {
  if (await page.evaluate(() => window.sonapad.state === 'running')) {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.sonapad.state === 'ended');
  }
}

// CDP: keys the test driver's own layout lacks, and touch.
async function keyByCode(session, type, code, key) {
  await session.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: 0 });
}

const checks = {
  async 'a key by its code plays its note, lights its square, and its release ends both'({ page }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await page.keyboard.down('KeyZ');              // A3
    await waitForSent(page, 'C0 00 90 39 64');
    await waitForCell(page, 9, 4, '■');
    await page.keyboard.up('KeyZ');
    await waitForSent(page, '90 39 64 80 39 40');
    await waitForCell(page, 9, 4, '□');
    await end(page);
  },

  async 'the place counts, not the letter: KeyZ is A3 on an AZERTY layout too, and the keys a PC lacks'({ page, session }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await keyByCode(session, 'keyDown', 'KeyZ', 'w');
    await keyByCode(session, 'keyUp', 'KeyZ', 'w');
    await waitForSent(page, '90 39 64 80 39 40');
    await keyByCode(session, 'keyDown', 'IntlYen', '¥');   // the JIS keyboard's YEN key: D#6
    await keyByCode(session, 'keyUp', 'IntlYen', '¥');
    await waitForSent(page, '90 57 64 80 57 40');
    await keyByCode(session, 'keyDown', 'IntlRo', '\\');   // the _ key: D5
    await keyByCode(session, 'keyUp', 'IntlRo', '\\');
    await waitForSent(page, '90 4A 64 80 4A 40');
    await end(page);
  },

  async 'a held key repeating sends one Note On; arrows and Page Down act as the PC-98 keys'({ page }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await page.keyboard.down('KeyB');              // E4
    await page.keyboard.down('KeyB');              // a repeat
    await page.keyboard.down('KeyB');
    await page.keyboard.up('KeyB');
    await waitForSent(page, '80 40 40');
    const bytes = hex(await sentBytes(page));
    expect(bytes === 'C0 00 90 40 64 80 40 40', `repeats: ${bytes}`);
    await page.keyboard.press('ArrowRight');       // octave up
    await page.keyboard.press('KeyB');
    await waitForSent(page, '90 4C 64 80 4C 40');
    await page.keyboard.press('PageDown');         // ROLL UP: the next program
    await waitForSent(page, 'C0 01');
    await waitForCell(page, 5, 12, 'B');           // "Bright Acoustic Piano"
    await end(page);
  },

  async 'focus lost, or the tab hidden, lets go of every key held'({ page, context }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await page.keyboard.down('KeyC');              // C4
    await page.keyboard.down('KeyM');              // G4
    await waitForSent(page, '90 3C 64 90 43 64');
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
    await waitForSent(page, '80 3C 40 80 43 40');
    await page.keyboard.up('KeyC');                // the releases the page no longer sees come late
    await page.keyboard.up('KeyM');
    await page.keyboard.down('KeyV');              // D4
    await waitForSent(page, '90 3E 64');
    const other = await context.newPage();         // another tab in front: this one is hidden
    await other.bringToFront();
    // Headless Chromium may keep a tab behind another one visible; then the page is told so.
    if (!(await page.evaluate(() => document.hidden))) {
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { value: true, configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.hidden;
      });
    }
    await waitForSent(page, '80 3E 40');
    await other.close();
    await page.bringToFront();
    await page.keyboard.up('KeyV');
    await end(page);
  },

  async 'the key picture plays by mouse, and by two fingers at once'({ page, session }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    const box = await page.locator('#screen').boundingBox();
    const at = (row, column) => ({ x: box.x + (column - 0.5) * box.width / 80, y: box.y + (row - 0.5) * box.height / 25 });
    const c4 = at(9, 8), e4 = at(9, 12), g4 = at(9, 16), csharp4 = at(8, 9);
    await page.mouse.move(c4.x, c4.y);
    await page.mouse.down();
    await waitForSent(page, '90 3C 64');
    await waitForCell(page, 9, 8, '■');
    await page.mouse.move(csharp4.x, csharp4.y);   // sliding onto the next key: C4 lets go, C#4
    await page.waitForFunction(() => window.sonapad.sent.length === 4);  // sounds, in one sweep or two
    const glide = hex(await sentBytes(page));
    expect(['C0 00 90 3C 64 90 3D 64 80 3C 40', 'C0 00 90 3C 64 80 3C 40 90 3D 64'].includes(glide), glide);
    await page.mouse.up();
    await waitForSent(page, '80 3D 40');
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: e4.x, y: e4.y, id: 1 }] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart',
      touchPoints: [{ x: e4.x, y: e4.y, id: 1 }, { x: g4.x, y: g4.y, id: 2 }] });
    await waitForSent(page, '90 40 64 90 43 64');
    await waitForCell(page, 9, 12, '■');
    await waitForCell(page, 9, 16, '■');
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await page.waitForFunction(() => window.sonapad.sent.filter((m) => m.bytes[0] === 0x80).length >= 4);
    const offs = hex(await sentBytes(page)).split(' 80 ').slice(-2).map((m) => m.slice(0, 2)).sort().join(',');
    expect(offs === '40,43', `note offs after the fingers left: ${offs}`);
    await end(page);
  },

  async 'the control buttons are PC-98 keys too: SHIFT holds the damper'({ page }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    const shift = page.locator('#control-keys button[data-code="ShiftLeft"]');
    const box = await shift.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await waitForSent(page, 'B0 40 7F');
    await page.mouse.up();
    await waitForSent(page, 'B0 40 00');
    await end(page);
  },

  async 'a Web MIDI port chosen from the list gets the program\'s bytes, message by message'({ page }) {
    await page.click('#midi-access');
    await page.waitForFunction(() => document.getElementById('midi-output').options.length === 2);
    await page.selectOption('#midi-output', 'test-port');
    await start(page, { tone: '5', velocity: '90' });
    await waitForSent(page, 'C0 04');
    await page.keyboard.press('KeyN');             // F4
    await waitForSent(page, '90 41 5A 80 41 40');
    const got = await page.evaluate(() => window.testMidiSent.map((m) => m.map((b) => b.toString(16)).join(' ')));
    expect(JSON.stringify(got) === JSON.stringify(['c0 4', '90 41 5a', '80 41 40']), `Web MIDI got ${JSON.stringify(got)}`);
    await end(page);
    await page.selectOption('#midi-output', '');
  },

  async 'ESC ends with status 0 and a clear screen; the recording downloads as a Standard MIDI File; Start again plays'({ page }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await page.keyboard.press('KeyQ');             // G4
    await waitForSent(page, '90 43 64 80 43 40');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.sonapad.state === 'ended');
    const ended = await page.evaluate(() => window.sonapad.ended);
    expect(ended.status === 0, `status ${JSON.stringify(ended)}`);
    await waitForSent(page, 'B0 7B 00 B0 79 00');
    const rows = await page.evaluate(() => window.sonapad.screenRows().join(''));
    expect(rows === '', `the screen is not clear: ${rows}`);
    expect((await page.textContent('#start')) === 'Start again', 'no Start again');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    expect(/^sonapad-\d{8}-\d{6}\.mid$/.test(download.suggestedFilename()), download.suggestedFilename());
    const file = fs.readFileSync(await download.path());
    expect(file.subarray(0, 4).toString() === 'MThd' && file.subarray(14, 18).toString() === 'MTrk', 'not a Standard MIDI File');
    // The track's events without their delta times: the bytes of the take, in order.
    const track = [...file.subarray(22)];
    const events = [];
    for (let i = 0; i < track.length;) {
      while (track[i] & 0x80) ++i;
      ++i;
      if (track[i] === 0xFF) {
        events.push(hex(track.slice(i, i + 3 + track[i + 2])));
        i += 3 + track[i + 2];
      } else {
        const length = (track[i] & 0xE0) === 0xC0 ? 2 : 3;
        events.push(hex(track.slice(i, i + length)));
        i += length;
      }
    }
    expect(events.join(', ') === 'FF 51 03 07 A1 20, C0 00, 90 43 64, 80 43 40, B0 7B 00, B0 79 00, FF 2F 00',
           `recording: ${events.join(', ')}`);
    await start(page);                             // and once more
    await waitForSent(page, 'C0 00');
    expect(hex(await sentBytes(page)) === 'C0 00', 'the second run does not start afresh');
    await end(page);
  },

  async 'the program\'s failure text shows as the program shows it, with its status'({ page }) {
    await start(page, { toneFile: 'NOPE.TXT' });
    await page.waitForFunction(() => window.sonapad.state === 'ended');
    const rows = await page.evaluate(() => window.sonapad.screenRows());
    const ended = await page.evaluate(() => window.sonapad.ended);
    expect(rows.some((row) => row === 'No such file :A:\\NOPE.TXT'), `screen: ${rows.filter(Boolean).join(' | ')}`);
    expect(ended.status === 255, `status ${ended.status}`);
    expect(/status 255/.test(await page.textContent('#status')), 'the status line does not say 255');
    expect((await sentBytes(page)).length === 0, 'MIDI went out');
  },

  async 'a tone file from the picker, and one dropped on the page, are read as the DOS program reads them'({ page }) {
    const names = ['3', 'Grand Piano', 'Bright Piano'].join('\r\n') + '\r\n';
    await page.setInputFiles('#tone-picker', { name: 'mytones.txt', mimeType: 'text/plain', buffer: Buffer.from(names) });
    await page.waitForFunction(() => document.getElementById('tone-file').value === 'MYTONES.TXT');
    await start(page, { toneFile: 'MYTONES.TXT', tone: '2' });
    await waitForSent(page, 'C2 01');               // channel 3, program 2
    await waitForCell(page, 5, 12, 'B');
    const row5 = await page.evaluate(() => window.sonapad.screenRows()[4]);
    expect(row5 === 'Tone Name :Bright Piano', row5);
    await end(page);
    // Dropped: a file whose name DOS cannot take is on drive A: as USER.TXT.
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      const bytes = [...'16\r\nOrgan '].map((c) => c.charCodeAt(0)).concat([0x82, 0xA0, 0x0D, 0x0A]);
      data.items.add(new File([Uint8Array.from(bytes)], 'my tones.txt', { type: 'text/plain' }));
      return data;
    });
    await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => document.getElementById('tone-file').value === 'USER.TXT');
    await start(page, { toneFile: 'USER.TXT' });
    await waitForSent(page, 'CF 00');              // channel 16
    // The Shift-JIS name: its double-byte character on two columns, drawn from the left one.
    await waitForCell(page, 5, 18, 'あ');
    expect((await cell(page, 5, 19)) === '', 'the right half of あ is not empty');
    const japanese = await page.evaluate(() => window.sonapad.screenRows()[4]);
    expect(japanese === 'Tone Name :Organ あ', japanese);
    await end(page);
  },

  async 'SONAPAD/serial plays the same bytes through the RS-232C port'({ page }) {
    await start(page, { port: 'serial' });
    await waitForSent(page, 'C0 00');
    await page.keyboard.press('KeyZ');
    await waitForSent(page, 'C0 00 90 39 64 80 39 40');
    await end(page);
    await workerLoaded(page);
    await page.evaluate(() => { document.getElementById('port').value = 'mpu'; });
    await page.dispatchEvent('#port', 'change');
  },

  async 'the screenshot shows a lit square as a filled one, white on black'({ page }) {
    await start(page);
    await waitForSent(page, 'C0 00');
    await page.keyboard.down('KeyC');              // C4: row 9, columns 8-9
    await waitForCell(page, 9, 8, '■');
    const png = await page.locator('#screen').screenshot();
    await page.keyboard.up('KeyC');
    // The browser decodes its own screenshot; the share of white pixels in the cells of a lit and
    // of an unlit square (D4, columns 10-11), and of an empty cell.
    const shares = await page.evaluate(async (data) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + data;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const share = (row, column, width) => {
        const x = Math.round((column - 1) * image.width / 80), y = Math.round((row - 1) * image.height / 25);
        const w = Math.round(width * image.width / 80), h = Math.round(image.height / 25);
        const pixels = context.getImageData(x, y, w, h).data;
        let lit = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 128 && pixels[i + 1] > 128 && pixels[i + 2] > 128) ++lit;
        return lit / (w * h);
      };
      return { lit: share(9, 8, 2), unlit: share(9, 10, 2), empty: share(2, 1, 8), size: [image.width, image.height] };
    }, png.toString('base64'));
    fs.writeFileSync(process.env.SCREENSHOT || '/tmp/sonapad-web-screen.png', png);
    expect(shares.lit > 0.45, `lit square: ${JSON.stringify(shares)}`);
    expect(shares.unlit > 0.1 && shares.unlit < shares.lit / 2, `unlit square: ${JSON.stringify(shares)}`);
    expect(shares.empty === 0, `empty row: ${JSON.stringify(shares)}`);
    await end(page);
  },
};

runChecks(checks, async () => {
  const opened = await openPage({ beforeLoad: (page) => page.addInitScript(fakeWebMidi) });
  opened.context = opened.page.context();
  opened.session = await opened.context.newCDPSession(opened.page);
  return opened;
});
