"""A terminal for the player's tests: runs the player on a pseudo-terminal, answers its queries
as a terminal that speaks the kitty keyboard protocol (or not), types kitty key events, and keeps
every byte the player wrote along with the screen those bytes draw."""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

import pyte

# The kitty protocol's key numbers of the keys the tests press.
KEYS = {"esc": "27u", "shift": "57441u", "up": "1A", "right": "1C", "left": "1D", "pgdn": "6~"}


class FakeTerminal:
    def __init__(self, argv, kitty=True, env=None, rows=24, columns=80, cwd=None):
        self.kitty = kitty
        self.output = b""
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.master = master
        self.slave_name = os.ttyname(slave)
        self.modes_before = termios.tcgetattr(slave)
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.update(env or {})
        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=environment, cwd=cwd,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.answered = 0
        self.flags_answered = 0

    def pump(self, seconds=0.05):
        """Reads what the player wrote for a while, answering its queries."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.output += data
            self.stream.feed(data)
            self.answer()

    def answer(self):
        """Answers each query once: the kitty flags query (when it speaks the protocol) and the
        device attributes query, which the player also sends as it gives the terminal back."""
        flags, attributes = self.output.count(b"\x1b[?u"), self.output.count(b"\x1b[c")
        while self.flags_answered < flags:
            if self.kitty:
                os.write(self.master, b"\x1b[?0u")
            self.flags_answered += 1
        while self.answered < attributes:
            os.write(self.master, b"\x1b[?62;22c")
            self.answered += 1

    def wait_for(self, predicate, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            self.pump(0.02)
        return predicate()

    def playing(self):
        return b"\x1b[>15u" in self.output or (not self.kitty and b"\x1b[?1049h" in self.output)

    def send(self, data):
        os.write(self.master, data)

    @staticmethod
    def key_code(key):
        if key in KEYS:
            return KEYS[key]
        return "%du" % ord(key)

    def press(self, key):
        self.send(self.event(key, 1))

    def release(self, key):
        self.send(self.event(key, 3))

    def event(self, key, kind):
        code = self.key_code(key)
        number, final = re.match(r"(\d+)(\D)", code).groups()
        return ("\x1b[%s;1:%d%s" % (number, kind, final)).encode()

    def row(self, row):
        return self.screen.display[row - 1].rstrip()

    def finish(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.02)
        self.pump(0.05)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        return self.process.returncode


class RecordedRun:
    """A run of the player recording to take.mid in a folder of its own. The subclass starts its
    terminal; close() ends it and takes the folder away."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        self.recording = os.path.join(self.folder, "take.mid")
        self.terminal = None

    def messages(self):
        return [message for _, message in read_midi_file(self.recording)]

    def close(self):
        if self.terminal is not None and self.terminal.process.poll() is None:
            self.terminal.process.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def wait(predicate, timeout=15.0):
    """Asks predicate until it holds or the time is up: its last answer. The tests wait for
    conditions this way, never for fixed times, so that a loaded machine only makes them slower."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.01)
    return predicate()


def start_xvfb(spawn=None):
    """An X server of its own (Xvfb, 1280x800): the process and its display name. Xvfb picks a free
    display and writes its number, then a newline, once it takes clients; the number is read to
    the newline, since a read may bring only part of it."""
    read_end, write_end = os.pipe()
    argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"]
    if spawn is None:
        server = subprocess.Popen(argv, pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        server = spawn(argv, pass_fds=[write_end])
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def read_midi_file(path):
    """The messages of a format 0 Standard MIDI File as (milliseconds, bytes), meta events left
    out; the player's files count one tick a millisecond."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"MThd" and data[8:10] == b"\x00\x00", "not a format 0 file"
    position = 14
    assert data[position:position + 4] == b"MTrk"
    end = position + 8 + int.from_bytes(data[position + 4:position + 8], "big")
    position += 8
    tick, messages = 0, []
    while position < end:
        delta = 0
        while True:
            byte = data[position]
            position += 1
            delta = (delta << 7) | (byte & 0x7F)
            if byte < 0x80:
                break
        tick += delta
        status = data[position]
        if status == 0xFF:
            length = data[position + 2]
            position += 3 + length
            continue
        length = 3 if (status & 0xF0) in (0x80, 0x90, 0xA0, 0xB0, 0xE0) else 2 if (status & 0xF0) in (0xC0, 0xD0) else 1
        messages.append((tick, data[position:position + length].hex(" ")))
        position += length
    return messages


def player(name):
    """The built player beside these tests' build folder: PLAYER_DIR or ../../../build."""
    folder = os.environ.get("PLAYER_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
    return os.path.join(folder, name)
