// The PC-98 in the page's worker: the program, compiled to WebAssembly, runs here on the virtual
// PC-98 and blocks this thread while it plays. Keys come from the page through a shared ring that
// the page writes and wakes us on; the screen goes out as messages, each MIDI message through a
// second ring that the page reads in the very task of the key that caused it (a posted message
// may wait while the page's thread draws), and straight to the synthesizer's port.
//
// A classic worker, since the program's script is loaded with importScripts; the page's modules
// come in by import().
'use strict';

const modules = Promise.all([import('./shared_ring.js'), import('./midi.js')]);
modules.catch(() => {});  // a worker ended while it loads (the page chose another program) says nothing
let SharedRing, packMessage, MidiMessageAssembler;

let sonapad = null;  // the program's module
let keys = null;     // the page's key events: host key << 8 | down << 7 | scan code, or 1 << 31 | character
let midiOut = null;  // the MIDI messages for the page
let synthPort = null;

const clock = () => performance.timeOrigin + performance.now();  // the same in every thread

// The line's bytes, for the page's log, go with the message they complete; bytes that complete
// none (there are none from the program) follow at the next screen or the end.
let line = [];
let assembler = null;
function flushLine() {
  if (line.length) postMessage({ type: 'line', line });
  line = [];
}

self.sonapadHome = {
  showCells(cells, row, column, shown) {
    flushLine();
    postMessage({ type: 'screen', cells, cursor: [row, column, shown] });
  },
  sendMidi(bytes) {
    line.push(...bytes);
    assembler.push(bytes);
  },
  programEnded(status, stopped) {
    flushLine();
    postMessage({ type: 'ended', status, stopped });
  },
  // Copies the events the page has written since the last call into the program's memory.
  takeKeyEvents(pointer, capacity) {
    let at = pointer >> 2;
    return keys.takeAll((event) => { sonapad.HEAPU32[at++] = event; }, capacity);
  },
  // Sleeps until the page writes a key event.
  waitForKeys() {
    keys.sleepUntilWritten();
  },
};

// The page, spinning in its key's task, first: a posted message takes a while to clone.
function sendToPage(message) {
  const at = clock();
  midiOut.pushWaiting(packMessage(message), at);  // a page that stops reading holds the program up
  if (synthPort) synthPort.postMessage({ type: 'midi', midi: message, at });
  postMessage({ type: 'midi-waiting', line });  // for when the page reads it only now
  line = [];
}

async function load(port) {
  ({ SharedRing, packMessage } = (await modules)[0]);
  ({ MidiMessageAssembler } = (await modules)[1]);
  importScripts(`sonapad-${port}.js`);
  sonapad = await createSonapad();
  postMessage({
    type: 'ready',
    keyCodes: sonapad.UTF8ToString(sonapad._web_key_code_table()),
    noteKeys: sonapad.UTF8ToString(sonapad._web_note_keys()),
  });
}

function run({ keyRing, midiRing, port, files, commandTail, scenario }) {
  keys = new SharedRing(keyRing);
  midiOut = new SharedRing(midiRing);
  synthPort = port || null;
  assembler = new MidiMessageAssembler(sendToPage);
  for (const file of files) {
    const bytes = sonapad._malloc(file.bytes.length || 1);
    sonapad.HEAPU8.set(file.bytes, bytes);
    withString(file.path, (path) => sonapad._web_add_file(path, bytes, file.bytes.length));
    sonapad._free(bytes);
  }
  if (scenario !== undefined) {
    const bytes = sonapad._malloc(scenario.length || 1);
    sonapad.HEAPU8.set(scenario, bytes);
    sonapad._web_run_scenario(bytes, scenario.length);
  } else {
    withString(commandTail, (tail) => sonapad._web_run_live(tail));
  }
}

onmessage = (event) => {
  const data = event.data;
  if (data.type === 'load') load(data.port).catch((error) => postMessage({ type: 'failed', error: String(error) }));
  if (data.type === 'start') run(data);
};

function withString(text, use) {
  const length = sonapad.lengthBytesUTF8(text) + 1;
  const pointer = sonapad._malloc(length);
  sonapad.stringToUTF8(text, pointer, length);
  const result = use(pointer);
  sonapad._free(pointer);
  return result;
}
