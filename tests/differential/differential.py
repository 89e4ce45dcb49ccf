#!/usr/bin/env python3
"""Random scenarios run on the host-linked program and on the DOS program in the x86 bench.

Every scenario (command line, program path, tone-name file, heap, MIDI interface, break
setting, typed characters, breaks and a key timeline) runs on each command given; the reports
must be the same byte for byte. A mismatch prints the scenario and the diff of the reports and
keeps the scenario in the folder given by --keep.

  differential.py --seed 1 --runs 500 --port mpu --keep DIR -- \\
      'build/sonapad-vm-mpu' 'build/sonapad-vm-mpu-checked' \\
      'build/sonapad-x86 build/dos/mpu/SONAPAD.COM'
"""

import argparse
import difflib
import os
import random
import subprocess
import sys
import tempfile
import time

NOTE_KEYS = [0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x12,
             0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x20, 0x21, 0x23,
             0x24, 0x25, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
             0x33]
CONTROL_KEYS = [0x70, 0x36, 0x37, 0x3A, 0x3B, 0x3C, 0x3D, 0x0E]


def key_name(code):
    """Keys go by their scan codes: the legends are the scenario reader's, tested beside it."""
    return "0x%02X" % code


class Generator:
    def __init__(self, seed, port):
        self.r = random.Random(seed)
        self.port = port

    def one_in(self, n):
        return self.r.randrange(n) == 0

    def number_text(self, top):
        r = self.r
        kind = r.randrange(14)
        if kind == 0:
            return "-%d" % r.randrange(top)
        if kind == 1:
            return "0" * r.randint(1, 6) + str(r.randrange(top))
        if kind == 2:
            return str(r.choice([32767, 32768, 65535, 65536, 65537, 65536 + 129, 99999, 256, 257]))
        if kind == 3:
            return str(r.randrange(top)) + r.choice(["x", "+", ".", "\x81", "\xff", "a1"])
        if kind == 4:
            return "+" + str(r.randrange(top))
        if kind == 5:
            return "".join(r.choice("0123456789") for _ in range(r.randint(7, 20)))
        return str(r.randrange(top))

    # A tone-name line: mostly plain names, now and then long ones, odd bytes or Shift-JIS.
    def name_bytes(self):
        r = self.r
        kind = r.randrange(12)
        if kind == 0:
            return bytes(r.choice(b"ABCdef xyz#;") for _ in range(r.randint(60, 140)))
        if kind == 1:
            return bytes(r.choice([0x00, 0x0D, 0x1A, 0x1B, 0x7F, 0x80, 0xA0, 0xFD, 0xFF, 0x09, 0x41])
                         for _ in range(r.randint(1, 8)))
        if kind == 2:
            pairs = [b"\x83\x73", b"\x83\x41", b"\x81\x5c", b"\x82\xa0", b"\xe0\x40", b"\xcb", b"\xdf"]
            return b"".join(r.choice(pairs) for _ in range(r.randint(1, 40)))
        if kind == 3:
            return b""
        return ("Tone %d" % r.randrange(1000)).encode()

    def tone_file(self):
        """The bytes of a tone-name file."""
        r = self.r
        channel = r.choice([str(r.randint(1, 16))] * 6 + [
            "0", "17", "016", " 5", "5 ", "-3", "", "1" * 15, "0" * 14 + "9", "0" * 16 + "3",
            self.number_text(40)])
        count = r.choice([0, 1, 2, 5, r.randrange(20), r.randrange(300), 256, 257, 300])
        lines = [channel.encode("latin-1")] + [self.name_bytes() for _ in range(count)]
        ends = r.choice([b"\r\n", b"\n", b"\r\n", "mixed"])
        out = bytearray()
        for line in lines:
            out += line
            out += r.choice([b"\r\n", b"\n", b"\r", b"\r\r\n"]) if ends == "mixed" else ends
        if self.one_in(4) and out:
            del out[len(out) - r.randint(1, min(3, len(out))):]
        if self.one_in(8):
            out.insert(r.randrange(len(out) + 1), 0x1A)
        if self.one_in(10):
            out += bytes(r.randrange(256) for _ in range(r.randint(1, 50)))
        return bytes(out)

    def file_directive(self, path, data):
        """A file as a scenario: as lines when that keeps its bytes, else as hex."""
        text = data.decode("latin-1")
        for end, name in (("\r\n", "crlf"), ("\n", "lf")):
            if not data.endswith(end.encode()):
                continue
            lines = text[: -len(end)].split(end)
            if any(c in line for line in lines for c in "\r\n") or "end" in lines:
                continue
            if (name == "lf" and any("\r" in line for line in lines)):
                continue
            return "file %s %s\n%s\nend\n" % (path, name, "\n".join(lines))
        return "file %s hex %s\n" % (path, " ".join("%02X" % b for b in data))

    def scenario(self):
        r = self.r
        out = []
        # Where the program lies, and so where its tone-name file is looked up.
        directory = r.choice(["A:\\", "A:\\", "A:\\", "A:\\MIDI\\", "C:\\\x81\\\\DIR\\",
                              "A:\\\x83\\\\", "none"])
        if directory == "none":
            out.append("path none\n")
            directory = ""
        elif directory != "A:\\" or self.one_in(5):
            out.append("path %sSONAPAD.COM\n" % directory)
        name = r.choice(["TONES.TXT"] * 6 + ["SUB\\T.TXT", "X", "LONGNAMEX.TXT"])
        where = r.randrange(24)
        if where == 0:
            pass  # no such file
        elif where == 1:
            out.append("dir %s%s\n" % (directory, name))
        else:
            out.append(self.file_directive(directory + name, self.tone_file()))

        # The command line.
        if not self.one_in(15):
            args = [name if not self.one_in(20) else "OTHER.TXT"]
            if not self.one_in(5):
                args.append(self.number_text(300))
                if not self.one_in(5):
                    args.append(self.number_text(140))
                    for _ in range(r.choice([0, 0, 0, 1, 2])):
                        args.append(self.number_text(100))
            if self.one_in(30):
                args.append("Q" * r.randint(60, 130))
            out.append("args %s\n" % " ".join(a for a in args if a))

        if self.one_in(5):
            out.append("heap %d\n" % r.choice([r.randrange(40), r.randrange(400),
                                                 r.randrange(20000), r.randrange(3000, 4000)]))
        slow = False
        if self.port == "mpu":
            behaviour = r.choice(["ready"] * 24 + ["never-ready", "no-ack", "no-uart-ack",
                                                    "zero-ack", "busy-after-open"])
            if behaviour == "zero-ack":
                out.append("mpu zero-ack %d\n" % r.choice([0, 1, 2, 3, r.randrange(50),
                                                          r.randrange(20000)]))
            elif behaviour != "ready" or self.one_in(4):
                out.append("mpu %s\n" % behaviour)
            if self.one_in(6):
                out.append("mpu ack-byte %02X\n" % r.choice([0xFE, 0x00, 0xFF, r.randrange(256)]))
            slow = behaviour == "busy-after-open"
        else:
            if self.one_in(3):
                out.append("serial clock %s\n" % r.choice(["8", "5"]))
            if self.one_in(10):
                out.append("serial stuck\n")
                slow = True
        if self.one_in(3):
            out.append("dos-break %s\n" % r.choice(["on", "off"]))
        if self.one_in(14):
            out.append("break during %s\n" % r.choice(["open", "read", "close", "write"]))

        # The timeline. Each byte sent to an interface that is always busy costs 8192 polls,
        # so those runs get a few sweeps only.
        held = set()
        sweeps = r.randint(0, 3) if slow else r.choice([0, 1, 2, r.randint(1, 10), r.randint(1, 40)])
        esc_at = r.randrange(sweeps + 3) if self.one_in(2) else -1
        for s in range(sweeps):
            if self.one_in(12):
                out.append("type %s\n" % " ".join(
                    "%02X" % r.choice([0x03, 0x03, 0x1B, 0x41, 0x0D, 0x00, 0xFF, r.randrange(256)])
                    for _ in range(r.randint(1, 4))))
            if self.one_in(40):
                out.append("break\n")
            for _ in range(r.choice([0, 1, 1, 2, 3, r.randrange(8)])):
                roll = r.randrange(100)
                if held and self.one_in(2):
                    key = r.choice(sorted(held))
                elif roll < 55:
                    key = r.choice(NOTE_KEYS)
                elif roll < 88:
                    key = r.choice(CONTROL_KEYS)
                else:
                    key = r.randrange(1, 128)
                held ^= {key}
            first, second = set(held), set(held)
            if self.one_in(5):
                (first if self.one_in(2) else second).symmetric_difference_update({r.randrange(128)})
            if s == esc_at or (0 <= esc_at < s and self.one_in(2)):
                first.add(0)
            line = "sweep" + "".join(" " + key_name(k) for k in sorted(first))
            if first != second:
                line += " /" + "".join(" " + key_name(k) for k in sorted(second))
            out.append(line + "\n")
        if self.one_in(6):
            out.append("type %s\n" % " ".join("%02X" % r.randrange(256)
                                            for _ in range(r.randint(1, 3))))
        return "".join(out).encode("latin-1")


