// Runs a DOS build of SONAPAD in an emulated PC-98 (DOSBox-X, machine=pc98, from the npm package
// `emulators`), plays keys on the emulated keyboard and checks what came out: the MIDI bytes that
// reached the emulated MPU-401, the text screen while playing and after the end, and the exit
// status.
//
//   node pc98_check.js CASE --program SONAPAD.COM --helpers DIR --dos DOS_DIR [--vm RUNNER]
//                      [--image IMAGE.hdm] [--step-ms MS] [--raw-console]
//
// CASE is one of the cases at the end of this file. DIR holds MARK.COM and AFTER.COM, built from
// helpers/. DOS_DIR is the build's dos/ folder, with what a DOSBox-X user runs: CSISPACE.COM and
// dosbox-x.conf, whose settings the emulator takes (the check's own MIDI capture, CPU pace and
// autoexec in place of the user's).
// RUNNER is sonapad-vm-mpu or sonapad-vm-serial: the virtual PC-98 plays the same keys, and the
// screen rows 1..10 of its report are the rows the emulated screen must show. --step-ms sets how
// long each state of the keys is held (250 ms). --raw-console leaves out CSISPACE.COM, which
// gives DOSBox-X's console the NEC console's reading of spaces inside ESC [ sequences. IMAGE is
// the release's 2HD floppy image, which the case mpu-floppy mounts as drive A: (imgmount) and
// plays SONAPAD/mpu and its General MIDI tone names from.
//
// Exit status 0 when every check holds, 1 when one fails, 2 when the run itself went wrong.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const dist = path.join(__dirname, "node_modules", "emulators", "dist") + path.sep;

// ---------------------------------------------------------------------------------------------
// The emulated machine.

// Key codes of the emulator's keyboard interface (GLFW numbering), by the PC-98 key they reach.
// The PC-98 scan codes that the keyboard BIOS reports for them were read back with INT 18h
// AH=04h: ROLL UP (0x36) comes from PAGE DOWN, ROLL DOWN (0x37) from PAGE UP.
const KEY_CODES = {
  ESC: 256, BS: 259, TAB: 258, RETURN: 257, SPACE: 32, SHIFT: 340, CTRL: 341,
  UP: 265, DOWN: 264, LEFT: 263, RIGHT: 262, ROLLUP: 267, ROLLDOWN: 266,
};
for (const c of "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") KEY_CODES[c] = c.charCodeAt(0);

// The user's configuration (build/dos/dosbox-x.conf), read by parseArguments: its sections'
// settings, in order, and its autoexec lines.
let userConf = null;

function readConf(text) {
  const sections = new Map();
  let section = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    const header = /^\[(\w+)\]$/.exec(line);
    if (header) {
      section = header[1].toLowerCase();
      if (!sections.has(section)) sections.set(section, section === "autoexec" ? [] : new Map());
    } else if (section === "autoexec") {
      if (line !== "") sections.get(section).push(line);
    } else if (section !== null && line !== "" && !line.startsWith("#")) {
      const equals = line.indexOf("=");
      if (equals > 0) sections.get(section).set(line.slice(0, equals).trim(), line.slice(equals + 1).trim());
    }
  }
  return sections;
}

