// The built-in synthesizer as a player hears it: its output tapped in the audio thread while keys
// are played on the page, the pitch of the note measured, the instrument heard to change with the
// program, the damper heard to hold a released note, silence after the release without it, and
// switched off, silence and its audio thread suspended.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { firefox, openPage, waitFor } from './browser.js';

let session, page;
before(async () => {
  session = await openPage({ query: '?measure' });
  page = session.page;
});
after(() => session && session.close());

async function start(tone) {
  await page.evaluate((t) => {
    document.getElementById('port').value = 'mpu';
    document.getElementById('tone-file').value = 'GM.TXT';
    document.getElementById('tone-number').value = t;
    document.getElementById('velocity').value = '100';
    document.getElementById('synth-on').checked = true;
  }, tone);
  const runs = await page.evaluate(() => window.sonapad.runs);
  await page.click('#start');
  await waitFor(page, 'the synthesizer', (before) => window.sonapad.runs > before && window.sonapad.synthesizer.loaded &&
                window.sonapad.sent.length > 0, runs, () => page.$eval('#synth-status', (e) => e.textContent));
}

async function end() {
  await page.focus('#screen');  // keys in the form's fields are the form's
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.sonapad.state === 'ended', { polling: 10 });
}

// The next frames the synthesizer renders (the left channel), as the page's tap hands them over.
function capture(frames) {
  return page.evaluate((n) => new Promise((resolve) => {
    window.sonapad.synthesizer.onMessage = (data) => {
      if (data.type !== 'captured') return;
      const samples = new Float32Array(data.captured.reduce((sum, block) => sum + block.length, 0));
      let at = 0;
      for (const block of data.captured) {
        samples.set(block, at);
        at += block.length;
      }
      resolve({ samples: Array.from(samples), sampleRate: data.sampleRate });
    };
    window.sonapad.synthesizer.node.port.postMessage({ type: 'capture', frames: n });
  }), frames);
}

const waitForMessages = (count) => page.waitForFunction((n) => window.sonapad.sent.length >= n, { polling: 10 }, count);
const lastStatusIs = (status) => page.waitForFunction((s) => window.sonapad.sent.at(-1).bytes[0] === s, { polling: 10 }, status);
const tail = (captured, frames) => ({ ...captured, samples: captured.samples.slice(-frames) });
const rms = (samples) => Math.sqrt(samples.reduce((sum, s) => sum + s * s, 0) / samples.length);

// The fundamental by autocorrelation over periods of 50..2000 Hz, refined between lags.
function pitch({ samples, sampleRate }) {
  const correlation = (lag) => {
    let sum = 0;
    for (let i = 0; i + lag < samples.length; ++i) sum += samples[i] * samples[i + lag];
    return sum;
  };
  const lags = [];
  for (let lag = Math.floor(sampleRate / 2000); lag <= Math.ceil(sampleRate / 50); ++lag) lags.push([lag, correlation(lag)]);
  const best = Math.max(...lags.map(([, c]) => c));
  // The first peak near the best: the fundamental, not a multiple of its period.
  const index = lags.findIndex(([, c], i) => i > 0 && i + 1 < lags.length && c >= 0.9 * best &&
                                            c >= lags[i - 1][1] && c >= lags[i + 1][1]);
  const [lag] = lags[index];
  const [a, b, c] = [lags[index - 1][1], lags[index][1], lags[index + 1][1]];
  const shift = (a - c) / (2 * (a - 2 * b + c));
  return sampleRate / (lag + shift);
}

// The strength of the overtones 2..8 of f, normalized: what makes a square wave sound unlike a
// flute.
function harmonics({ samples, sampleRate }, f) {
  const strengths = [];
  for (let k = 2; k <= 8; ++k) {
    let re = 0, im = 0;
    for (let i = 0; i < samples.length; ++i) {
      const phase = 2 * Math.PI * k * f * i / sampleRate;
      re += samples[i] * Math.cos(phase);
      im += samples[i] * Math.sin(phase);
    }
    strengths.push(Math.hypot(re, im));
  }
  const length = Math.hypot(...strengths);
  return strengths.map((s) => s / length);
}
const similarity = (a, b) => a.reduce((sum, x, i) => sum + x * b[i], 0);
const sampleRate = () => page.evaluate(() => window.sonapad.synthesizer.context.sampleRate);

