// The page: the PC-98's keyboard, screen, synthesizer and MIDI port for the program that runs in
// the worker. One run a worker: the machine runs its program once, so each start takes a fresh one.
import { isolate } from './isolation.js';
import { SoundingNotes, hex } from './midi.js';
import { Screen, isBlack, noteName } from './screen.js';
import { SharedRing, unpackMessage } from './shared_ring.js';
import { standardMidiFile } from './standard_midi_file.js';
import { Synthesizer } from './synthesizer.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const scenarioMode = query.has('scenario');
const measuring = query.has('measure');  // the benchmark's and the sound test's taps

const keyRingLength = 1024;
const midiRingLength = 16384;
const keyboardHost = 0, pointerHost = 0x10000, buttonHost = 0x20000, touchKeyHost = 0x30000;

// What the page holds, and what the tests read (window.sonapad).
const page = {
  state: 'loading',      // loading, unable, idle, starting, running, ended
  runs: 0,               // runs begun
  worker: null,          // the worker of the run, or the one loaded for the next
  workerPort: null,      // the deliverable that worker holds
  workerUsed: false,
  workerReady: null,     // resolves with its tables once loaded
  keyCodes: new Map(),   // KeyboardEvent.code -> PC-98 scan code
  noteKeys: new Map(),   // note of the key picture -> the scan code that plays it
  keys: null,            // the key ring shared with the worker
  midiIn: null,          // the worker's MIDI messages
  held: new Map(),       // host key -> scan code, what the page holds down
  line: [],              // every byte of the MIDI line of the run, in order
  sent: [],              // messages sent: {at, bytes, outputs}
  take: [],              // the recording: {at, bytes}
  outputs: new Map(),    // the Web MIDI outputs this run has sent to -> SoundingNotes
  midiAccess: null,
  files: new Map(),      // DOS name -> bytes: GM.TXT and the user's own
  ended: null,           // {status, stopped}
  lastKeyAt: null,       // the time stamp of the last key event
  lastKeyHandledAt: null,  // when the page passed it on to the worker
  lastKeyListenedAt: null,  // when its listener began (index.html?measure)
  // index.html?measure only:
  latencies: [],         // per message: {key, handled, worker, page} on the page's clock
  synthesizerArrivals: null,
  synthesizerLatencies: [],
};
window.sonapad = page;

const screen = new Screen($('screen'), $('screen-frame'), $('screen-words'));
page.screen = screen;
Object.defineProperty(page, 'cells', { get: () => screen.cells });
page.screenRows = () => screen.rowTexts();

const synthesizer = new Synthesizer({
  measure: measuring,
  onStatus: (text, failed = false) => {
    $('synth-status').textContent = text;
    $('synth-status').classList.toggle('failed', failed);
  },
});
page.synthesizer = synthesizer;
let synthesizerPort = null;  // the run's port for the synthesizer, until the synthesizer takes it

function setStatus(text, failed = false) {
  $('status').textContent = text;
  $('status').classList.toggle('failed', failed);
}

// --- The worker -----------------------------------------------------------------------------

function loadWorker(port) {
  const worker = new Worker('worker.js');
  page.worker = worker;
  page.workerPort = port;
  page.workerUsed = false;
  page.workerReady = new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      if (event.data.type === 'ready') resolve(event.data);
      if (event.data.type === 'failed') reject(new Error(event.data.error));
    };
    worker.onerror = (event) => reject(new Error(event.message || 'the worker did not load'));
  });
  worker.postMessage({ type: 'load', port });
  return page.workerReady.then((tables) => {
    page.keyCodes = parseTable(tables.keyCodes);
    page.noteKeys = new Map([...parseTable(tables.noteKeys)].map(([k, v]) => [Number(k), v]));
    buildTouchKeys();
    return tables;
  });
}

// A worker no longer wanted ends once it has loaded: ended while it loads, Firefox reports the
// loading it cut off as an error.
function retireWorker() {
  const worker = page.worker;
  if (!worker) return;
  page.worker = null;
  page.workerReady.then(() => worker.terminate(), () => worker.terminate());
}

function parseTable(text) {
  const table = new Map();
  for (const line of text.split('\n')) {
    const [name, value] = line.split('=');
    if (value !== undefined) table.set(name, Number(value));
  }
  return table;
}

