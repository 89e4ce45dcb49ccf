// The page: the PC-98's keyboard, screen, synthesizer and MIDI port for the program that runs in
// the worker. One run a worker: the machine runs its program once, so each start takes a fresh one.
'use strict';

const page = {
  state: 'idle',         // idle, starting, running, ended
  worker: null,          // the worker of the run, or the one loaded for the next
  workerPort: null,      // the deliverable that worker holds
  workerReady: null,     // resolves with the tables it sends once loaded
  keyCodes: new Map(),   // KeyboardEvent.code -> PC-98 scan code
  noteKeys: new Map(),   // note of the key picture -> the scan code that plays it
  keys: null,            // the key ring shared with the worker
  held: new Map(),       // host key -> scan code, what the page holds down
  cells: [],             // the screen as last drawn: 2000 cell texts
  cursor: [1, 1, false],
  line: [],              // every byte of the MIDI line of the run, in order
  sent: [],              // messages sent: {at, bytes, outputs}
  take: [],              // the recording: {at, bytes}
  latencies: [],         // per message: {key, handled, worker, page} on the page's clock
  synthesizerArrivals: null,  // the latency benchmark's count of messages the synthesizer has
  synthesizerLatencies: [],
  lastKeyAt: null,       // the time stamp of the last key event
  lastKeyHandledAt: null,  // when the page passed it on to the worker
  audio: null,           // {context, node, ready}
  midiAccess: null,
  files: new Map(),      // DOS name -> bytes: GM.TXT and the user's own
  ended: null,           // {status, stopped}
};
window.sonapad = page;
page.stop = () => stop();

const $ = (id) => document.getElementById(id);
const screenCanvas = $('screen');
const screen = screenCanvas.getContext('2d');
const columns = 80, rows = 25, cellWidth = 8, cellHeight = 16;
const ringLength = 1024;
const midiRingLength = 65536;
const keyboardHost = 0, pointerHost = 0x10000, buttonHost = 0x20000;

// --- The worker -----------------------------------------------------------------------------

function loadWorker(port) {
  const worker = new Worker('worker.js');
  page.worker = worker;
  page.workerPort = port;
  page.workerUsed = false;
  page.workerReady = new Promise((resolve) => {
    worker.onmessage = (event) => {
      if (event.data.ready) resolve(event.data);
    };
  });
  worker.postMessage({ load: port });
  return page.workerReady.then((tables) => {
    page.keyCodes = parseTable(tables.keyCodes);
    page.noteKeys = new Map([...parseTable(tables.noteKeys)].map(([k, v]) => [Number(k), v]));
    return tables;
  });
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
  if (data.cells !== undefined) drawScreen(data.cells.split('\x1f'), data.cursor);
  if (data.midiWaiting) takeMidi();
  if (data.line) page.line.push(...data.line);
  if (data.ended !== undefined) programEnded(data.ended, data.stopped);
}

