// The PC-98 in the page's worker: the program, compiled to WebAssembly, runs here on the virtual
// PC-98 and blocks this thread while it plays. Keys come from the page through a shared ring that
// the page writes and wakes us on; the screen and the MIDI line go out as messages, the MIDI line
// also straight to the synthesizer's port.
'use strict';

importScripts('midi_messages.js');

// The key ring: [0] events written by the page, [1] events taken here, then the ring itself.
// An event: host key << 8 | down << 7 | scan code.
const written = 0, taken = 1, ring_start = 2;
let keys = null;
let synthPort = null;
let sonapad = null;

const clock = () => performance.timeOrigin + performance.now();  // the same in every thread

// The MIDI messages for the page go through a second shared ring, which the page reads in the
// very task of the key event that caused them when they come within a moment of it (its thread
// may be busy drawing when a posted message would arrive), and otherwise when woken by a post.
// [0] bytes written, [1] bytes read by the page, then as Float64 the time of the last message,
// then the bytes.
let midiOut = null;
function writeToPage(message, at) {
  const { counts, time, bytes } = midiOut;
  // A page that has stopped reading holds the program up, as a busy interface would.
  while (Atomics.load(counts, 0) - Atomics.load(counts, 1) + message.length > bytes.length) {
    Atomics.wait(counts, 1, Atomics.load(counts, 1), 10);
  }
  const written = Atomics.load(counts, 0);
  message.forEach((byte, i) => { bytes[(written + i) % bytes.length] = byte; });
  time[0] = at;
  Atomics.store(counts, 0, written + message.length);
}

// The line's bytes, for the page's log, go with the message they complete; bytes that complete
// none (there are none from the program) follow at the next screen or the end.
let line = [];
const assembler = new MidiMessageAssembler((message) => {
  const at = clock();
  if (synthPort) synthPort.postMessage({ midi: message, at });
  if (midiOut) writeToPage(message, at);
  postMessage({ midiWaiting: true, line });
  line = [];
});
function flushLine() {
  if (line.length) postMessage({ line });
  line = [];
}

self.sonapadHome = {
  showCells(cells, row, column, shown) {
    flushLine();
    postMessage({ cells, cursor: [row, column, shown] });
  },
  sendMidi(bytes) {
    line.push(...bytes);
    assembler.push(bytes);
  },
  programEnded(status, stopped) {
    flushLine();
    postMessage({ ended: status, stopped });
  },
  // Copies the events the page has written since the last call into the program's memory.
  takeKeyEvents(pointer, capacity) {
    const ring = keys.length - ring_start;
    let from = Atomics.load(keys, taken);
    const to = Atomics.load(keys, written);
    let count = 0;
    for (; from !== to && count < capacity; ++from, ++count) {
      sonapad.HEAPU32[(pointer >> 2) + count] = keys[ring_start + (from % ring)];
    }
    Atomics.store(keys, taken, from);
    return count;
  },
  // Sleeps until the page writes a key event.
  waitForKeys() {
    Atomics.wait(keys, written, Atomics.load(keys, taken));
  },
};

onmessage = async (event) => {
  const data = event.data;
  if (data.load) {
    importScripts(`sonapad-${data.load}.js`);
    sonapad = await createSonapad();
    postMessage({
      ready: true,
      keyCodes: sonapad.UTF8ToString(sonapad._web_key_code_table()),
      noteKeys: sonapad.UTF8ToString(sonapad._web_note_keys()),
    });
    return;
  }
  if (data.start) {
    keys = data.start.keys ? new Int32Array(data.start.keys) : null;
    const out = data.start.midiOut;
    midiOut = { counts: new Int32Array(out, 0, 2), time: new Float64Array(out, 8, 1), bytes: new Uint8Array(out, 16) };
    synthPort = data.start.synthPort || null;
    for (const file of data.start.files) {
      const bytes = sonapad._malloc(file.bytes.length || 1);
      sonapad.HEAPU8.set(file.bytes, bytes);
      withString(file.path, (path) => sonapad._web_add_file(path, bytes, file.bytes.length));
      sonapad._free(bytes);
    }
    if (data.start.scenario !== undefined) {
      const bytes = sonapad._malloc(data.start.scenario.length || 1);
      sonapad.HEAPU8.set(data.start.scenario, bytes);
      sonapad._web_run_scenario(bytes, data.start.scenario.length);
    } else {
      withString(data.start.commandTail, (tail) => sonapad._web_run_live(tail));
    }
  }
};

function withString(text, use) {
  const length = sonapad.lengthBytesUTF8(text) + 1;
  const pointer = sonapad._malloc(length);
  sonapad.stringToUTF8(text, pointer, length);
  const result = use(pointer);
  sonapad._free(pointer);
  return result;
}
