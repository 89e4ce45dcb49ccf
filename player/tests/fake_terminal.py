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

    def finish(self, timeout=60.0):
        """Waits for the program to end, at most timeout seconds (then kills it), and gives its
        exit status. The time-out only tells a program that hangs: it returns as soon as the
        program ends, and a machine busy with other work (a player starting in an emulated
        machine under load can take seconds) only makes it slower."""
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
        self.own_folder = tempfile.TemporaryDirectory()
        self.folder = self.own_folder.name
        self.recording = os.path.join(self.folder, "take.mid")
        self.terminal = None

    def messages(self):
        return [message for _, message in read_midi_file(self.recording)]

    def close(self):
        if self.terminal is not None and self.terminal.process.poll() is None:
            self.terminal.process.kill()
        self.own_folder.cleanup()


def own_folder(test):
    """A temporary folder of the test's own, taken away with all it holds once the test has ended
    (its tearDown too), pass or fail."""
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def stop(process, timeout=10.0):
    """Ends a helper process (a JACK server, a test sink): SIGTERM, and SIGKILL when it has not
    ended in timeout seconds. A JACK client can hang in its goodbye to a server that a busy
    machine holds up, and a test must not wait on it for ever."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
    process.wait()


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


class MidiFileError(AssertionError):
    """What is wrong with a Standard MIDI File: a test that reads one fails with it."""


CHANNEL_MESSAGE_LENGTHS = {0x80: 3, 0x90: 3, 0xA0: 3, 0xB0: 3, 0xC0: 2, 0xD0: 2, 0xE0: 3}


def midi_file_events(data, whole=True):
    """The channel messages of a Standard MIDI File of the player's kind (format 0, one track,
    1000 ticks a quarter at 1,000,000 microseconds: one tick a millisecond), as (milliseconds,
    bytes), meta events left out. whole: the file is checked as it is left at the end, strictly
    (the track's length ends the file, every delta at most four bytes, every event well formed,
    the End of Track last); else a file still being written is read as far as its track goes.
    Raises MidiFileError with the reason."""
    def need(condition, reason):
        if not condition:
            raise MidiFileError(reason)
    need(data[:8] == b"MThd\x00\x00\x00\x06" and data[8:12] == b"\x00\x00\x00\x01",
         "no format 0 header: %r" % data[:22])
    need(not whole or data[12:14] == b"\x03\xe8", "not 1000 ticks a quarter")
    need(data[14:18] == b"MTrk", "no track")
    length = int.from_bytes(data[18:22], "big")
    need(not whole or 22 + length == len(data),
         "the track's length %d does not match the file's %d bytes" % (length, len(data) - 22))
    end = min(22 + length, len(data))
    position, tick, events, ended = 22, 0, [], False
    while position < end:
        need(not ended, "an event after the End of Track")
        delta, count = 0, 0
        while True:
            need(position < end, "a delta cut short")
            byte = data[position]
            position += 1
            count += 1
            delta = (delta << 7) | (byte & 0x7F)
            if byte < 0x80:
                break
        need(count <= 4, "a delta time of %d bytes" % count)
        tick += delta
        need(position < end, "an event cut short")
        status = data[position]
        if status == 0xFF:
            need(position + 3 <= end, "a meta event cut short")
            kind, size = data[position + 1], data[position + 2]
            need(size < 0x80 and position + 3 + size <= end, "a broken meta event")
            ended = kind == 0x2F
            position += 3 + size
            continue
        need(0x80 <= status < 0xF0, "status byte %02x at %d" % (status, position))
        size = CHANNEL_MESSAGE_LENGTHS[status & 0xF0]
        event = data[position:position + size]
        need(len(event) == size and all(b < 0x80 for b in event[1:]), "a broken event at %d" % position)
        events.append((tick, event))
        position += size
    need(ended or not whole, "no End of Track")
    return events


def read_midi_file(path):
    """The messages of the player's Standard MIDI File as (milliseconds, hex), read as far as it
    is written."""
    with open(path, "rb") as file:
        data = file.read()
    return [(tick, event.hex(" ")) for tick, event in midi_file_events(data, whole=False)]


def left_sounding(messages):
    """What the messages (bytes each) leave on: sounding notes and held dampers, by channel."""
    sounding, damper = set(), set()
    for message in messages:
        kind, channel = message[0] & 0xF0, message[0] & 0x0F
        if kind == 0x90 and message[2] > 0:
            sounding.add((channel, message[1]))
        elif kind in (0x80, 0x90):
            sounding.discard((channel, message[1]))
        elif kind == 0xB0 and message[1] == 64:
            (damper.add if message[2] >= 64 else damper.discard)(channel)
        elif kind == 0xB0 and message[1] == 121:
            damper.discard(channel)
        elif kind == 0xB0 and message[1] in (120, 123):
            sounding = {(c, n) for c, n in sounding if c != channel}
    return sorted(sounding), sorted(damper)


def player(name):
    """The built player beside these tests' build folder: PLAYER_DIR or ../../../build."""
    folder = os.environ.get("PLAYER_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
    return os.path.join(folder, name)
