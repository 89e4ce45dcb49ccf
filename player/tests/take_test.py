"""A take is never lost or corrupted, and a failure is never reported as success: the player's
recording, its WAV rendering and its serial device, each meeting a full disk, a file-size limit,
an immutable file, a removed folder, a device that cannot be a recording, an unplugged adapter.
After every failure, and while the player still runs, the recording is checked whole: a valid
Standard MIDI File with no note left on. The failure shows at once on the player's line, the
other outputs play on, and the player ends with status 2 and one line naming the file and why.

Small tmpfs folders are mounted for the full disks (root); where mounting is not allowed the
test is skipped, and fails under CI."""

import errno
import fcntl
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, left_sounding, midi_file_events, own_folder, player  # noqa: E402

SKIP = 77
SOUND_FONT = "/usr/share/sounds/sf2/default-GM.sf2"
LIT = "\u25a0"


def skip_all(reason):
    print("skipped: " + reason)
    sys.exit(1 if os.environ.get("CI") else SKIP)


def check_midi_file(path):
    """The whole file checked as a Standard MIDI File of the player's kind, and at its end no note
    sounding and no damper down. Gives the channel messages as (milliseconds, hex)."""
    with open(path, "rb") as file:
        events = midi_file_events(file.read())
    sounding, damper = left_sounding([event for _, event in events])
    assert not sounding, "notes left on: %s" % sounding
    assert not damper, "the damper left down on %s" % damper
    return [(tick, event.hex(" ")) for tick, event in events]


def check_wav_file(path):
    """The header agrees with the data: RIFF and data sizes, whole frames. Gives the seconds."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and data[36:40] == b"data", data[:44]
    riff, size = int.from_bytes(data[4:8], "little"), int.from_bytes(data[40:44], "little")
    assert riff == len(data) - 8, "RIFF size %d, file %d bytes" % (riff, len(data))
    assert size == len(data) - 44 and size % 4 == 0, "data size %d, %d bytes of data" % (size, len(data) - 44)
    return size / (44100 * 4)


def read_while_written(check, path):
    """The file checked while the player writes it: a read that falls between the two writes of
    one message (its bytes, then the size that counts them) is read again."""
    for _ in range(100):
        try:
            return check(path)
        except AssertionError as error:
            last = error
        time.sleep(0.01)
    raise last


class Tmpfs:
    """A small tmpfs folder of the test's own."""

    def __init__(self, size):
        self.path = tempfile.mkdtemp(prefix="sonapad-take-")
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", self.path],
                                capture_output=True)
        if result.returncode != 0:
            os.rmdir(self.path)
            raise unittest.SkipTest("cannot mount a tmpfs: " + result.stderr.decode(errors="replace"))

    def fill(self):
        """Leaves no free byte."""
        with open(os.path.join(self.path, "filler"), "wb", buffering=0) as filler:
            block = b"\0" * 4096
            try:
                while True:
                    filler.write(block)
            except OSError as error:
                assert error.errno == errno.ENOSPC, error
            try:
                while True:
                    filler.write(b"\0")
            except OSError:
                pass

    def close(self):
        subprocess.run(["umount", "-l", self.path], capture_output=True)
        shutil.rmtree(self.path, ignore_errors=True)


