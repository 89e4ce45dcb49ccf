// Figures of the page in headless Chromium, printed, never judged: the CPU the browser's
// processes take while the program runs and no key changes (its worker sleeps), against the page
// loaded and not playing; and the time from a key event to the MIDI message, on the page's own
// clock: to the worker's posting of it (to the synthesizer and the page), to the page's sending it
// to the Web MIDI port, and to the synthesizer's thread.
'use strict';

const fs = require('fs');
const { openPage, runChecks } = require('./browser');

const idleSeconds = Number(process.env.IDLE_SECONDS || 5);
const keyPresses = Number(process.env.KEY_PRESSES || 200);
const ticksPerSecond = 100;  // Linux's USER_HZ

// The CPU time used by the browser's processes: every process below this one but the server.
function cpuTicks(rootPid) {
  const parents = new Map();
  const ticks = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (/^\d+ \(python/.test(stat)) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(pid), Number(fields[1]));
      ticks.set(Number(pid), Number(fields[11]) + Number(fields[12]));
    } catch (error) { /* gone */ }
  }
  let total = 0;
  for (const [pid, used] of ticks) {
    if (pid === rootPid) continue;
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p === rootPid) {
        total += used;
        break;
      }
      if (!parents.has(p)) break;
    }
  }
  return total;
}

async function cpuWhile(browserPid, seconds) {
  const before = cpuTicks(browserPid);
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = (Date.now() - started) / 1000;
  return (cpuTicks(browserPid) - before) / ticksPerSecond / elapsed * 100;
}

async function start(page, synth) {
  await page.evaluate((s) => {
    document.getElementById('synth-on').checked = s;
    document.getElementById('tone-file').value = 'GM.TXT';
    document.getElementById('tone-number').value = '1';
    document.getElementById('velocity').value = '100';
  }, synth);
  await page.click('#start');
  await page.waitForFunction(() => window.sonapad.sent.length > 0, null, { timeout: 30000 });
}

async function end(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.sonapad.state === 'ended');
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

const checks = {
  async 'CPU while idle'({ page, browserPid }) {
    await start(page, false);
    const playing = await cpuWhile(browserPid, idleSeconds);
    await end(page);
    await start(page, true);
    const playingWithSynth = await cpuWhile(browserPid, idleSeconds);
    await end(page);
    await page.waitForFunction(() => window.sonapad.workerReady);  // the next run's worker loaded
    await page.evaluate(() => window.sonapad.workerReady);
    const loaded = await cpuWhile(browserPid, idleSeconds);
    console.log(`idle CPU, all of Chromium's processes, over ${idleSeconds} s each:`);
    console.log(`  page loaded, not playing (after the runs): ${loaded.toFixed(1)} % of a core`);
    console.log(`  playing, no key changing, synthesizer off: ${playing.toFixed(1)} % of a core`);
    console.log(`  playing, no key changing, synthesizer on:  ${playingWithSynth.toFixed(1)} % of a core`);
  },

  async 'key event to MIDI output latency'({ page, session }) {
    await start(page, true);
    await page.evaluate(() => {
      const arrivals = new SharedArrayBuffer(4);
      window.sonapad.synthesizerArrivals = new Int32Array(arrivals);
      window.sonapad.audio.node.port.postMessage({ arrivals });
    });
    for (let i = 0; i < keyPresses; ++i) {
      const type = i % 2 === 0 ? 'keyDown' : 'keyUp';
      await session.send('Input.dispatchKeyEvent', { type, code: 'KeyZ', key: 'z', windowsVirtualKeyCode: 90 });
      await page.waitForFunction((n) => window.sonapad.latencies.length >= n, i + 1);
    }
    const figures = await page.evaluate(() => ({
      latencies: window.sonapad.latencies,
      base: window.sonapad.audio.context.baseLatency,
      output: window.sonapad.audio.context.outputLatency,
      synthesizer: window.sonapad.synthesizerLatencies,
    }));
    await end(page);
    const l = figures.latencies;
    const inBrowser = l.map((x) => x.handled - x.key);
    const toWorker = l.map((x) => x.worker - x.handled);
    const toWebMidi = l.map((x) => x.page - x.handled);
    const toSynthesizer = figures.synthesizer;
    console.log(`key event to MIDI message, ${toWorker.length} key events, median (90th percentile), ms:`);
    console.log(`  the browser: the event's time stamp to the page's handler: ${median(inBrowser).toFixed(3)} (${percentile(inBrowser, 0.9).toFixed(3)})`);
    console.log('  from the page passing the key on:');
    console.log(`  the worker posts it (to the synthesizer and the page): ${median(toWorker).toFixed(3)} (${percentile(toWorker, 0.9).toFixed(3)})`);
    console.log(`  the page sends it to the Web MIDI port:              ${median(toWebMidi).toFixed(3)} (${percentile(toWebMidi, 0.9).toFixed(3)})`);
    console.log(`  the synthesizer's thread has it (${toSynthesizer.length} seen):  ${median(toSynthesizer).toFixed(3)} (${percentile(toSynthesizer, 0.9).toFixed(3)})`);
    console.log(`  the audio context's own latency to the speaker, ms: base ${(figures.base * 1000).toFixed(1)}, output ${(figures.output * 1000).toFixed(1)}`);
  },
};

runChecks(checks, async () => {
  const opened = await openPage();
  opened.session = await opened.page.context().newCDPSession(opened.page);
  opened.browserPid = process.pid;
  return opened;
});