function fromWorker(event) {
  const data = event.data;
  switch (data.type) {
    case 'screen': screen.draw(data.cells.split('\x1f'), data.cursor); break;
    case 'midi-waiting': takeMidi(); page.line.push(...data.line); break;
    case 'line': page.line.push(...data.line); break;
    case 'ended': takeMidi(); programEnded(data.status, data.stopped); break;
  }
}

// Starts a run: the machine gets drive A:'s files and the command tail, or a scenario. The screen
// and the MIDI outputs come at once; the synthesizer joins when its sound font is in.
async function start(options) {
  if (!['idle', 'ended'].includes(page.state)) return;
  page.state = 'starting';
  synthesizerPort = null;
  const channel = new MessageChannel();
  if (options.synth) {
    synthesizer.start(channel.port1);
  } else {
    synthesizer.setEnabled(false);
    synthesizerPort = channel.port1;
    synthesizerPort.onmessage = () => {};  // nobody plays them: dropped as they come
  }
  screen.clear();
  const port = options.port;
  // A machine runs its program once: a worker that has run one is not used again.
  if (!page.worker || page.workerUsed || page.workerPort !== port) {
    retireWorker();
    loadWorker(port).catch(() => {});
  }
  try {
    await page.workerReady;
  } catch (error) {
    page.state = 'ended';
    setStatus(`The program did not load: ${error.message}`, true);
    page.worker = null;
    return;
  }
  page.line = [];
  page.sent = [];
  page.take = [];
  page.latencies = [];
  page.outputs.clear();
  page.lastKeyAt = null;
  page.ended = null;
  page.held.clear();
  $('download').disabled = true;
  $('log').textContent = '';
  page.keys = SharedRing.create(keyRingLength);
  page.midiIn = SharedRing.create(midiRingLength);
  page.worker.onmessage = fromWorker;
  page.workerUsed = true;
  page.state = 'running';
  ++page.runs;
  document.body.classList.add('playing');
  setStatus(options.scenario ? 'Running the scenario…' : 'Playing. Esc ends.');
  $('start').disabled = true;
  $('stop').disabled = false;
  const files = [...page.files].map(([path, bytes]) => ({ path: 'A:\\' + path, bytes }));
  page.worker.postMessage({ type: 'start', keyRing: page.keys.buffer, midiRing: page.midiIn.buffer,
                            port: channel.port2, files, commandTail: options.commandTail,
                            scenario: options.scenario }, [channel.port2]);
  if (!options.scenario) $('screen').focus();
}

function programEnded(status, stopped) {
  releaseAll();
  silenceOutputs();
  page.state = 'ended';
  document.body.classList.remove('playing');
  page.ended = { status, stopped };
  const how = status >= 0 ? `SONAPAD ended with status ${status}.` : `The machine stopped the run: ${stopped}.`;
  setStatus(`${how} Press Start to play again.`, status !== 0);
  $('start').disabled = false;
  $('start').textContent = 'Start again';
  $('stop').disabled = true;
  $('download').disabled = page.take.length === 0;
  synthesizer.rest();
  // The next run's worker loads while the player reads the screen.
  retireWorker();
  loadWorker(page.workerPort).catch(() => {});
}

// Stop: the run is cut off where it stands; whatever still sounds is silenced, on every output
// the run sent to.
function stop() {
  if (page.state !== 'running') return;
  page.worker.terminate();
  page.worker = null;
  synthesizer.silence();
  page.held.clear();  // nobody is left to tell
  programEnded(-1, 'stopped by the Stop button');
  setStatus('Stopped. Press Start to play again.');
}
page.stop = stop;

// --- Keys -----------------------------------------------------------------------------------

// One event into the ring; the worker wakes on it. host: which of the page's keys (a keyboard
// code, a pointer, a button) it is, so that two on one PC-98 key hold it as long as either does.
function keyEvent(host, scanCode, down) {
  if (page.state !== 'running') return;
  if (down) {
    if (page.held.has(host)) return;
    page.held.set(host, scanCode);
  } else {
    if (!page.held.has(host)) return;
    scanCode = page.held.get(host);
    page.held.delete(host);
  }
  const heard = page.synthesizerArrivals ? Atomics.load(page.synthesizerArrivals, 0) : 0;
  const count = page.keys.push((host << 8) | (down ? 0x80 : 0) | scanCode);
  if (!count) return;  // the worker is far behind
  page.lastKeyHandledAt = performance.now();
  // The worker answers within a fraction of a millisecond, and its MIDI goes out from this very
  // task (a posted message would wait for the page's thread): the page waits for it here until
  // the worker has gone back to sleep (a key that sends nothing), or for 10 ms on a busy machine.
  const until = page.lastKeyHandledAt + 10;
  while (!takeMidi() && !page.keys.doneWith(count) && performance.now() < until) { /* the worker is at it */ }
  if (page.synthesizerArrivals) measureSynthesizer(heard);
}