class Run:
    """One run of the player on a pseudo-terminal, with a pseudo-terminal as its serial device in
    the serial build: the other output that must play on."""

    def __init__(self, options, program="sonapad-mpu", limit=None, cwd=None, serial=True):
        self.device = None
        if program == "sonapad-serial" and serial:
            self.device, self.player_side = pty.openpty()
            options = ["--serial-device", os.ttyname(self.player_side), *options]
        # Only the outputs named: no MIDI port besides them.
        argv = [player(program), *options, "GM.TXT"]
        if limit is not None:
            argv = ["prlimit", "--fsize=%d:%d" % (limit, limit), *argv]
        self.sent = b""
        self.t = FakeTerminal(argv, cwd=cwd)

    def start(self):
        t = self.t
        assert t.wait_for(t.playing), t.output
        assert t.wait_for(lambda: "PROG#" in t.row(4)), t.output
        return t

    def drain(self):
        while self.device is not None and select.select([self.device], [], [], 0)[0]:
            try:
                self.sent += os.read(self.device, 4096)
            except OSError:
                return

    def play_until(self, predicate, most=3000):
        """Plays notes until the predicate holds; gives whether it did."""
        t = self.t
        for i in range(most):
            if i % 16 == 0:
                t.pump(0.005)
                self.drain()
                if predicate():
                    return True
            t.press("v")
            t.release("v")
        return t.wait_for(predicate)

    def status_line(self):
        return self.t.row(24)

    def last_words(self):
        return self.t.output[self.t.output.rindex(b"\x1b[?1049l"):].decode(errors="replace")

    def end(self):
        self.t.press("esc")
        status = self.t.finish()
        self.drain()
        return status

    def close(self):
        if self.t.process.poll() is None:
            self.t.process.kill()
        if self.device is not None:
            os.close(self.device)
            os.close(self.player_side)


def hold_a_note(t):
    """SHIFT (the damper) and Z held, so that the failure comes while a note sounds."""
    t.press("shift")
    t.pump(0.05)
    t.press("z")
    assert t.wait_for(lambda: t.screen.display[8][3] == LIT)


class RecordingFails(unittest.TestCase):
    def test_a_failure_during_the_performance_keeps_the_take_whole(self):
        # what fails, how the folder and the run are set up, what the player says
        cases = [
            ("a full disk", "No space left on device"),
            ("the file-size limit", "File too large"),
            ("the file made immutable", "Operation not permitted"),
            ("the folder removed", "removed while recording"),
        ]
        for what, reason in cases:
            with self.subTest(what=what):
                disk = Tmpfs("256k")
                try:
                    folder = os.path.join(disk.path, "takes")
                    os.mkdir(folder)
                    recording = os.path.join(folder, "take.mid")
                    run = Run(["--record", "take.mid"], program="sonapad-serial", cwd=folder,
                              limit=2048 if what == "the file-size limit" else None)
                    keeper = None
                    try:
                        t = run.start()
                        hold_a_note(t)
                        check_midi_file(recording)  # whole while the note sounds
                        if what == "a full disk":
                            disk.fill()
                        elif what == "the file made immutable":
                            subprocess.run(["chattr", "+i", recording], check=True)
                        elif what == "the folder removed":
                            keeper = os.open(recording, os.O_RDONLY)  # to read what was written after all
                            shutil.rmtree(folder)
                            recording = "/proc/self/fd/%d" % keeper
                        self.assertTrue(run.play_until(lambda: reason in run.status_line()), run.status_line())
                        self.assertIn("take.mid", run.status_line())
                        before = check_midi_file(recording)  # whole, the held note let go
                        self.assertIn("90 39 40", [message for _, message in before])
                        # The player plays on: the key lights, the serial device has the note.
                        t.release("z")
                        t.press("x")
                        self.assertTrue(t.wait_for(lambda: t.screen.display[8][5] == LIT))
                        self.assertTrue(t.wait_for(lambda: run.drain() or b"\x90\x3b\x40" in run.sent))
                        self.assertEqual(check_midi_file(recording), before, "nothing written after the failure")
                        self.assertEqual(run.end(), 2)
                        self.assertEqual(check_midi_file(recording), before)
                        words = run.last_words()
                        self.assertEqual(words.count("sonapad-serial: "), 1, words)
                        self.assertIn("sonapad-serial: take.mid: " + reason, words)
                    finally:
                        run.close()
                        if keeper is not None:
                            os.close(keeper)
                        subprocess.run(["chattr", "-i", recording], capture_output=True)
                finally:
                    disk.close()

    def test_a_take_that_cannot_be_had_is_refused_before_the_performance(self):
        disk = Tmpfs("64k")
        try:
            fifo = os.path.join(disk.path, "fifo")
            os.mkfifo(fifo)
            read_only = os.path.join(disk.path, "read-only")
            os.mkdir(read_only)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=16k", "tmpfs", read_only], check=True)
            full = os.path.join(disk.path, "full")
            os.mkdir(full)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", full], check=True)
            Tmpfs.fill(type("Full", (), {"path": full})())
            # --record PATH, the file-size limit, what the player says
            cases = [
                ("/dev/full", None, "/dev/full: not a regular file"),
                ("/dev/null", None, "/dev/null: not a regular file"),
                (fifo, None, fifo + ": not a regular file"),
                (disk.path, None, disk.path + ": not a regular file"),
                (os.path.join(read_only, "take.mid"), None, "take.mid: Read-only file system"),
                (os.path.join(full, "take.mid"), None, "take.mid: No space left on device"),
                (os.path.join(disk.path, "take.mid"), 100, "take.mid: File too large"),
                (os.path.join(disk.path, "no-folder", "take.mid"), None, "take.mid: No such file or directory"),
                (os.path.join(disk.path, "a\x1b]0;title\x07", "take.mid"), None,  # a name that sets the title
                 "a\\x1b]0;title\\x07/take.mid: No such file or directory"),
                (os.path.join(disk.path, "C:\\TAKES", "take.mid"), None,  # a backslash is shown as it is
                 "C:\\TAKES/take.mid: No such file or directory"),
            ]
            for path, limit, reason in cases:
                with self.subTest(path=path, limit=limit):
                    run = Run(["--record", path], limit=limit)
                    try:
                        self.assertEqual(run.t.finish(), 2)
                        self.assertFalse(run.t.playing(), "the terminal was taken")
                        self.assertIn(reason, run.t.output.decode(errors="replace"))
                        self.assertNotIn(b"\x1b]0;", run.t.output)
                        if os.path.isdir(os.path.dirname(path)):
                            self.assertNotIn("take.mid", os.listdir(os.path.dirname(path)))
                    finally:
                        run.close()
            self.assertEqual(sorted(os.listdir(disk.path)), ["fifo", "full", "read-only"], "nothing left behind")
            subprocess.run(["umount", read_only])
            subprocess.run(["umount", full])
        finally:
            disk.close()


