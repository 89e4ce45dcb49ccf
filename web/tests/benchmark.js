// Figures of the page in headless Chromium, printed, never judged:
// - what a first visit loads, and how long the screen takes on a 10 Mbit/s link (the DevTools
//   protocol's network emulation): the page to its Start, Start to the screen and to the first
//   MIDI message with the synthesizer on (its sound font still coming) and off;
// - the CPU the browser's threads take in each state: loaded, playing with no key changing
//   (synthesizer off, on, switched off during the run), the run ended;
// - the time from a key event to Web MIDI's send, beside a bare page that only forwards keys to
//   Web MIDI (the floor the browser allows), with LOAD_JOBS=N stress-ng jobs loading the machine.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { launch, newPage, pageLoaded, serve, waitFor } from './browser.js';

const idleSeconds = Number(process.env.IDLE_SECONDS || 5);
const keyPresses = Number(process.env.KEY_PRESSES || 400);
const loadJobs = Number(process.env.LOAD_JOBS || 0);
const ticksPerSecond = 100;  // Linux's USER_HZ

let host, browser, stress;
after(async () => {
  if (stress) stress.kill();
  if (browser) await browser.close();
  if (host) host.close();
});

// A Web MIDI output that notes the moment of each send, on the page's clock.
function fakeWebMidi() {
  window.sendTimes = [];
  const output = { id: 'bench', name: 'Bench', type: 'output', state: 'connected',
                   send: () => window.sendTimes.push(performance.now()) };
  navigator.requestMIDIAccess = async () => ({ outputs: new Map([[output.id, output]]), inputs: new Map(), onstatechange: null });
}

async function open(query = '?measure') {
  host ||= await serve();
  browser ||= await launch();
  const page = await newPage(browser, { beforeLoad: (p) => p.evaluateOnNewDocument(fakeWebMidi) });
  await page.goto(host.url + 'index.html' + query);
  await pageLoaded(page);
  return page;
}

// The CPU time of the browser's threads, by thread: its kind by its name, the page's own thread
// (CrRendererMain), the program's worker (DedicatedWorker), the audio threads, and the others.
// Only the processes of the browser the benchmark started count: other Chromiums may be running.
function browserProcesses() {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch (error) { /* gone */ }
  }
  const root = String(browser.process().pid);
  const ours = (pid) => {
    for (let at = pid; at && at !== '0'; at = parents.get(at)) if (at === root) return true;
    return false;
  };
  return [...parents.keys()].filter(ours);
}

function cpuTicks() {
  const ticks = new Map();  // pid/tid -> {name, used}
  for (const pid of browserProcesses()) {
    let tasks;
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch (error) { continue; }  // gone
    for (const task of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks.set(`${pid}/${task}`, { name, used: Number(fields[11]) + Number(fields[12]) });
      } catch (error) { /* gone */ }
    }
  }
  return ticks;
}

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));
// Percent of a core over the time given, after a second for what the last action set going; a
// thread counts for what it used while there.
async function cpuWhile(seconds) {
  await sleep(1);
  const before = cpuTicks();
  const started = Date.now();
  await sleep(seconds);
  const elapsed = (Date.now() - started) / 1000;
  const after = cpuTicks();
  const share = { all: 0, page: 0, worker: 0, audio: 0, busiest: '' };
  let busiest = 0;
  for (const [id, { name, used }] of after) {
    const percent = (used - (before.has(id) ? before.get(id).used : 0)) / ticksPerSecond / elapsed * 100;
    share.all += percent;
    if (name.startsWith('CrRendererMain')) share.page += percent;
    if (name.startsWith('DedicatedWorker')) share.worker += percent;
    if (/audio/i.test(name)) share.audio += percent;
    if (percent > busiest) [busiest, share.busiest] = [percent, name];
  }
  return share;
}
const describe = (share) => `${share.all.toFixed(1)} % of a core (page ${share.page.toFixed(1)}, ` +
  `program's worker ${share.worker.toFixed(1)}, audio ${share.audio.toFixed(1)}; busiest thread ${share.busiest})`;