// The benchmark also waits here for the synthesizer's thread to have the message.
function measureSynthesizer(heard) {
  const limit = performance.now() + 100;
  while (Atomics.load(page.synthesizerArrivals, 0) === heard && performance.now() < limit) { /* */ }
  if (Atomics.load(page.synthesizerArrivals, 0) !== heard) {
    page.synthesizerLatencies.push(performance.now() - page.lastKeyHandledAt);
  }
}

// The messages the worker has written for the page; false when there were none.
function takeMidi() {
  if (!page.midiIn) return false;
  const at = page.midiIn.time[0] - performance.timeOrigin;
  return page.midiIn.takeAll((entry) => sendMessage(unpackMessage(entry), at)) > 0;
}

// A character typed, for the DOS key buffer, as the PC-98's keyboard BIOS also queues one for each
// key pressed (the program takes them out unread; Ctrl+C there is the break, as on MS-DOS).
function typeCharacter(character) {
  if (page.state === 'running') page.keys.push((1 << 31) | character);
}

function characterOf(event) {
  if (event.ctrlKey && /^Key[A-Z]$/.test(event.code)) return event.code.charCodeAt(3) & 0x1F;
  const named = { Enter: 0x0D, Backspace: 0x08, Tab: 0x09, Escape: 0x1B };
  if (named[event.key] !== undefined) return named[event.key];
  if (event.key.length === 1 && event.key.charCodeAt(0) >= 0x20 && event.key.charCodeAt(0) < 0x7F) {
    return event.key.charCodeAt(0);
  }
  return null;
}

function releaseAll() {
  for (const host of [...page.held.keys()]) keyEvent(host, 0, false);
  for (const button of document.querySelectorAll('.pc98-key.down')) button.classList.remove('down');
}

const codeIds = new Map();
function codeId(code) {
  if (!codeIds.has(code)) codeIds.set(code, codeIds.size + 1);
  return keyboardHost + codeIds.get(code);
}

// Keys typed into the form are the form's; on a button, Enter and Space press the button.
function keyForThePage(event) {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
      target instanceof HTMLTextAreaElement) return false;
  if ((target instanceof HTMLButtonElement || target.tagName === 'SUMMARY') &&
      ['Enter', 'NumpadEnter', 'Space'].includes(event.code)) {
    return false;
  }
  return true;
}

function onKey(event) {
  if (measuring) page.lastKeyListenedAt = performance.now();
  if (page.state !== 'running') return;
  const down = event.type === 'keydown';
  // A release counts wherever the focus has gone meanwhile: the key's note must end.
  if (down && !keyForThePage(event)) return;
  const scanCode = page.keyCodes.get(event.code);
  if (scanCode === undefined) return;
  // The browser keeps its own shortcuts: function keys, and keys with Ctrl or the system key.
  const shortcut = /^F\d+$/.test(event.code) || event.metaKey ||
                   (event.ctrlKey && !event.code.startsWith('Control'));
  if (!shortcut && keyForThePage(event)) event.preventDefault();
  if (event.repeat) return;
  page.lastKeyAt = event.timeStamp;
  keyEvent(codeId(event.code), scanCode, down);
  const character = down ? characterOf(event) : null;
  if (character !== null) typeCharacter(character);
}
window.addEventListener('keydown', onKey);
window.addEventListener('keyup', onKey);
// What the page cannot see while it has no focus is let go: no key stays down behind its back.
window.addEventListener('blur', releaseAll);
document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
// A page that goes (reload, tab closed, another address) ends every note it sent, itself: the
// worker would not answer in time.
window.addEventListener('pagehide', () => {
  if (page.worker) page.worker.terminate();
  page.worker = null;
  silenceOutputs();
});