test('A4 sounds at 440 Hz, and is silent again soon after its release', async () => {
  await start('1');
  await page.keyboard.down('KeyW');              // A4
  await waitForMessages(2);
  const held = await capture(16384);
  await page.keyboard.up('KeyW');
  await waitForMessages(3);
  const f = pitch(held);
  console.log(`# A4 measured at ${f.toFixed(1)} Hz, level ${rms(held.samples).toFixed(3)}`);
  assert.ok(Math.abs(f - 440) < 440 * 0.01, `A4 at ${f} Hz`);
  assert.ok(rms(held.samples) > 0.01, `A4 too quiet: ${rms(held.samples)}`);
  // The piano's release rings briefly; two seconds of the synthesizer's own time later nothing sounds.
  const after = tail(await capture(2 * await sampleRate() + 4096), 4096);
  assert.ok(rms(after.samples) < 0.002, `still sounding after the release: ${rms(after.samples)}`);
  await end();
});

test('a Program Change changes the instrument; the damper holds a released note; off is silent and suspended', async () => {
  await start('81');                             // Lead 1 (square)
  await page.keyboard.down('KeyW');
  await waitForMessages(2);
  const square = await capture(16384);
  await page.keyboard.up('KeyW');
  for (let i = 0; i < 7; ++i) await page.keyboard.press('PageUp');  // ROLL DOWN to 74, the flute
  await page.waitForFunction(() => window.sonapad.sent.some((m) => m.bytes[0] === 0xC0 && m.bytes[1] === 73), { polling: 10 });
  await page.keyboard.down('KeyW');
  await lastStatusIs(0x90);
  const flute = await capture(16384);
  const same = similarity(harmonics(square, 440), harmonics(flute, 440));
  console.log(`# square lead ${harmonics(square, 440).map((h) => h.toFixed(2)).join(' ')}`);
  console.log(`# flute       ${harmonics(flute, 440).map((h) => h.toFixed(2)).join(' ')}`);
  console.log(`# alike by ${same.toFixed(2)} (1 is the same sound)`);
  assert.ok(same < 0.8, `square lead and flute sound alike: ${same}`);
  // The damper, then the key let go. Firefox's driver sends no release of a letter while Shift is
  // held: there the damper is the SHIFT button, held by the mouse.
  const shiftButton = await (await page.$('#control-keys button[data-code="ShiftLeft"]')).boundingBox();
  if (firefox) {
    await page.mouse.move(shiftButton.x + shiftButton.width / 2, shiftButton.y + shiftButton.height / 2);
    await page.mouse.down();
  } else {
    await page.keyboard.down('ShiftLeft');
  }
  await lastStatusIs(0xB0);
  await page.keyboard.up('KeyW');
  await lastStatusIs(0x80);
  const sustained = tail(await capture(await sampleRate() + 8192), 8192);
  const f = pitch(sustained);
  console.log(`# held by the damper a second after the release: ${f.toFixed(1)} Hz, level ${rms(sustained.samples).toFixed(4)}`);
  assert.ok(rms(sustained.samples) > 0.002 && Math.abs(f - 440) < 440 * 0.01, `the damper held nothing: ${rms(sustained.samples)}`);
  if (firefox) await page.mouse.up();
  else await page.keyboard.up('ShiftLeft');
  // Switched off, it falls silent and its audio thread rests while the keys play on; switched on,
  // it plays the next note.
  await page.click('#synth-on');
  await waitFor(page, 'the audio thread suspended', () => window.sonapad.synthesizer.context.state === 'suspended');
  await page.focus('#screen');
  await page.keyboard.down('KeyW');
  await lastStatusIs(0x90);
  await page.keyboard.up('KeyW');
  await page.click('#synth-on');
  await waitFor(page, 'the audio thread running', () => window.sonapad.synthesizer.context.state === 'running');
  const off = tail(await capture(8192), 4096);
  assert.ok(rms(off.samples) < 1e-4, `the note played while it was off, or what rang before, sounds: ${rms(off.samples)}`);
  await page.focus('#screen');
  await page.keyboard.down('KeyW');
  await lastStatusIs(0x90);
  const on = await capture(16384);
  assert.ok(rms(on.samples) > 0.01 && Math.abs(pitch(on) - 440) < 440 * 0.01, 'switched on again, A4 does not sound');
  await page.keyboard.up('KeyW');
  await end();
});

test('the page reported no errors', () => assert.deepEqual(page.errors, []));
