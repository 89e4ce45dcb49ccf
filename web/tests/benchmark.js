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

// The CPU time used by Chromium's threads, by the thread's name: the page's own thread
// (CrRendererMain), the program's worker (DedicatedWorker), the synthesizer's audio thread, and all.
function cpuTicks() {
  const ticks = { all: 0, page: 0, worker: 0, audio: 0 };
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let tasks;
    try {
      if (!/chrom|headless/i.test(fs.readFileSync(`/proc/${pid}/comm`, 'utf8'))) continue;
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch (error) { continue; }  // gone
    for (const task of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const used = Number(fields[11]) + Number(fields[12]);
        ticks.all += used;
        if (name.startsWith('CrRendererMain')) ticks.page += used;
        if (name.startsWith('DedicatedWorker')) ticks.worker += used;
        if (/audio/i.test(name)) ticks.audio += used;
      } catch (error) { /* gone */ }
    }
  }
  return ticks;
}

// Percent of a core over the time given, after a second for what the last action set going.
async function cpuWhile(seconds) {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const before = cpuTicks();
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = (Date.now() - started) / 1000;
  const after = cpuTicks();
  const share = {};
  for (const key of Object.keys(after)) share[key] = (after[key] - before[key]) / ticksPerSecond / elapsed * 100;
  return share;
}

const describe = (share) => `${share.all.toFixed(1)} % of a core (page ${share.page.toFixed(1)}, ` +
  `program's worker ${share.worker.toFixed(1)}, audio ${share.audio.toFixed(1)})`;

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
  async 'CPU while idle'({ page }) {
    await start(page, false);
    const playing = await cpuWhile(idleSeconds);
    await end(page);
    await start(page, true);
    const playingWithSynth = await cpuWhile(idleSeconds);
    await end(page);
    await page.evaluate(() => window.sonapad.workerReady);  // the next run's worker loaded
    await new Promise((resolve) => setTimeout(resolve, 3000));  // and the synthesizer at rest
    const loaded = await cpuWhile(idleSeconds);
    console.log(`idle CPU of Chromium, over ${idleSeconds} s each:`);
    console.log(`  playing, no key changing, synthesizer off: ${describe(playing)}`);
    console.log(`  playing, no key changing, synthesizer on:  ${describe(playingWithSynth)}`);
    console.log(`  the run ended, the page waiting:           ${describe(loaded)}`);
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
  return opened;
});