// The key picture on the screen plays under the mouse and under every finger (a finger sliding
// along plays each key it reaches).
const screenCanvas = $('screen');
function pointerOnScreen(event) {
  const host = pointerHost + (event.pointerId & 0xFFFF);
  if (event.type === 'pointerup' || event.type === 'pointercancel') {
    keyEvent(host, 0, false);
    return;
  }
  if (event.type === 'pointermove' && !page.held.has(host)) return;
  const { row, column } = screen.cellOfPointer(event);
  const note = screen.noteAt(row, column);
  if (event.type === 'pointerdown') {
    event.preventDefault();
    screenCanvas.setPointerCapture(event.pointerId);
    screenCanvas.focus();
  }
  playUnderPointer(host, note === null ? undefined : page.noteKeys.get(note), event);
}
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
  screenCanvas.addEventListener(type, pointerOnScreen);
}

// A finger on a new key lets go of the last one, as a glissando does.
function playUnderPointer(host, scanCode, event) {
  if (page.held.has(host) && page.held.get(host) !== scanCode) keyEvent(host, 0, false);
  if (scanCode !== undefined) {
    page.lastKeyAt = event.timeStamp;
    keyEvent(host, scanCode, true);
  }
}

// The PC-98's control keys as buttons (for a tablet), and on a narrow screen the 32 keys as a
// keyboard of their own, in two rows as the PC-98's two playing areas, big enough for a finger.
// A button held is the PC-98 key held; pressed by the keyboard (Enter, Space) it is a tap.
function pc98Button(button, scanCodeOf, host) {
  const press = (event) => {
    const id = host + (event.pointerId & 0xFFFF);
    const down = event.type === 'pointerdown';
    if (down) {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      page.lastKeyAt = event.timeStamp;
    }
    const scanCode = scanCodeOf();
    if (scanCode === undefined) return;
    button.classList.toggle('down', down);
    keyEvent(id, scanCode, down);
  };
  for (const type of ['pointerdown', 'pointerup', 'pointercancel']) button.addEventListener(type, press);
  button.addEventListener('click', (event) => {
    if (event.detail !== 0) return;  // a pointer's click: the press did it
    const scanCode = scanCodeOf();
    if (scanCode === undefined) return;
    keyEvent(host + 0xFFFF, scanCode, true);
    keyEvent(host + 0xFFFF, scanCode, false);
  });
}
for (const button of document.querySelectorAll('#control-keys button')) {
  pc98Button(button, () => page.keyCodes.get(button.dataset.code), buttonHost);
}

function buildTouchKeys() {
  const box = $('touch-keys');
  if (box.childElementCount) return;
  const notes = [...page.noteKeys.keys()].filter((note) => note >= 56 && note <= 87);
  if (notes.length !== 32) return;
  // The upper playing area's second half above, the lower area's first half below.
  for (const [from, to] of [[72, 87], [56, 71]]) {
    const manual = document.createElement('div');
    manual.className = 'manual';
    // Laid out in white keys' widths: a black key on the line between two, a half more where
    // the manual begins or ends with a black key.
    const lead = isBlack(from) ? 0.5 : 0;
    let white = lead;
    for (let note = from; note <= to; ++note) {
      const key = document.createElement('button');
      key.type = 'button';
      key.className = `pc98-key ${isBlack(note) ? 'black' : 'white'}`;
      key.dataset.note = note;
      key.textContent = noteName(note);
      key.style.setProperty('--x', isBlack(note) ? white - 0.36 : white++);
      pc98Button(key, () => page.noteKeys.get(note), touchKeyHost + (note << 8));
      manual.append(key);
    }
    manual.style.setProperty('--units', white + (isBlack(to) ? 0.5 : 0));
    box.append(manual);
  }
}

// The keys lit on the screen light on the keyboard too.
screen.onDrawn = () => {
  const lit = new Set(screen.squares().filter((s) => s.lit).map((s) => s.note));
  for (const key of document.querySelectorAll('#touch-keys .pc98-key')) {
    key.classList.toggle('lit', lit.has(Number(key.dataset.note)));
  }
};

// --- MIDI out: synthesizer, Web MIDI, recording, log ------------------------------------------