def run(command, path):
    done = subprocess.run(command + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    report = done.stdout
    if done.returncode != 0:
        report += b"\n[exit status %d]\n" % done.returncode + done.stderr
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--port", choices=["mpu", "serial"], required=True)
    parser.add_argument("--keep", required=True, help="folder for the scenarios that mismatch")
    parser.add_argument("--print", action="store_true", help="print the scenarios, run nothing")
    parser.add_argument("commands", nargs="*", help="each a runner and its arguments, one word")
    options = parser.parse_args()
    generator = Generator(options.seed, options.port)
    if options.print:
        for n in range(options.runs):
            sys.stdout.buffer.write(b"# run %d\n" % n + generator.scenario())
        return 0
    commands = [c.split() for c in options.commands]
    if len(commands) < 2:
        parser.error("give two runners or more")

    mismatches = 0
    seconds = [0.0] * len(commands)
    exits = {}
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.scn")
        for n in range(options.runs):
            text = generator.scenario()
            with open(path, "wb") as f:
                f.write(text)
            reports = []
            for i, command in enumerate(commands):
                t = time.monotonic()
                reports.append(run(command, path))
                seconds[i] += time.monotonic() - t
            status = reports[0].split(b"\n", 1)[0].decode("latin-1")
            exits[status] = exits.get(status, 0) + 1
            for command, report in zip(commands[1:], reports[1:]):
                if report == reports[0]:
                    continue
                mismatches += 1
                os.makedirs(options.keep, exist_ok=True)
                kept = os.path.join(options.keep, "%s-%d-%d.scn" % (options.port, options.seed, n))
                with open(kept, "wb") as f:
                    f.write(text)
                print("MISMATCH: run %d of seed %d, kept as %s" % (n, options.seed, kept))
                print(text.decode("latin-1"))
                diff = difflib.unified_diff(
                    reports[0].decode("utf-8", "backslashreplace").splitlines(),
                    report.decode("utf-8", "backslashreplace").splitlines(),
                    " ".join(commands[0]), " ".join(command), lineterm="")
                print("\n".join(diff))
                break
            if mismatches >= 5:
                break
    print("%s seed %d: %d runs, %d mismatches, %.1f s (%s)" % (
        options.port, options.seed, n + 1, mismatches, time.monotonic() - start,
        ", ".join("%s %.1f s" % (os.path.basename(c[-1] if "x86" in c[0] else c[0]), s)
                  for c, s in zip(commands, seconds))))
    print("outcomes: " + ", ".join("%s %d" % kv for kv in sorted(exits.items())))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