async function start(page, synth) {
  await page.evaluate((s) => { document.getElementById('synth-on').checked = s; }, synth);
  const runs = await page.evaluate(() => window.sonapad.runs);
  await page.click('#start');
  await waitFor(page, 'the first message', (before) => window.sonapad.runs > before && window.sonapad.sent.length > 0, runs);
  if (synth) await waitFor(page, 'the synthesizer', () => window.sonapad.synthesizer.loaded);
}
async function end(page) {
  await page.focus('#screen');
  await page.keyboard.press('Escape');
  await waitFor(page, 'the end', () => window.sonapad.state === 'ended');
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * q))];
const figures = (values) => `median ${quantile(values, 0.5).toFixed(3)}, p90 ${quantile(values, 0.9).toFixed(3)}, ` +
  `max ${Math.max(...values).toFixed(3)}`;

test('load and time to screen on a 10 Mbit/s link', async () => {
  host ||= await serve();
  browser ||= await launch();
  const context = await browser.createBrowserContext();  // nothing cached
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const bytes = new Map();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.loadingFinished', (event) => bytes.set(event.requestId, event.encodedDataLength));
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: 20, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8,
  });
  const opened = Date.now();
  await page.goto(host.url + 'index.html');
  await pageLoaded(page);
  const toStart = Date.now() - opened;
  const loaded = [...bytes.values()].reduce((a, b) => a + b, 0);
  const times = {};
  for (const synth of [true, false]) {  // the first Start of a visit, then the next
    await page.evaluate((s) => { document.getElementById('synth-on').checked = s; }, synth);
    const runs = await page.evaluate(() => window.sonapad.runs);
    const clicked = Date.now();
    await page.click('#start');
    await waitFor(page, 'the screen', (before) => window.sonapad.runs > before &&
                  window.sonapad.screenRows()[4].startsWith('Tone Name'), runs);
    const screen = Date.now() - clicked;
    await waitFor(page, 'the first message', () => window.sonapad.sent.length > 0);
    times[synth ? 'on' : 'off'] = { screen, midi: Date.now() - clicked };
    if (synth) {
      await waitFor(page, 'the synthesizer', () => window.sonapad.synthesizer.loaded, null, null);
      times.on.synthesizer = Date.now() - clicked;
    }
    await end(page);
  }
  const all = [...bytes.values()].reduce((a, b) => a + b, 0);
  console.log('# a first visit on a 10 Mbit/s link, 20 ms latency:');
  console.log(`#   the page to its Start: ${toStart} ms, ${(loaded / 1e6).toFixed(2)} MB`);
  console.log(`#   synthesizer off: Start to the screen ${times.off.screen} ms, to the first MIDI message ${times.off.midi} ms`);
  console.log(`#   synthesizer on:  Start to the screen ${times.on.screen} ms, to the first MIDI message ${times.on.midi} ms, ` +
              `to the synthesizer playing ${times.on.synthesizer} ms`);
  console.log(`#   everything with the sound font: ${(all / 1e6).toFixed(2)} MB`);
  await context.close();
});

test('CPU by state', async () => {
  const page = await open();
  const loaded = await cpuWhile(idleSeconds);
  await start(page, false);
  const playing = await cpuWhile(idleSeconds);
  await end(page);
  await start(page, true);
  const withSynth = await cpuWhile(idleSeconds);
  await page.click('#synth-on');  // switched off during the run
  await waitFor(page, 'the audio thread suspended', () => window.sonapad.synthesizer.context.state === 'suspended');
  const switchedOff = await cpuWhile(idleSeconds);
  await end(page);
  await waitFor(page, 'the next worker', () => window.sonapad.worker !== null);
  await page.evaluate(() => window.sonapad.workerReady);
  const ended = await cpuWhile(idleSeconds);
  console.log(`# CPU of Chromium, over ${idleSeconds} s each, no key changing:`);
  console.log(`#   loaded, not playing:                     ${describe(loaded)}`);
  console.log(`#   playing, synthesizer off:                ${describe(playing)}`);
  console.log(`#   playing, synthesizer on:                 ${describe(withSynth)}`);
  console.log(`#   playing, synthesizer switched off:       ${describe(switchedOff)}`);
  console.log(`#   the run ended, the synthesizer at rest:  ${describe(ended)}`);
  await page.close();
});