function sendMessage(bytes, workerAt) {
  const outputs = [];
  const output = selectedOutput();
  if (output && sendTo(output, bytes)) outputs.push(output.name);
  const now = performance.now();
  if (synthesizer.node && synthesizer.enabled) outputs.push('synthesizer');
  page.sent.push({ at: now, bytes: Array.from(bytes), outputs });
  page.take.push({ at: now, bytes });
  // From the key's event (its time stamp, and the moment the page passed it on) to the message.
  if (measuring && page.lastKeyAt !== null) {
    page.latencies.push({ key: page.lastKeyAt, listened: page.lastKeyListenedAt, handled: page.lastKeyHandledAt,
                          worker: workerAt, page: now });
  }
  const log = $('log');
  log.textContent += hex(bytes) + '\n';
  if (log.textContent.length > 20000) log.textContent = log.textContent.slice(-10000);
  $('download').disabled = false;
}

// One message to a Web MIDI output, noted as sounding there; an output that refuses it (a
// disconnected interface throws) is dropped with a word, and the run goes on without it.
function sendTo(output, bytes) {
  try {
    output.send(bytes);
  } catch (error) {
    dropOutput(output, error.message || String(error));
    return false;
  }
  if (!page.outputs.has(output)) page.outputs.set(output, new SoundingNotes());
  page.outputs.get(output).sent(bytes);
  return true;
}

function dropOutput(output, why) {
  page.outputs.delete(output);
  if (selectedOutput() === output) {
    $('midi-output').value = '';
    chosenOutput = null;
  }
  setStatus(`The MIDI output ${output.name} failed (${why}) and was dropped; ` +
            `${page.state === 'running' ? 'the run goes on without it' : 'choose another'}.`, true);
}

// Every note the run sounds on an output ends there: at Stop, at the end, when the output is
// changed, when the page goes.
function silenceOutput(output) {
  const notes = page.outputs.get(output);
  if (!notes) return;
  page.outputs.delete(output);
  for (const message of notes.silence()) {
    try {
      output.send(message);
    } catch (error) {
      return;  // gone: it sounds nothing any more
    }
  }
}
function silenceOutputs() {
  for (const output of [...page.outputs.keys()]) silenceOutput(output);
}

let chosenOutput = null;
function selectedOutput() {
  const id = $('midi-output').value;
  if (!id || !page.midiAccess) return null;
  return page.midiAccess.outputs.get(id) || null;
}
$('midi-output').addEventListener('change', () => {
  if (chosenOutput && chosenOutput !== selectedOutput()) silenceOutput(chosenOutput);
  chosenOutput = selectedOutput();
});

async function findMidiPorts() {
  if (!navigator.requestMIDIAccess) {
    setStatus('This browser has no Web MIDI.', true);
    return;
  }
  try {
    page.midiAccess = await navigator.requestMIDIAccess();
  } catch (error) {
    setStatus(`MIDI ports: ${error.message}`, true);
    return;
  }
  const listPorts = () => {
    const select = $('midi-output');
    const chosen = select.value;
    select.replaceChildren(new Option('none', ''));
    for (const output of page.midiAccess.outputs.values()) {
      if (output.state !== 'disconnected') select.add(new Option(output.name, output.id));
    }
    select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
    if (chosenOutput && select.value !== chosen) {
      page.outputs.delete(chosenOutput);
      setStatus(`The MIDI output ${chosenOutput.name} went away.`, true);
      chosenOutput = null;
    }
  };
  page.midiAccess.onstatechange = listPorts;
  listPorts();
  const found = page.midiAccess.outputs.size;
  const then = page.state === 'running' ? 'Playing. Esc ends.' : '';
  setStatus(`${found} MIDI output${found === 1 ? '' : 's'} found. ${then}`.trim());
}