// Starts a run: the machine gets drive A:'s files and the command tail, or a scenario.
async function start(options) {
  if (page.state === 'running' || page.state === 'starting') return;
  page.state = 'starting';
  page.sent = [];
  await page.loaded;
  if (options.synth) {
    setStatus('Loading the synthesizer…');
    try {
      await startAudio();
    } catch (error) {
      setStatus(`The synthesizer did not start: ${error.message}`, true);
    }
  }
  clearScreen();
  const port = options.port;
  // A machine runs its program once: a worker that has run one is not used again.
  if (!page.worker || page.workerUsed || page.workerPort !== port) {
    if (page.worker) page.worker.terminate();
    loadWorker(port);
  }
  await page.workerReady;
  page.line = [];
  page.sent = [];
  page.take = [];
  page.latencies = [];
  page.lastKeyAt = null;
  page.ended = null;
  page.held.clear();
  $('download').disabled = true;
  $('log').textContent = '';
  page.keys = new Int32Array(new SharedArrayBuffer(4 * (2 + ringLength)));
  const midiOut = new SharedArrayBuffer(16 + midiRingLength);
  page.midiOut = { counts: new Int32Array(midiOut, 0, 2), time: new Float64Array(midiOut, 8, 1),
                   bytes: new Uint8Array(midiOut, 16) };
  page.assembler = new MidiMessageAssembler((message) => sendMessage(message, page.midiOut.time[0] - performance.timeOrigin));
  const channel = new MessageChannel();
  if (page.audio && page.audio.node) {
    page.audio.node.port.postMessage({ midiPort: channel.port1, enabled: $('synth-on').checked },
                                     [channel.port1]);
  }
  page.worker.onmessage = fromWorker;
  page.workerUsed = true;
  page.state = 'running';
  setStatus(options.scenario ? 'Running the scenario…' : 'Playing. Esc ends.');
  $('start').disabled = true;
  $('stop').disabled = false;
  const files = [...page.files].map(([path, bytes]) => ({ path: 'A:\\' + path, bytes }));
  page.worker.postMessage({ start: { keys: page.keys.buffer, midiOut, synthPort: channel.port2, files,
                                     commandTail: options.commandTail, scenario: options.scenario } },
                          [channel.port2]);
  if (!options.scenario) screenCanvas.focus();
}

function programEnded(status, stopped) {
  releaseAll();
  page.state = 'ended';
  page.ended = { status, stopped };
  const how = status >= 0 ? `SONAPAD ended with status ${status}.` : `The machine stopped the run: ${stopped}.`;
  setStatus(`${how} Press Start to play again.`, status !== 0);
  $('start').disabled = false;
  $('start').textContent = 'Start again';
  $('stop').disabled = true;
  $('download').disabled = page.take.length === 0;
  // Between runs the synthesizer rests: its thread would render silence for nothing.
  if (page.audio) setTimeout(() => { if (page.state === 'ended') page.audio.context.suspend(); }, 3000);
  // The next run's worker loads while the player reads the screen.
  if (page.worker) page.worker.terminate();
  loadWorker(page.workerPort);
}

// Stop: the run is cut off where it stands; whatever still sounds is silenced.
function stop() {
  if (page.state !== 'running') return;
  page.worker.terminate();
  page.worker = null;
  if (page.audio && page.audio.node) page.audio.node.port.postMessage({ silence: true });
  const output = selectedOutput();
  if (output) for (let channel = 0; channel < 16; ++channel) output.send([0xB0 + channel, 123, 0]);
  page.held.clear();  // nobody is left to tell
  programEnded(-1, 'stopped by the Stop button');
  setStatus('Stopped. Press Start to play again.');
}

function setStatus(text, failed = false) {
  $('status').textContent = text;
  $('status').classList.toggle('failed', failed);
}

// --- Keys -----------------------------------------------------------------------------------

// One event into the ring; the worker wakes on it. host: which of the page's keys (a keyboard
// code, a pointer, a button) it is, so that two on one PC-98 key hold it as long as either does.
function keyEvent(host, scanCode, down) {
  if (page.state !== 'running' || !page.keys) return;
  if (down) {
    if (page.held.has(host)) return;
    page.held.set(host, scanCode);
  } else {
    if (!page.held.has(host)) return;
    scanCode = page.held.get(host);
    page.held.delete(host);
  }
  const keys = page.keys;
  const written = Atomics.load(keys, 0);
  if (written - Atomics.load(keys, 1) >= ringLength) return;  // the worker is far behind
  keys[2 + (written % ringLength)] = (host << 8) | (down ? 0x80 : 0) | scanCode;
  const heard = page.synthesizerArrivals ? Atomics.load(page.synthesizerArrivals, 0) : 0;
  Atomics.store(keys, 0, written + 1);
  Atomics.notify(keys, 0);
  page.lastKeyHandledAt = performance.now();
  // The worker answers within a fraction of a millisecond: its MIDI goes out from this very task.
  const until = page.lastKeyHandledAt + 2;
  while (performance.now() < until && !takeMidi()) { /* the worker is at it */ }
  // The latency benchmark also waits here for the synthesizer's thread to have the message.
  if (page.synthesizerArrivals) {
    const limit = performance.now() + 100;
    while (Atomics.load(page.synthesizerArrivals, 0) === heard && performance.now() < limit) { /* */ }
    if (Atomics.load(page.synthesizerArrivals, 0) !== heard) {
      page.synthesizerLatencies.push(performance.now() - page.lastKeyHandledAt);
    }
  }
}