class NeverReplaced(unittest.TestCase):
    def test_each_run_takes_a_file_of_its_own(self):
        with tempfile.TemporaryDirectory() as folder:
            take = os.path.join(folder, "take.mid")
            with open(take, "wb") as older:
                older.write(b"an older take")
            # Two players at once into the same name, and a run that plays nothing.
            runs = [Run(["--record", take]) for _ in range(2)]
            try:
                names = []
                for run in runs:
                    t = run.start()
                    self.assertTrue(t.wait_for(lambda: "take-" in run.status_line()), run.status_line())
                    names.append(run.status_line().split("recording ")[1].split()[0])
                self.assertEqual(sorted(names), [os.path.join(folder, "take-2.mid"), os.path.join(folder, "take-3.mid")])
                for run, key in zip(runs, "vb"):
                    run.t.press(key)
                    run.t.release(key)
                    run.t.pump(0.1)
                    self.assertEqual(run.end(), 0)
                for run, name, note in zip(runs, names, ("3e", "40")):
                    self.assertIn("90 %s 40" % note, [m for _, m in check_midi_file(name)])
                    self.assertIn("recorded to %s (%s was there)" % (name, take), run.last_words())
            finally:
                for run in runs:
                    run.close()
            with open(take, "rb") as older:
                self.assertEqual(older.read(), b"an older take")
            # The automatic name, twice in the same second: a JACK server of no one's, so that
            # only a system with an ALSA sequencer has an output.
            env = {"JACK_DEFAULT_SERVER": "sonapad-none-%d" % os.getpid()}
            runs = [FakeTerminal([player("sonapad-mpu"), "GM.TXT"], cwd=folder, env=env) for _ in range(2)]
            try:
                for t in runs:
                    self.assertTrue(t.wait_for(lambda: "MIDI: " in t.row(24)), t.output)
                if "recording sonapad-" not in runs[0].row(24):
                    self.skipTest("this system has a MIDI output: " + runs[0].row(24))
                for t in runs:
                    t.press("esc")
                    self.assertEqual(t.finish(), 0)
                automatic = sorted(n for n in os.listdir(folder) if n.startswith("sonapad-"))
                self.assertEqual(len(automatic), 2, automatic)
                for name in automatic:
                    check_midi_file(os.path.join(folder, name))
            finally:
                for t in runs:
                    if t.process.poll() is None:
                        t.process.kill()