// Key events sent by the DevTools protocol, one at a time; each waits for its send.
async function pressKeys(page, count, sent) {
  const cdp = await page.createCDPSession();
  for (let i = 0; i < count; ++i) {
    const type = i % 2 === 0 ? 'keyDown' : 'keyUp';
    await cdp.send('Input.dispatchKeyEvent', { type, code: 'KeyZ', key: 'z', windowsVirtualKeyCode: 90 });
    await page.waitForFunction(sent, { polling: 1 }, i + 1);
  }
  await cdp.detach();
}

test('key event to Web MIDI, beside a bare page', async () => {
  if (loadJobs > 0) {
    stress = spawn('stress-ng', ['--cpu', String(loadJobs), '--timeout', '600'], { stdio: 'ignore' });
    await sleep(2);
  }
  // The bare page: a listener that sends each key to Web MIDI, and nothing else.
  const bare = await newPage(browser || (browser = await launch()), { beforeLoad: (p) => p.evaluateOnNewDocument(fakeWebMidi) });
  host ||= await serve();
  await bare.goto(host.url + 'LICENSE.TimGM6mb.txt');  // a page of the same origin, any will do
  await bare.evaluate(async () => {
    window.bare = [];
    const output = (await navigator.requestMIDIAccess()).outputs.get('bench');
    const listener = (event) => {
      const listened = performance.now();
      if (event.repeat) return;
      output.send([event.type === 'keydown' ? 0x90 : 0x80, 57, 100]);
      window.bare.push({ key: event.timeStamp, listened, sent: window.sendTimes.at(-1) });
    };
    addEventListener('keydown', listener);
    addEventListener('keyup', listener);
  });
  await pressKeys(bare, keyPresses, (n) => window.bare.length >= n);
  const floor = await bare.evaluate(() => window.bare);
  await bare.close();

  const page = await open();
  await page.click('#midi-access');
  await waitFor(page, 'the port', () => document.getElementById('midi-output').options.length === 2);
  await page.select('#midi-output', 'bench');
  await start(page, true);
  await page.evaluate(() => window.sonapad.countSynthesizerArrivals());
  await pressKeys(page, keyPresses, (n) => window.sonapad.latencies.length >= n);
  const measured = await page.evaluate(() => ({ latencies: window.sonapad.latencies.map((x, i) => ({ ...x, sent: window.sendTimes[i + 1] })),
                                                synthesizer: window.sonapad.synthesizerLatencies,
                                                base: window.sonapad.synthesizer.context.baseLatency,
                                                output: window.sonapad.synthesizer.context.outputLatency }));
  await end(page);
  const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const l = measured.latencies;
  console.log(`# key event to Web MIDI's send, ${l.length} key events, load average ${load}` +
              `${loadJobs ? ` (with ${loadJobs} stress-ng jobs)` : ''}, ms:`);
  console.log(`#   bare page: the event's time stamp to send ${figures(floor.map((x) => x.sent - x.key))}`);
  console.log(`#              its listener to send          ${figures(floor.map((x) => x.sent - x.listened))}`);
  console.log(`#   SONAPAD:   the event's time stamp to send ${figures(l.map((x) => x.sent - x.key))}`);
  console.log(`#              its listener to send          ${figures(l.map((x) => x.sent - x.listened))}`);
  console.log(`#              (to the worker's post, on the worker's clock: ${figures(l.map((x) => x.worker - x.listened))})`);
  console.log(`#   the synthesizer's thread has it, from the listener: ${figures(measured.synthesizer)}`);
  console.log(`#   the audio context's own latency to the speaker: base ${(measured.base * 1000).toFixed(1)}, ` +
              `output ${(measured.output * 1000).toFixed(1)}`);
});