// The messages the worker has written for the page; false when there were none.
function takeMidi() {
  const { counts, bytes } = page.midiOut;
  const written = Atomics.load(counts, 0);
  let read = Atomics.load(counts, 1);
  if (read === written) return false;
  const taken = [];
  for (; read !== written; ++read) taken.push(bytes[read % bytes.length]);
  Atomics.store(counts, 1, read);
  Atomics.notify(counts, 1);
  page.assembler.push(taken);
  return true;
}

// A character typed, for the DOS key buffer, as the PC-98's keyboard BIOS also queues one for each
// key pressed (the program takes them out unread; Ctrl+C there is the break, as on MS-DOS).
function typeCharacter(character) {
  if (page.state !== 'running' || !page.keys) return;
  const keys = page.keys;
  const written = Atomics.load(keys, 0);
  if (written - Atomics.load(keys, 1) >= ringLength) return;
  keys[2 + (written % ringLength)] = (1 << 31) | character;
  Atomics.store(keys, 0, written + 1);
  Atomics.notify(keys, 0);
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
  for (const button of document.querySelectorAll('#control-keys button.down')) button.classList.remove('down');
}

const codeIds = new Map();
function codeId(code) {
  if (!codeIds.has(code)) codeIds.set(code, codeIds.size + 1);
  return keyboardHost + codeIds.get(code);
}

function typingInForm(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLSelectElement ||
         target instanceof HTMLTextAreaElement;
}

function onKey(event) {
  if (page.state !== 'running' || typingInForm(event.target)) return;
  const scanCode = page.keyCodes.get(event.code);
  if (scanCode === undefined) return;
  // The browser keeps its own shortcuts: function keys, and keys with Ctrl or the system key.
  const shortcut = /^F\d+$/.test(event.code) || event.metaKey ||
                   (event.ctrlKey && !event.code.startsWith('Control'));
  if (!shortcut) event.preventDefault();
  if (event.repeat) return;
  const down = event.type === 'keydown';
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

// The key picture: the 32 squares of rows 8 and 9, left to right, are the notes 56..87.
function noteAt(row, column) {
  if (row !== 8 && row !== 9) return null;
  const squares = [];
  for (const r of [8, 9]) {
    for (let c = 1; c <= columns; ++c) {
      const text = page.cells[(r - 1) * columns + c - 1];
      if (text === '□' || text === '■') squares.push({ r, c });
    }
  }
  if (squares.length !== 32) return null;
  squares.sort((a, b) => a.c - b.c);
  const index = squares.findIndex((s) => s.r === row && (column === s.c || column === s.c + 1));
  return index < 0 ? null : 56 + index;
}

function cellOfPointer(event) {
  const box = screenCanvas.getBoundingClientRect();
  const column = Math.floor((event.clientX - box.left) / box.width * columns) + 1;
  const row = Math.floor((event.clientY - box.top) / box.height * rows) + 1;
  return { row, column };
}

function pointerOnScreen(event) {
  const host = pointerHost + (event.pointerId & 0xFFFF);
  if (event.type === 'pointerup' || event.type === 'pointercancel') {
    keyEvent(host, 0, false);
    return;
  }
  if (event.type === 'pointermove' && !page.held.has(host)) return;
  const { row, column } = cellOfPointer(event);
  const note = noteAt(row, column);
  const scanCode = note === null ? undefined : page.noteKeys.get(note);
  if (event.type === 'pointerdown') {
    event.preventDefault();
    screenCanvas.setPointerCapture(event.pointerId);
    screenCanvas.focus();
  }
  // A finger sliding onto the next square plays it, as a glissando does.
  if (page.held.has(host) && page.held.get(host) !== scanCode) keyEvent(host, 0, false);
  if (scanCode !== undefined) {
    page.lastKeyAt = event.timeStamp;
    keyEvent(host, scanCode, true);
  }
}
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
  screenCanvas.addEventListener(type, pointerOnScreen);
}