@unittest.skipUnless(shutil.which("sox") and os.path.exists(SOUND_FONT), "no sox or no General MIDI sound font")
class WavRendering(unittest.TestCase):
    def test_a_pause_is_written_as_it_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            wav = os.path.join(folder, "take.wav")
            run = Run(["--synth-wav", wav])
            try:
                t = run.start()
                # The file grows on its own, its header right each time it is read.
                grown = read_while_written(check_wav_file, wav)
                self.assertTrue(t.wait_for(lambda: read_while_written(check_wav_file, wav) > grown + 1.0, 30),
                                "no second of silence written in the pause")
                self.assertEqual(run.end(), 0)
                self.assertGreater(check_wav_file(wav), grown + 3.0, "and two seconds to ring out")
            finally:
                run.close()

    def test_a_failure_keeps_the_wav_whole_and_the_recording_plays_on(self):
        # which file meets the full disk (or the file-size limit), what the player says
        cases = [("wav", "full", "No space left on device"), ("wav", "limit", "File too large"),
                 ("mid", "full", "No space left on device"), ("both", "full", "No space left on device")]
        for failing, how, reason in cases:
            with self.subTest(failing=failing, how=how):
                disk, other = Tmpfs("512k"), own_folder(self)
                try:
                    # The failing files by the names a user gives in the folder he plays in.
                    wav = "take.wav" if failing in ("wav", "both") else os.path.join(other, "take.wav")
                    mid = "take.mid" if failing in ("mid", "both") else os.path.join(other, "take.mid")
                    run = Run(["--synth-wav", wav, "--record", mid], cwd=disk.path,
                              limit=300000 if how == "limit" else None)
                    wav, mid = os.path.join(disk.path, wav), os.path.join(disk.path, mid)
                    try:
                        t = run.start()
                        hold_a_note(t)
                        if how == "full":
                            disk.fill()
                        names = {"wav": ["take.wav"], "mid": ["take.mid"], "both": ["take.wav", "take.mid"]}[failing]
                        if failing == "mid":
                            self.assertTrue(run.play_until(lambda: reason in run.status_line()), run.status_line())
                        else:
                            # The rendering fails on its own as the time passes, the note held.
                            self.assertTrue(t.wait_for(lambda: reason in run.status_line(), 30), run.status_line())
                        read_while_written(check_wav_file, wav)
                        check_midi_file(mid)
                        if failing == "both":
                            self.assertTrue(run.play_until(lambda: "take.mid" in run.status_line()))
                        t.release("z")
                        t.press("x")
                        t.release("x")
                        t.pump(0.1)
                        self.assertEqual(run.end(), 2)
                        recorded = [m for _, m in check_midi_file(mid)]
                        if failing == "wav":
                            self.assertIn("90 3b 40", recorded, "the recording plays on")
                        seconds = check_wav_file(wav)
                        if failing == "mid":
                            self.assertGreater(seconds, 2.0, "the rendering plays on")
                        words = run.last_words()
                        for name in names:
                            self.assertEqual(words.count("sonapad-mpu: %s: %s" % (name, reason)), 1, words)
                    finally:
                        run.close()
                finally:
                    disk.close()

    def test_a_wav_that_cannot_be_had_is_refused_before_the_performance(self):
        with tempfile.TemporaryDirectory() as folder:
            wav = os.path.join(folder, "take.wav")
            # the options; the WAV opened before the recording is refused is not left behind
            for options in (["--synth-wav", "/dev/full"], ["--synth-wav", "/dev/null"],
                            ["--synth-wav", wav, "--record", "/dev/full"]):
                with self.subTest(options=options):
                    run = Run(options)
                    try:
                        self.assertEqual(run.t.finish(), 2)
                        self.assertFalse(run.t.playing())
                        self.assertIn(options[-1] + ": not a regular file", run.t.output.decode(errors="replace"))
                        self.assertEqual(os.listdir(folder), [])
                    finally:
                        run.close()