function downloadRecording() {
  if (page.take.length === 0) return;
  const file = new Blob([standardMidiFile(page.take)], { type: 'audio/midi' });
  const link = document.createElement('a');
  const stamp = new Date().toISOString().replace(/\..*/, '').replace(/[-:]/g, '').replace('T', '-');
  link.download = `sonapad-${stamp}.mid`;
  link.href = URL.createObjectURL(file);
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Switched off, the synthesizer falls silent at once, and its thread rests until switched on.
$('synth-on').addEventListener('change', () => {
  const on = $('synth-on').checked;
  if (on && page.state === 'running' && synthesizerPort) {
    synthesizer.start(synthesizerPort);
    synthesizerPort = null;
  } else {
    synthesizer.setEnabled(on);
  }
});

// The latency benchmark's count of the messages that reach the synthesizer's thread.
page.countSynthesizerArrivals = () => {
  const arrivals = new SharedArrayBuffer(4);
  page.synthesizerArrivals = new Int32Array(arrivals);
  synthesizer.node.port.postMessage({ type: 'arrivals', arrivals });
};

// --- Tone-name files and the start form -------------------------------------------------------

// A DOS file name for a file the user gives: its own name when DOS can take it, else USER.TXT.
function dosName(name) {
  const upper = name.toUpperCase();
  return /^[A-Z0-9_^$~!#%&'@{}`()-]{1,8}(\.[A-Z0-9_^$~!#%&'@{}`()-]{1,3})?$/.test(upper) ? upper : 'USER.TXT';
}

async function takeToneFile(file) {
  const name = dosName(file.name);
  page.files.set(name, new Uint8Array(await file.arrayBuffer()));
  $('tone-file').value = name;
  setStatus(`${file.name} is on drive A: as ${name}. Press Start.`);
}

$('tone-picker').addEventListener('change', (event) => {
  if (event.target.files[0]) takeToneFile(event.target.files[0]);
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file && /\.scn$/i.test(file.name) && scenarioMode) runScenarioFile(file);
  else if (file) takeToneFile(file);
});

function commandTail() {
  return [$('tone-file').value, $('tone-number').value, $('velocity').value]
    .map((value) => value.trim()).filter((value) => value !== '').join(' ');
}

$('start-form').addEventListener('submit', (event) => {
  event.preventDefault();
  start({ port: $('port').value, commandTail: commandTail(), synth: $('synth-on').checked });
});
$('stop').addEventListener('click', stop);
$('midi-access').addEventListener('click', findMidiPorts);
$('download').addEventListener('click', downloadRecording);

// --- Scenario mode: index.html?scenario runs scenario files instead of the live keys ----------

page.runScenario = (bytes, port) => new Promise((resolve) => {
  const ended = () => {
    if (page.state !== 'ended') return false;
    resolve(scenarioResult());
    return true;
  };
  start({ port, scenario: bytes }).then(() => {
    if (ended()) return;
    const wait = setInterval(() => { if (ended()) clearInterval(wait); }, 5);
  });
});

function scenarioResult() {
  return [('midi ' + hex(page.line)).trimEnd(),
          ...screen.rowTexts().map((text, i) => `row ${i + 1} ${text}`.trimEnd())].join('\n');
}

async function runScenarioFile(file) {
  const result = await page.runScenario(new Uint8Array(await file.arrayBuffer()), $('port').value);
  $('scenario-result').textContent = result;
}

if (scenarioMode) {
  $('scenario-box').hidden = false;
  $('scenario-picker').addEventListener('change', (event) => {
    if (event.target.files[0]) runScenarioFile(event.target.files[0]);
  });
}

// --- Start-up -------------------------------------------------------------------------------

const touchFirst = matchMedia('(pointer: coarse)').matches;
page.loaded = (async () => {
  screen.clear();
  const unable = window.sonapadUnserved ? { text: $('status').textContent } : await isolate();
  if (unable) {
    page.state = 'unable';
    if (!window.sonapadUnserved) setStatus(unable.text, true);
    for (const control of document.querySelectorAll('#start-form button, #start-form input, #start-form select, #control-keys button')) {
      control.disabled = true;
    }
    return;
  }
  setStatus('Loading the program…');
  const [gm] = await Promise.all([fetch('GM.TXT').then((r) => r.arrayBuffer()),
                                  document.fonts.load(`16px "PC-98 screen"`, '□■アA'),
                                  loadWorker($('port').value)]);
  page.files.set('GM.TXT', new Uint8Array(gm));
  page.state = 'idle';
  $('start').disabled = false;
  setStatus(touchFirst ? 'Load your own tone-name file, or start with GM.TXT.'
                       : 'Drop a tone-name file anywhere on the page, or start with GM.TXT.');
  $('port').addEventListener('change', () => {
    if (page.state === 'idle' || page.state === 'ended') {
      retireWorker();
      loadWorker($('port').value).catch(() => {});
    }
  });
})().catch((error) => {
  page.state = 'unable';
  setStatus(`The page did not load: ${error.message}`, true);
});