for (const button of document.querySelectorAll('#control-keys button')) {
  const press = (event) => {
    const host = buttonHost + (event.pointerId & 0xFFFF);
    const down = event.type === 'pointerdown';
    if (down) {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      page.lastKeyAt = event.timeStamp;
    }
    const scanCode = page.keyCodes.get(button.dataset.code);
    if (scanCode === undefined) return;
    button.classList.toggle('down', down);
    keyEvent(host, scanCode, down);
  };
  for (const type of ['pointerdown', 'pointerup', 'pointercancel']) button.addEventListener(type, press);
}

// --- Screen ---------------------------------------------------------------------------------

function drawScreen(cells, cursor) {
  const full = page.cells.length !== cells.length;
  const dirty = new Set();
  for (let i = 0; i < cells.length; ++i) {
    if (full || cells[i] !== page.cells[i]) dirty.add(i);
  }
  const [oldRow, oldColumn, oldShown] = page.cursor;
  if (oldShown) dirty.add((oldRow - 1) * columns + oldColumn - 1);
  // The right half of a double-byte character is drawn with its left half.
  for (const i of [...dirty]) if (cells[i] === '' && i % columns > 0) dirty.add(i - 1);
  screen.textBaseline = 'alphabetic';
  screen.font = `${cellHeight}px "PC-98 screen"`;
  for (const i of [...dirty].sort((a, b) => a - b)) {
    if (cells[i] === '') continue;  // drawn with its left half
    const row = Math.floor(i / columns), column = i % columns;
    const wide = column + 1 < columns && cells[i + 1] === '';
    screen.fillStyle = '#000';
    screen.fillRect(column * cellWidth, row * cellHeight, cellWidth * (wide ? 2 : 1), cellHeight);
    if (cells[i] === ' ') continue;
    screen.fillStyle = '#fff';
    screen.fillText(cells[i], column * cellWidth, row * cellHeight + 14);
  }
  page.cells = cells;
  page.cursor = cursor;
  const [row, column, shown] = cursor;
  if (shown) {
    screen.fillStyle = '#fff';
    screen.fillRect((column - 1) * cellWidth, row * cellHeight - 2, cellWidth, 2);
  }
}

// Rows 1..25 as text, as a scenario report shows them (trailing spaces removed).
page.screenRows = () => {
  const result = [];
  for (let row = 0; row < rows; ++row) {
    result.push(page.cells.slice(row * columns, (row + 1) * columns).join('').replace(/ +$/, ''));
  }
  return result;
};

function clearScreen() {
  screen.fillStyle = '#000';
  screen.fillRect(0, 0, screenCanvas.width, screenCanvas.height);
}

// --- MIDI out: synthesizer, Web MIDI, recording, log ------------------------------------------

function sendMessage(bytes, workerAt) {
  const outputs = [];
  const output = selectedOutput();
  if (output) {
    output.send(bytes);
    outputs.push(output.name);
  }
  const now = performance.now();
  if (page.audio && page.audio.node && $('synth-on').checked) outputs.push('synthesizer');
  page.sent.push({ at: now, bytes: Array.from(bytes), outputs });
  page.take.push({ at: now, bytes });
  // From the key's event (its time stamp, and the moment the page passed it on) to the message.
  if (page.lastKeyAt !== null) {
    page.latencies.push({ key: page.lastKeyAt, handled: page.lastKeyHandledAt, worker: workerAt, page: now });
  }
  const log = $('log');
  log.textContent += Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ') + '\n';
  if (log.textContent.length > 20000) log.textContent = log.textContent.slice(-10000);
  $('download').disabled = false;
}