function dosboxConf(cpuType, autoexecLines) {
  const conf = new Map([...readConf(userConf)].map(([name, value]) =>
    [name, Array.isArray(value) ? value : new Map(value)]));
  const set = (section, key, value) => {
    if (!conf.has(section)) conf.set(section, new Map());
    conf.get(section).set(key, value);
  };
  for (const [section, key, expected] of [["dosbox", "machine", "pc98"], ["midi", "mpu401", "intelligent"]]) {
    const value = conf.has(section) ? conf.get(section).get(key) : undefined;
    if (value !== expected) throw new Error(`dosbox-x.conf: ${section}.${key} is ${value}, not ${expected}`);
  }
  set("sdl", "autolock", "false");
  set("dosbox", "memsize", "4");
  set("cpu", "core", "normal");
  set("cpu", "cputype", cpuType);
  set("cpu", "cycles", "fixed 20000");
  set("mixer", "nosound", "true");
  // The MPU-401 of a PC-98 C-bus board at 0xE0D0/0xE0D2; its MIDI output goes to the OSS
  // driver, which writes each byte into the file named (it must exist already) as a sequencer
  // record 05 BYTE 00 00.
  set("midi", "mididevice", "oss");
  set("midi", "midiconfig", "MIDI.BIN");
  conf.delete("autoexec");
  conf.set("autoexec", autoexecLines);  // last: it runs to the end of the file
  const lines = [];
  for (const [section, value] of conf) {
    lines.push(`[${section}]`);
    if (Array.isArray(value)) lines.push(...value);
    else for (const [key, setting] of value) lines.push(`${key}=${setting}`);
  }
  return lines.join("\n") + "\n";
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Machine {
  // files: { NAME: Uint8Array } for drive C:. autoexec: the lines run after C: is mounted.
  static async start(cpuType, files, autoexec) {
    require(dist + "emulators.js");
    const emulators = global.emulators;
    emulators.pathPrefix = dist;
    const machine = new Machine();
    // BREAK ON, which is not the emulator's default: the program must leave it as it found it.
    const conf = dosboxConf(cpuType, ["@echo off", "mount c . >NUL", "c:", "break on", ...autoexec,
      "echo PC98-CHECK-DONE"]);
    const init = [conf, ...Object.entries(files).map(([name, contents]) =>
      // A copy of its own: the emulator takes the whole ArrayBuffer behind the array.
      ({ path: name, contents: new Uint8Array(contents) }))];
    machine.ci = await emulators.dosboxXJspiDirect(init);
    machine.stdout = "";
    machine.ci.events().onStdout((text) => { machine.stdout += text; });
    return machine;
  }

  heap() {
    return this.ci.transport.module.HEAPU8;
  }

  // Waits until the marker of MARK.COM shows where the emulator keeps text VRAM; MARK.COM then
  // waits for go().
  async findTextVram(timeoutMs) {
    const marker = Buffer.from("Zq8#Vram!Mk3$x7W");
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const heap = this.heap();
      const at = Buffer.from(heap.buffer, heap.byteOffset, heap.length).indexOf(marker);
      if (at >= 0) {
        this.vram = at - 0x1F00;
        return;
      }
      await sleep(20);
    }
    throw new Error("MARK.COM's marker never appeared in the emulator's memory");
  }

  // Lets MARK.COM end, and so the program after it start.
  go() {
    this.heap()[this.vram + 0x1F10] = 1;
  }

  // The 80 x 25 character cells (16-bit codes) of the screen as it is now.
  textScreen() {
    const heap = this.heap();
    const codes = [];
    for (let cell = 0; cell < 80 * 25; cell++) {
      codes.push(heap[this.vram + 2 * cell] | (heap[this.vram + 2 * cell + 1] << 8));
    }
    return codes;
  }

  async waitForScreen(predicate, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (predicate(this.textScreen())) return true;
      await sleep(20);
    }
    return false;
  }

  async waitForStdout(text, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (this.stdout.includes(text)) return true;
      await sleep(50);
    }
    return false;
  }

  key(name, down) {
    if (!(name in KEY_CODES)) throw new Error(`no emulator key for ${name}`);
    this.ci.sendKeyEvent(KEY_CODES[name], down);
  }

  async readFile(name) {
    return Buffer.from(await this.ci.fsReadFile(name));
  }

  async stop() {
    await this.ci.exit();
  }
}

// ---------------------------------------------------------------------------------------------
// What the screen shows.

// A JIS code as the Shift-JIS character the program wrote.
const shiftJis = new TextDecoder("shift_jis");
function jisCharacter(jis) {
  const first = jis >> 8;
  const second = jis & 0xFF;
  const lead = ((first + 1) >> 1) + (first <= 0x5E ? 0x70 : 0xB0);
  const trail = second + (first & 1 ? (second < 0x60 ? 0x1F : 0x20) : 0x7E);
  return shiftJis.decode(Uint8Array.of(lead, trail));
}