class SerialDeviceFails(unittest.TestCase):
    def test_an_unplugged_adapter_or_a_reader_gone_shows_and_the_take_plays_on(self):
        cases = (("pty closed", "Input/output error"), ("fifo reader gone", "Broken pipe"),
                 ("fifo reader stalled", "takes no more bytes"))
        for what, reason in cases:
            with self.subTest(what=what):
                folder = own_folder(self)
                recording = os.path.join(folder, "take.mid")
                if what == "pty closed":
                    device, player_side = pty.openpty()
                    path = os.ttyname(player_side)
                else:
                    path = os.path.join(folder, "midi")
                    os.mkfifo(path)
                    device = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                    fcntl.fcntl(device, 1031, 4096)  # F_SETPIPE_SZ: a page, filled by a few hundred notes
                    player_side = None
                run = Run(["--serial-device", path, "--record", recording], program="sonapad-serial", serial=False)
                try:
                    t = run.start()
                    if player_side is not None:
                        os.close(player_side)
                        player_side = None
                    hold_a_note(t)
                    if what != "fifo reader stalled":
                        os.close(device)  # unplugged
                        device = None
                    self.assertTrue(run.play_until(lambda: reason in run.status_line()), run.status_line())
                    t.release("z")
                    t.press("x")
                    t.release("x")
                    self.assertTrue(t.wait_for(lambda: "80 3b 40" in [m for _, m in
                                                                      read_while_written(check_midi_file, recording)]),
                                    "the recording plays on")
                    self.assertEqual(run.end(), 2)
                    self.assertIn("sonapad-serial: %s: %s" % (path, reason), run.last_words())
                    check_midi_file(recording)
                finally:
                    run.close()
                    for fd in (device, player_side):
                        if fd is not None:
                            os.close(fd)

    def test_a_device_that_is_none_is_refused_at_once(self):
        with tempfile.TemporaryDirectory() as folder:
            regular = os.path.join(folder, "device")
            open(regular, "w").close()
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            for path, reason in ((regular, "a regular file, not a serial device"), (fifo, "no one reads this pipe"),
                                 (os.path.join(folder, "none"), "No such file or directory")):
                with self.subTest(path=path):
                    run = Run(["--serial-device", path], program="sonapad-serial", serial=False)
                    try:
                        self.assertEqual(run.t.finish(), 2)
                        self.assertFalse(run.t.playing())
                        self.assertIn("%s: %s" % (path, reason), run.t.output.decode(errors="replace"))
                        self.assertEqual(os.path.getsize(regular), 0)
                    finally:
                        run.close()


def can_mount():
    folder = tempfile.mkdtemp()
    try:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", folder], capture_output=True).returncode:
            return False
        subprocess.run(["umount", folder])
        return True
    finally:
        os.rmdir(folder)


if __name__ == "__main__":
    if os.geteuid() != 0 or not can_mount():
        skip_all("mounting the small disks needs root")
    if shutil.which("prlimit") is None or shutil.which("chattr") is None:
        skip_all("no prlimit or chattr")
    unittest.main()
