// The built-in synthesizer as a player hears it: its output tapped in the audio thread while keys
// are played on the page, the pitch of the note measured, the instrument heard to change with the
// program, the damper heard to hold a released note, and silence after the release without it.
'use strict';

const { openPage, runChecks, expect } = require('./browser');

async function start(page, tone) {
  await page.evaluate((t) => {
    document.getElementById('port').value = 'mpu';
    document.getElementById('tone-file').value = 'GM.TXT';
    document.getElementById('tone-number').value = t;
    document.getElementById('velocity').value = '100';
    document.getElementById('synth-on').checked = true;
  }, tone);
  await page.click('#start');
  await page.waitForFunction(() => window.sonapad.sent.length > 0, null, { timeout: 30000 });
}

async function end(page) {
  await page.locator('#screen').focus();  // keys in the form's fields are the form's
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.sonapad.state === 'ended');
}

// The next frames the synthesizer renders (the left channel), as the page's tap hands them over.
function capture(page, frames) {
  return page.evaluate((n) => new Promise((resolve) => {
    window.sonapad.onSynthesizer = (data) => {
      if (!data.captured) return;
      const samples = new Float32Array(data.captured.reduce((sum, block) => sum + block.length, 0));
      let at = 0;
      for (const block of data.captured) {
        samples.set(block, at);
        at += block.length;
      }
      resolve({ samples: Array.from(samples), sampleRate: data.sampleRate });
    };
    window.sonapad.audio.node.port.postMessage({ capture: n });
  }), frames);
}

async function waitForMessages(page, count) {
  await page.waitForFunction((n) => window.sonapad.sent.length >= n, count);
}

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

const checks = {
  async 'A4 sounds at 440 Hz, and is silent again soon after its release'({ page }) {
    await start(page, '1');
    await page.keyboard.down('KeyW');              // A4
    await waitForMessages(page, 2);
    const held = await capture(page, 16384);
    await page.keyboard.up('KeyW');
    await waitForMessages(page, 3);
    const f = pitch(held);
    console.log(`     A4 measured at ${f.toFixed(1)} Hz, level ${rms(held.samples).toFixed(3)}`);
    expect(Math.abs(f - 440) < 440 * 0.01, `A4 at ${f} Hz`);
    expect(rms(held.samples) > 0.01, `A4 too quiet: ${rms(held.samples)}`);
    // The piano's release rings briefly; two seconds of the synthesizer's own time later
    // nothing sounds.
    const rate = await page.evaluate(() => window.sonapad.audio.context.sampleRate);
    const after = tail(await capture(page, 2 * rate + 4096), 4096);
    expect(rms(after.samples) < 0.002, `still sounding after the release: ${rms(after.samples)}`);
    await end(page);
  },

  async 'a Program Change changes the instrument; the damper holds a released note'({ page }) {
    await start(page, '81');                       // Lead 1 (square)
    await page.keyboard.down('KeyW');
    await waitForMessages(page, 2);
    const square = await capture(page, 16384);
    await page.keyboard.up('KeyW');
    for (let i = 0; i < 7; ++i) await page.keyboard.press('PageUp');  // ROLL DOWN to 74, the flute
    await page.waitForFunction(() => window.sonapad.sent.some((m) => m.bytes[0] === 0xC0 && m.bytes[1] === 73));
    await page.keyboard.down('KeyW');
    await page.waitForFunction(() => window.sonapad.sent.at(-1).bytes[0] === 0x90);
    const flute = await capture(page, 16384);
    const same = similarity(harmonics(square, 440), harmonics(flute, 440));
    console.log(`     square lead ${harmonics(square, 440).map((h) => h.toFixed(2)).join(' ')}`);
    console.log(`     flute       ${harmonics(flute, 440).map((h) => h.toFixed(2)).join(' ')}`);
    console.log(`     alike by ${same.toFixed(2)} (1 is the same sound)`);
    expect(same < 0.8, `square lead and flute sound alike: ${same}`);
    await page.keyboard.down('ShiftLeft');         // the damper, then the key let go
    await page.keyboard.up('KeyW');
    await page.waitForFunction(() => window.sonapad.sent.at(-1).bytes[0] === 0x80);
    const rate = await page.evaluate(() => window.sonapad.audio.context.sampleRate);
    const sustained = tail(await capture(page, rate + 8192), 8192);
    const f = pitch(sustained);
    console.log(`     held by the damper a second after the release: ${f.toFixed(1)} Hz, level ${rms(sustained.samples).toFixed(4)}`);
    expect(rms(sustained.samples) > 0.002 && Math.abs(f - 440) < 440 * 0.01, `the damper held nothing: ${rms(sustained.samples)}`);
    await page.keyboard.up('ShiftLeft');
    // Switched off, it falls silent and stays so while the keys play on.
    await page.uncheck('#synth-on');
    await page.locator('#screen').focus();
    await page.keyboard.down('KeyW');
    await page.waitForFunction(() => window.sonapad.sent.at(-1).bytes[0] === 0x90);
    const off = tail(await capture(page, 8192), 4096);
    expect(rms(off.samples) === 0, `switched off, it still sounds: ${rms(off.samples)}`);
    await page.keyboard.up('KeyW');
    await page.check('#synth-on');
    await end(page);
  },
};

runChecks(checks, () => openPage());