// One row of character cells as text. A cell holds an ASCII code (high byte 0) or one half of a
// double-byte character: low byte = first JIS byte - 0x20, high byte = second JIS byte, with bit
// 7 of the low byte set in the right half on NEC's console (DOSBox-X writes both halves alike).
function rowText(codes, row) {
  let text = "";
  for (let column = 0; column < 80; column++) {
    const code = codes[(row - 1) * 80 + column];
    const low = code & 0xFF;
    const high = code >> 8;
    if (high === 0) {
      text += low >= 0x20 && low < 0x7F ? String.fromCharCode(low) : " ";
      continue;
    }
    if (low & 0x80) continue; // right half, already shown with its left half
    const jis = ((low + 0x20) << 8) | high;
    if (low >= 0x09 && low <= 0x0B) { // the half-width rows 0x29..0x2B of JIS take one cell
      text += `{${jis.toString(16)}}`;
      continue;
    }
    text += jisCharacter(jis);
    column++; // the right half must follow
    const right = codes[(row - 1) * 80 + column];
    if (right !== code && right !== (code | 0x80)) text += `{right half ${right.toString(16)}}`;
  }
  return text.replace(/ +$/, "");
}

function screenRows(codes) {
  const rows = [];
  for (let row = 1; row <= 25; row++) rows.push(rowText(codes, row));
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The virtual PC-98's expectation for the same performance.

function scenarioText(performance) {
  const lines = [`args ${performance.args}`, `file A:\\${performance.toneFile.name} crlf`,
    ...performance.toneFile.lines, "end"];
  for (const step of performance.steps) {
    if (step.snapshot) break;
    lines.push(`sweep ${step.keys.join(" ")}`.trimEnd());
  }
  return lines.join("\n") + "\n";
}

// Rows 1..10 of the report of the virtual PC-98 when its timeline, the sweeps up to the snapshot,
// is used up: the program is still running, the keys of the last sweep held.
function virtualRows(runner, performance) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pc98-check-"));
  try {
    const file = path.join(dir, "performance.scn");
    fs.writeFileSync(file, scenarioText(performance), "latin1");
    const report = execFileSync(runner, [file], { encoding: "utf8" });
    const rows = [];
    for (const line of report.split("\n")) {
      const match = /^row (\d+)(?: (.*))?$/.exec(line);
      if (match && Number(match[1]) <= 10) rows[Number(match[1]) - 1] = (match[2] || "").replace(/ +$/, "");
    }
    if (rows.length !== 10) throw new Error(`no screen rows in the report of ${runner}`);
    return rows;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------------------------
// MIDI as the emulated MPU-401 passed it on.

// The bytes of the OSS sequencer records 05 BYTE 00 00 in the capture file.
function midiBytes(capture) {
  const bytes = [];
  for (let i = 0; i + 4 <= capture.length; i += 4) {
    if (capture[i] !== 0x05) throw new Error(`unexpected record ${capture.subarray(i, i + 4).toString("hex")}`);
    bytes.push(capture[i + 1]);
  }
  return bytes;
}

const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join(" ");

// ---------------------------------------------------------------------------------------------
// One run.

class Checks {
  constructor() {
    this.failures = 0;
  }

  check(ok, what, detail) {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    if (!ok) {
      this.failures++;
      if (detail) console.log(detail.replace(/^/gm, "       "));
    }
    return ok;
  }

  equalRows(actual, expected, what) {
    const lines = [];
    let same = true;
    for (let i = 0; i < expected.length; i++) {
      const ok = actual[i] === expected[i];
      same = same && ok;
      lines.push(`${ok ? " " : "!"} row ${String(i + 1).padStart(2)} |${actual[i]}|` +
        (ok ? "" : `\n  expected |${expected[i]}|`));
    }
    return this.check(same, what, lines.join("\n"));
  }
}

// The program and its tone-name file lie in C:\MIDI; the program is started from C:\, so that
// it finds the file only through its own path.
const DOS_DIRECTORY = "MIDI";
const DOS_PROGRAM = "SONAPAD.COM";
// The floppy image as drive A:, and SONAPAD/mpu on it.
const FLOPPY_IMAGE = "SONAPAD.HDM";
const FLOPPY_PROGRAM = "A:\\MPU\\SONAPAD.COM";

// The banner and the octave labels, the last row drawn before the MIDI interface is opened: the
// program is about to play once both stand on the screen.
function screenDrawn(screen) {
  const rows = screenRows(screen);
  return rows[0].startsWith("SONAPAD.EXE") && /C\d.*C\d.*C\d/.test(rows[9]);
}

async function runPerformance(performance, options, checks) {
  // The program and its tone-name file in C:\MIDI, or as the floppy image holds them on A:.
  const files = performance.fromImage ? { [FLOPPY_IMAGE]: fs.readFileSync(options.image) } : {
    [`${DOS_DIRECTORY}/${DOS_PROGRAM}`]: fs.readFileSync(options.program),
    [`${DOS_DIRECTORY}/${performance.toneFile.name}`]:
      Buffer.from(performance.toneFile.lines.join("\r\n") + "\r\n", "latin1"),
  };
  const program = performance.fromImage ? FLOPPY_PROGRAM : `${DOS_DIRECTORY}\\${DOS_PROGRAM}`;
  Object.assign(files, {
    "MIDI.BIN": Buffer.alloc(0),
    "MARK.COM": fs.readFileSync(path.join(options.helpers, "MARK.COM")),
    "AFTER.COM": fs.readFileSync(path.join(options.helpers, "AFTER.COM")),
    "CSISPACE.COM": fs.readFileSync(path.join(options.dos, "CSISPACE.COM")),
  });
  // One run of the program, or several one after the other, each on a cleared screen, each
  // followed by AFTER.COM with a file of its own.
  const runs = performance.runs || [{ args: performance.args, after: "AFTER.BIN" }];
  const started = Date.now();
  const machine = await Machine.start(performance.cpuType || "auto", files, [
    ...(performance.fromImage ? [`imgmount a ${FLOPPY_IMAGE} >NUL`] : []),
    ...(options.rawConsole ? [] : ["CSISPACE.COM"]), "MARK.COM",
    ...runs.flatMap((run) => [...(run.cls ? ["cls"] : []),
      `${program} ${run.args}`.trimEnd(), `AFTER.COM ${run.after}`])]);
  const result = { playing: null, preamble: null };
  try {
    await machine.findTextVram(20000);
    result.preamble = midiBytes(await machine.readFile("MIDI.BIN"));
    machine.go();
    if (performance.steps.length > 0) {
      if (!checks.check(await machine.waitForScreen(screenDrawn, 20000), "the program draws its screen",
        screenRows(machine.textScreen()).slice(0, 12).join("\n"))) {
        return result;
      }
      await sleep(300);
      let held = [];
      for (const step of performance.steps) {
        if (step.snapshot) {
          result.playing = machine.textScreen();
          continue;
        }
        for (const name of held) if (!step.keys.includes(name)) machine.key(name, false);
        for (const name of step.keys) if (!held.includes(name)) machine.key(name, true);
        held = step.keys;
        await sleep(options.stepMs);
      }
      for (const name of held) machine.key(name, false);
    }
    result.ended = await machine.waitForStdout("PC98-CHECK-DONE", 20000);
    if (result.ended) {
      result.runs = [];
      for (const run of runs) {
        const after = await machine.readFile(run.after);
        const codes = [];
        for (let cell = 0; cell < 80 * 25; cell++) codes.push(after.readUInt16LE(4 + 2 * cell));
        result.runs.push({ status: after[0], howEnded: after[1], breakOn: after[2], afterCodes: codes });
      }
      Object.assign(result, result.runs[result.runs.length - 1]);
      result.midi = midiBytes(await machine.readFile("MIDI.BIN"));
    } else {
      result.stuckScreen = screenRows(machine.textScreen());
    }
  } finally {
    result.seconds = (Date.now() - started) / 1000;
    await machine.stop();
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The cases.

// A tone-name file for channel 3 with the first twelve General MIDI names, one of them with a
// Shift-JIS part (bytes 0x81..0x9F among them). Its lines are bytes, written as latin1 text.
const MUSIC_BOX = "Music Box \x83\x49\x83\x8B\x83\x53\x81\x5B\x83\x8B"; // オルゴール
const TONE_FILE = {
  name: "TONES.TXT",
  lines: ["3", "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano",
    "Honky-tonk Piano", "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi", "Celesta",
    "Glockenspiel", MUSIC_BOX, "Vibraphone"],
};

// Started at tone 10 (program 9) with velocity 90 on channel 3: Z alone, Z and C together, both
// let go (Z first: the lower scan code), the damper down and up, ROLL UP to program 10, UP twice
// (press and release: velocity 92), RIGHT (one octave up), then C held: it sounds C5 and lights
// the square of C4; the screen is taken while it is held. Then C let go; Ctrl+C typed (an
// ordinary character while playing; C sounds C5 again); BS; ROLL DOWN back to program 9; LEFT
// back to octave 0; DOWN twice (velocity 90); A (G#3); ESC.
const PERFORMANCE = {
  args: "TONES.TXT 10 90",
  toneFile: TONE_FILE,
  steps: [
    { keys: ["Z"] }, { keys: ["Z", "C"] }, { keys: [] },
    { keys: ["SHIFT"] }, { keys: [] },
    { keys: ["ROLLUP"] }, { keys: [] },
    { keys: ["UP"] }, { keys: [] },
    { keys: ["RIGHT"] }, { keys: [] },
    { keys: ["C"] }, { snapshot: true }, { keys: [] },
    { keys: ["CTRL"] }, { keys: ["CTRL", "C"] }, { keys: ["CTRL"] }, { keys: [] },
    { keys: ["BS"] }, { keys: [] },
    { keys: ["ROLLDOWN"] }, { keys: [] },
    { keys: ["LEFT"] }, { keys: [] },
    { keys: ["DOWN"] }, { keys: [] },
    { keys: ["A"] }, { keys: [] },
    { keys: ["ESC"] },
  ],
  // The status bytes on channel 1: the tone-name file's channel is added to each.
  midi: [
    [0xC0, 0x09], // the starting program: tone 10
    [0x90, 0x39, 0x5A], // Z: A3, velocity 90
    [0x90, 0x3C, 0x5A], // C: C4
    [0x80, 0x39, 0x40], [0x80, 0x3C, 0x40],
    [0xB0, 0x40, 0x7F], [0xB0, 0x40, 0x00], // the damper
    [0xC0, 0x0A], // ROLL UP
    [0x90, 0x48, 0x5C], // C an octave up, velocity 92
    [0x80, 0x48, 0x40],
    [0x90, 0x48, 0x5C], [0x80, 0x48, 0x40], // Ctrl+C
    [0xB0, 0x7B, 0x00], // BS: all notes off
    [0xC0, 0x09], // ROLL DOWN
    [0x90, 0x38, 0x5A], [0x80, 0x38, 0x40], // A: G#3, velocity 90 again
    [0xB0, 0x7B, 0x00], [0xB0, 0x79, 0x00], // all notes off, reset all controllers
  ],
};

// The same performance with SONAPAD/mpu and the General MIDI tone names from the floppy image,
// whose GM.TXT is the build's (DOS_DIR/mpu/GM.TXT): channel 1, program 11 Music Box.
function floppyPerformance(options) {
  const lines = fs.readFileSync(path.join(options.dos, "mpu", "GM.TXT"), "latin1").split(/\r?\n/);
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return { ...PERFORMANCE, fromImage: true, args: "GM.TXT 10 90", toneFile: { name: "GM.TXT", lines } };
}

function checkPerformance(result, options, checks, withMidi, performance = PERFORMANCE) {
  if (!checks.check(result.playing !== null, "the performance was played")) return;
  const rows = screenRows(result.playing);
  checks.equalRows(rows.slice(0, 10), virtualRows(options.vm, performance),
    "the screen while C is held shows rows 1..10 as the virtual PC-98 does");
  // The layout as drawn, independent of the virtual PC-98: the tone-name file's channel, and its
  // name of program 11 (line 12), as Shift-JIS.
  const channel = Number(performance.toneFile.lines[0]);
  const name = shiftJis.decode(Buffer.from(performance.toneFile.lines[11], "latin1"));
  checks.check(rows[0] === "SONAPAD.EXE   Ver 1.4 + 1.0     By Oru & Fena  Aug 16 1994", "row 1 is the banner");
  checks.check(rows[2] === `MIDI CH   : ${String(channel).padStart(2)}` && rows[3] === "PROG#     : 11" &&
    rows[4] === `Tone Name :${name}` && rows[5] === "Velocity  : 92",
  `rows 3..6: channel ${channel}, program 11, ${name}, velocity 92`, rows.slice(2, 6).join("\n"));
  const black = "  \u25A1\u25A1  \u25A1\u25A1  \u25A1\u25A1\u25A1  \u25A1\u25A1  \u25A1\u25A1\u25A1  \u25A1\u25A1";
  const white = "   \u25A1\u25A1\u25A0" + "\u25A1".repeat(15);
  checks.check(rows[7] === black && rows[8] === white,
    "the key picture: 14 black and 18 white squares, the square of C4 (row 9, column 8) lit",
    rows.slice(7, 9).join("\n"));
  checks.check(rows[9] === "       C5            C6            C7", "row 10: the octave labels one octave up", rows[9]);
  const litCell = result.playing[8 * 80 + 7];
  checks.check(litCell === 0x2302, "the lit square is the JIS character 0x2223 in VRAM",
    `cell at row 9, column 8: ${litCell.toString(16)}`);

  if (!checks.check(result.ended, "ESC ends the program", (result.stuckScreen || []).join("\n"))) return;
  checks.check(result.status === 0 && result.howEnded === 0, "exit status 0, an ordinary end",
    `status ${result.status}, how ended ${result.howEnded}`);
  checks.check(result.breakOn === 1, "the break setting is on again, as before the run",
    `break setting ${result.breakOn}`);
  // Row 25 is the console's own line of function-key labels, which clearing leaves alone.
  const after = screenRows(result.afterCodes).slice(0, 24);
  checks.check(after.every((row) => row === ""), "the screen (rows 1..24) is cleared at the end", after.join("\n"));
  if (withMidi) {
    const sent = result.midi.slice(result.preamble.length);
    const expected = performance.midi.flatMap(([status, ...data]) => [status | (channel - 1), ...data]);
    checks.check(hex(result.midi.slice(0, result.preamble.length)) === hex(result.preamble),
      "the capture begins with the emulator's own preamble");
    checks.check(hex(sent) === hex(expected), "the MPU-401 received exactly the messages for the keys played",
      `received ${hex(sent)}\nexpected ${hex(expected)}`);
  }
}

const CASES = {
  // SONAPAD/mpu: screen, MIDI, exit.
  async mpu(options, checks) {
    const result = await runPerformance(PERFORMANCE, options, checks);
    checkPerformance(result, options, checks, true);
    return result;
  },
  // SONAPAD/mpu from the release's floppy image, mounted as A:: the same acceptance.
  async "mpu-floppy"(options, checks) {
    const performance = floppyPerformance(options);
    const result = await runPerformance(performance, options, checks);
    checkPerformance(result, options, checks, true, performance);
    return result;
  },
  // SONAPAD/serial: the emulator has no 8251A behind ports 0x30/0x32, so only the screen and the
  // end are checked.
  async serial(options, checks) {
    const result = await runPerformance(PERFORMANCE, options, checks);
    checkPerformance(result, options, checks, false);
    return result;
  },
  // The ends before the performance: no argument (the usage text, no line end) and a tone-name
  // file that is not there (its full path, built from the program's own), each status 255.
  async "start-failures"(options, checks) {
    const runs = [
      { label: "no argument", args: "", after: "USAGE.BIN", cls: true,
        row1: "Usage:SONAPad [Note name file] [tone number] [velocity]" },
      { label: "no such file", args: "NOSUCH.TXT 10 90", after: "NOFILE.BIN", cls: true,
        row1: `No such file :C:\\${DOS_DIRECTORY}\\NOSUCH.TXT` },
    ];
    const result = await runPerformance({ ...PERFORMANCE, runs, steps: [] }, options, checks);
    if (!checks.check(result.ended, "the program ends by itself each time")) return result;
    runs.forEach((run, i) => {
      const { status, afterCodes } = result.runs[i];
      const rows = screenRows(afterCodes).slice(0, 24);
      checks.check(status === 255, `${run.label}: exit status 255`, `status ${status}`);
      checks.check(rows[0] === run.row1 && rows.slice(1).every((row) => row === ""),
        `${run.label}: the screen shows only "${run.row1}"`, rows.join("\n"));
    });
    checks.check(hex(result.midi) === hex(result.preamble), "nothing reached the MPU-401",
      hex(result.midi.slice(result.preamble.length)));
    return result;
  },
  // On a 286 the program writes its message and ends with status 255 before anything else.
  async cpu286(options, checks) {
    const result = await runPerformance({ ...PERFORMANCE, cpuType: "286", steps: [] }, options, checks);
    if (!checks.check(result.ended, "the program ends by itself on a 286")) return result;
    checks.check(result.status === 255, "exit status 255", `status ${result.status}`);
    // The message is the program's own: a row of the screen that the program file holds as a
    // text for INT 21h AH=09h, ended by "$" (after its line end, if it has one).
    const program = fs.readFileSync(options.program, "latin1");
    const rows = screenRows(result.afterCodes);
    const message = rows.find((row) => row.trim() !== "" &&
      (program.includes(row + "\r\n$") || program.includes(row + "$")));
    checks.check(message !== undefined, `the screen shows the program's CPU message: ${message}`,
      rows.join("\n"));
    checks.check(hex(result.midi) === hex(result.preamble), "nothing reached the MPU-401",
      hex(result.midi.slice(result.preamble.length)));
    return result;
  },
};

function parseArguments(argv) {
  const options = { stepMs: 250, rawConsole: false };
  const [name, ...rest] = argv;
  const valued = { "--program": "program", "--helpers": "helpers", "--dos": "dos", "--vm": "vm",
    "--image": "image", "--step-ms": "stepMs" };
  for (let i = 0; i < rest.length; i++) {
    if (rest[i] === "--raw-console") {
      options.rawConsole = true;
    } else if (rest[i] in valued && i + 1 < rest.length) {
      options[valued[rest[i]]] = rest[++i];
    } else {
      throw new Error(`unknown option ${rest[i]}`);
    }
  }
  options.stepMs = Number(options.stepMs);
  if (!(name in CASES) || !options.program || !options.helpers || !options.dos ||
      (name === "mpu-floppy" && !options.image)) {
    throw new Error(`usage: pc98_check.js ${Object.keys(CASES).join("|")} --program COM --helpers DIR ` +
      "--dos DOS_DIR [--vm RUNNER] [--image IMAGE.hdm] [--step-ms MS] [--raw-console]");
  }
  userConf = fs.readFileSync(path.join(options.dos, "dosbox-x.conf"), "latin1");
  return { name, options };
}

async function main() {
  const { name, options } = parseArguments(process.argv.slice(2));
  const checks = new Checks();
  const result = await CASES[name](options, checks);
  const rss = process.resourceUsage().maxRSS / 1024;
  console.log(`${name}: ${checks.failures === 0 ? "all checks hold" : `${checks.failures} check(s) failed`}; ` +
    `emulated run ${result.seconds.toFixed(1)} s, peak memory ${rss.toFixed(0)} MB`);
  process.exit(checks.failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(2);
});