function selectedOutput() {
  const id = $('midi-output').value;
  if (!id || !page.midiAccess) return null;
  return page.midiAccess.outputs.get(id) || null;
}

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
    for (const output of page.midiAccess.outputs.values()) select.add(new Option(output.name, output.id));
    select.value = [...select.options].some((o) => o.value === chosen) ? chosen : '';
  };
  page.midiAccess.onstatechange = listPorts;
  listPorts();
  setStatus(`${page.midiAccess.outputs.size} MIDI output${page.midiAccess.outputs.size === 1 ? '' : 's'} found.`);
}

function downloadRecording() {
  if (page.take.length === 0) return;
  const file = new Blob([standardMidiFile(page.take)], { type: 'audio/midi' });
  const link = document.createElement('a');
  const stamp = new Date().toISOString().replace(/\..*/, '').replace(/[-:]/g, '').replace('T', '-');
  link.download = `sonapad-${stamp}.mid`;
  link.href = URL.createObjectURL(file);
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The synthesizer starts with the first Start (the click that browsers ask for before sound).
async function startAudio() {
  if (page.audio) {
    await page.audio.context.resume();
    return page.audio.ready;
  }
  const context = new AudioContext({ latencyHint: 'interactive' });
  page.audio = { context, node: null, ready: null };
  page.audio.ready = (async () => {
    await context.audioWorklet.addModule('libfluidsynth-2.4.6.js');
    await context.audioWorklet.addModule('js-synthesizer.worklet.min.js');
    await context.audioWorklet.addModule('synth_processor.js');
    const node = new AudioWorkletNode(context, 'sonapad-synthesizer',
                                      { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(context.destination);
    const soundFont = await (await fetch('TimGM6mb.sf2')).arrayBuffer();
    await new Promise((resolve, reject) => {
      node.port.onmessage = (event) => {
        if (event.data.ready) resolve();
        if (event.data.failed) reject(new Error(event.data.failed));
      };
      node.port.postMessage({ soundFont }, [soundFont]);
    });
    node.port.onmessage = (event) => page.onSynthesizer(event.data);
    page.audio.node = node;
  })();
  await context.resume();
  return page.audio.ready;
}
page.onSynthesizer = () => {};

// Switched off, the synthesizer falls silent at once and plays nothing until switched on again.
$('synth-on').addEventListener('change', () => {
  if (!page.audio || !page.audio.node) return;
  const on = $('synth-on').checked;
  page.audio.node.port.postMessage({ enabled: on, silence: !on });
});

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

const scenarioMode = new URLSearchParams(location.search).has('scenario');
page.runScenario = (bytes, port) => new Promise((resolve) => {
  clearScreen();
  page.cells = [];
  start({ port, scenario: bytes }).then(() => {
    const wait = setInterval(() => {
      if (page.state !== 'ended') return;
      clearInterval(wait);
      resolve(scenarioResult());
    }, 5);
  });
});

function scenarioResult() {
  const hex = page.line.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  return [('midi ' + hex).trimEnd(), ...page.screenRows().map((text, i) => `row ${i + 1} ${text}`.trimEnd())].join('\n');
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

page.loaded = (async () => {
  if (!self.crossOriginIsolated) {
    setStatus('This page needs cross-origin isolation (its server must send the COOP and COEP ' +
              'headers; see README).', true);
  }
  clearScreen();
  const [gm] = await Promise.all([fetch('GM.TXT').then((r) => r.arrayBuffer()),
                                  document.fonts.load(`${cellHeight}px "PC-98 screen"`, '□■アA'),
                                  loadWorker($('port').value)]);
  page.files.set('GM.TXT', new Uint8Array(gm));
  $('port').addEventListener('change', () => {
    if (page.state !== 'running' && page.state !== 'starting') {
      if (page.worker && !page.workerUsed) page.worker.terminate();
      loadWorker($('port').value);
    }
  });
})();
