"""The player on a terminal that speaks the kitty keyboard protocol: key presses and releases
reach the MIDI line and the screen, and the terminal is put back on every way out."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, RecordedRun, own_folder, player, read_midi_file, wait  # noqa: E402

LIT, DARK = "\u25a0", "\u25a1"


FAREWELL = ["b0 7b 00", "b0 79 00"]


def recorded_so_far(path):
    """The messages of a recording still being written; nothing while a write is under way."""
    try:
        return [m for _, m in read_midi_file(path)]
    except (OSError, AssertionError, IndexError, ValueError):
        return []


class PlayerRun(RecordedRun):
    """One run of sonapad-mpu recording to a MIDI file in a folder of its own."""

    def __init__(self, arguments=("GM.TXT",), options=(), kitty=True, program="sonapad-mpu", folder=None):
        super().__init__()
        executable = player(program)
        if folder is not None:  # a copy of the player in a folder with its own tone-name files
            shutil.copy(executable, folder)
            executable = os.path.join(folder, program)
        self.terminal = FakeTerminal([executable, "--record", self.recording, *options, *arguments],
                                     kitty=kitty)

    def start(self):
        assert self.terminal.wait_for(self.terminal.playing), self.terminal.output
        assert self.terminal.wait_for(lambda: "PROG#" in self.terminal.row(4)), self.terminal.output
        return self.terminal

    def square(self, row, column):
        return self.terminal.screen.display[row - 1][column - 1]

    def wait_square(self, row, column, text):
        return self.terminal.wait_for(lambda: self.square(row, column) == text, 3.0)



class Playing(unittest.TestCase):
    def test_keys_play_light_and_end(self):
        run = PlayerRun()
        try:
            t = run.start()
            t.press("z")  # A3: the first white key of the lower row, row 9 column 4
            self.assertTrue(run.wait_square(9, 4, LIT), t.screen.display[8])
            t.send(t.event("z", 2))  # a repeat is no key change
            t.pump(0.15)
            t.release("z")
            self.assertTrue(run.wait_square(9, 4, DARK))
            t.press("shift")
            t.pump(0.1)  # in one sweep with C, SHIFT would come after it: the lower scan code first
            t.press("c")
            t.release("c")
            t.release("shift")
            t.pump(0.2)
            t.press("up")  # velocity 64 -> 65 on the press, 66 on the release
            t.release("up")
            self.assertTrue(t.wait_for(lambda: t.row(6).endswith(" 66")), t.row(6))
            t.press("c")
            t.release("c")
            t.pump(0.2)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
            self.assertEqual(run.messages(), ["c0 00", "90 39 40", "80 39 40", "b0 40 7f", "90 3c 40",
                                              "80 3c 40", "b0 40 00", "90 3c 42", "80 3c 40"] + FAREWELL)
            timeline = read_midi_file(run.recording)
            self.assertGreaterEqual(timeline[2][0] - timeline[1][0], 150, "real time stamps: the key was held")
            # Everything written is UTF-8 text and the terminal's own sequences; no Shift-JIS byte.
            t.output.decode("utf-8")
        finally:
            run.close()

    def test_focus_loss_lets_the_held_keys_go(self):
        run = PlayerRun()
        try:
            t = run.start()
            t.press("x")
            self.assertTrue(run.wait_square(9, 6, LIT))
            t.send(b"\x1b[O")
            self.assertTrue(run.wait_square(9, 6, DARK))
            t.press("esc")
            self.assertEqual(t.finish(), 0)
            self.assertEqual(run.messages(), ["c0 00", "90 3b 40", "80 3b 40"] + FAREWELL)
        finally:
            run.close()


class SerialDevice(unittest.TestCase):
    def test_sonapad_serial_writes_the_bytes_to_a_serial_device_at_31250_bit_s(self):
        device_side, player_side = pty.openpty()
        run = PlayerRun(program="sonapad-serial", options=("--serial-device", os.ttyname(player_side)))
        try:
            t = run.start()
            self.assertTrue(t.wait_for(lambda: "at 31250 bit/s" in t.row(24)), t.row(24))
            t.press("m")
            t.release("m")
            t.pump(0.2)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
            sent = b""
            while select.select([device_side], [], [], 0.2)[0]:
                sent += os.read(device_side, 1024)
            self.assertEqual(sent.hex(" "), " ".join(["c0 00", "90 43 40", "80 43 40"] + FAREWELL))
            self.assertEqual(run.messages(), ["c0 00", "90 43 40", "80 43 40"] + FAREWELL)
        finally:
            run.close()
            os.close(device_side)
            os.close(player_side)


class TerminalRestored(unittest.TestCase):
    def check_restored(self, t):
        after = t.output[t.output.rindex(b"\x1b[?1049h"):]
        for sequence in (b"\x1b[<u", b"\x1b[?1004l", b"\x1b[?25h", b"\x1b[?1049l"):
            self.assertIn(sequence, after)
        self.assertLess(after.rindex(b"\x1b[<u"), after.rindex(b"\x1b[?1049l"),
                        "the protocol's flags are popped on the alternate screen, before it is left")
        modes = termios.tcgetattr(t.master)
        self.assertTrue(modes[3] & termios.ECHO and modes[3] & termios.ICANON, "line mode is back")

    def test_after_esc_sigterm_and_sigint(self):
        # key held when the end comes, how it ends, exit status, what the MIDI line ends with
        # (the break interrupt ends the program with 1, and the player lets the held note go; so
        # does a crash, which then ends by its signal; the player's fault matrix tries every way)
        cases = [("esc", 0, FAREWELL), (signal.SIGTERM, 1, ["80 39 40"]), (signal.SIGINT, 1, ["80 39 40"]),
                 (signal.SIGHUP, 1, ["80 39 40"]), (signal.SIGSEGV, -signal.SIGSEGV, ["80 39 40"])]
        for how, status, ending in cases:
            with self.subTest(how=how):
                run = PlayerRun()
                try:
                    t = run.start()
                    t.press("z")
                    self.assertTrue(run.wait_square(9, 4, LIT))
                    if how == "esc":
                        t.press("esc")
                    else:
                        t.process.send_signal(how)
                    t.pump(0.3)
                    modes_checked = t.process.poll() is not None
                    self.assertTrue(modes_checked or t.wait_for(lambda: t.process.poll() is not None))
                    self.check_restored(t)
                    self.assertEqual(t.finish(), status)
                    self.assertEqual(run.messages()[-len(ending):], ending)
                finally:
                    run.close()


class SlowTerminal(unittest.TestCase):
    check_restored = TerminalRestored.check_restored

    def test_a_terminal_that_stops_reading_holds_up_no_note(self):
        run = PlayerRun()
        try:
            t = run.start()
            note_ons = lambda: sum(1 for m in run.messages() if m.startswith("90"))  # noqa: E731
            # The terminal reads nothing from here on. Each change of the window's size has the
            # screen drawn whole, so the terminal's buffer is full after a few dozen; the keys
            # keep coming all the while, and each must reach the recording.
            for i in range(160):
                rows = 25 if i % 2 == 0 else 24
                fcntl.ioctl(t.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
                t.press("z")
                t.release("z")
                self.assertTrue(wait(lambda: note_ons() == i + 1),
                                "the MIDI line waited for the terminal at key %d" % (i + 1))
            unread = struct.unpack("i", fcntl.ioctl(t.master, termios.FIONREAD, b"\0\0\0\0"))[0]
            self.assertGreaterEqual(unread, 4000, "the terminal's buffer (4 KiB on Linux) never filled")
            # The terminal reads again: the screen catches up, drawn whole.
            self.assertTrue(t.wait_for(lambda: t.row(1).startswith("SONAPAD.EXE") and "PROG#" in t.row(4)
                                       and t.row(24).startswith(" SONAPAD/mpu")), t.screen.display)
            t.press("x")
            self.assertTrue(run.wait_square(9, 6, LIT), (run.messages()[-3:], t.screen.display[8], t.output[-500:]))
            t.release("x")
            t.press("esc")
            self.assertEqual(t.finish(), 0)
        finally:
            run.close()

    def fill_the_terminal(self, run):
        """Stops reading the terminal and has the player draw the screen whole until the
        terminal's buffer takes no more; each key's note still reaches the recording."""
        t = run.terminal
        note_ons = lambda: sum(1 for m in run.messages() if m.startswith("90"))  # noqa: E731
        unread = lambda: struct.unpack("i", fcntl.ioctl(t.master, termios.FIONREAD, b"\0\0\0\0"))[0]  # noqa: E731
        last = -1
        for i in range(400):
            fcntl.ioctl(t.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25 if i % 2 == 0 else 24, 80, 0, 0))
            t.press("z")
            t.release("z")
            self.assertTrue(wait(lambda: note_ons() == i + 1), "the MIDI line waited for the terminal")
            if i % 8 == 7:
                if unread() == last and last >= 4000:
                    return
                last = unread()
        self.fail("the terminal's buffer never filled")

    def test_a_terminal_that_stalls_as_the_player_ends_is_given_back(self):
        # An ssh link or a terminal that reads nothing for a second just as ESC ends the player:
        # when it reads again, the keyboard flags, the cursor and the screen are put back.
        run = PlayerRun()
        try:
            t = run.start()
            self.fill_the_terminal(run)
            t.press("esc")
            self.assertTrue(wait(lambda: run.messages()[-2:] == FAREWELL), "ESC did not end the performance")
            # The stall itself: a second, twice what the player once waited before it gave up.
            stalled = time.monotonic()
            while time.monotonic() - stalled < 1.0 and t.process.poll() is None:
                time.sleep(0.02)
            self.assertTrue(t.wait_for(lambda: t.process.poll() is not None, 20), "the player did not end")
            t.pump(0.1)
            self.check_restored(t)
            self.assertEqual(t.finish(), 0)
        finally:
            run.close()

    def test_a_terminal_that_never_reads_again_is_told_of(self):
        # Where the terminal cannot be given back, the player ends all the same and says so.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        words = os.path.join(folder, "words")
        run = PlayerRun()
        run.terminal.process.kill()
        run.terminal.process.wait()
        os.close(run.terminal.master)
        # A recording of its own: the player killed may have made take.mid already, and a new
        # player never writes into a file that is there.
        run.recording = os.path.join(folder, "take.mid")
        run.terminal = FakeTerminal(["sh", "-c", 'exec "$0" --record "$1" GM.TXT 2>"$2"', player("sonapad-mpu"),
                                     run.recording, words])
        try:
            t = run.start()
            self.fill_the_terminal(run)
            t.press("esc")
            self.assertTrue(wait(lambda: t.process.poll() is not None, 60), "the player waits for ever")
            self.assertNotEqual(t.process.returncode, 0)
            with open(words) as said:
                lines = said.read().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("sonapad-mpu: the terminal", lines[0])
            self.assertEqual(run.messages()[-2:], FAREWELL, "the take is whole all the same")
            t.finish()
        finally:
            run.close()

    def test_the_status_line_fits_the_window_also_when_it_narrows(self):
        folder = own_folder(self)
        t = FakeTerminal([player("sonapad-mpu"), "--record", os.path.join(folder, "take.mid"), "GM.TXT"], columns=40)
        try:
            self.assertTrue(t.wait_for(lambda: t.row(24).startswith(" SONAPAD/mpu")), t.row(24))
            fcntl.ioctl(t.master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 30, 0, 0))
            t.screen.resize(24, 30)
            drawn = len(t.output)
            self.assertTrue(t.wait_for(lambda: t.output.count(b"\x1b[7m", drawn) > 0
                                       and t.row(24).startswith(" SONAPAD/mpu")), t.row(24))
            # Each picture of the line no wider than the window it was drawn for: a wrapped line
            # would scroll the screen.
            lines = [line.decode() for line in
                     re.findall(rb"\x1b\[7m(.*?)\x1b\[0m", t.output)]
            self.assertEqual([len(line) for line in lines[:1]], [40])
            self.assertEqual(len(lines[-1]), 30, lines[-1])
            self.assertTrue(t.row(1).startswith("SONAPAD.EXE"), t.row(1))
            t.press("esc")
            self.assertEqual(t.finish(), 0)
        finally:
            if t.process.poll() is None:
                t.process.kill()

    def test_at_80_columns_the_status_line_says_the_output_and_the_key_source(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        takes = os.path.join(folder, "an evening of takes")
        os.mkdir(takes)
        run = PlayerRun(options=("--record", os.path.join(takes, "take.mid")))
        try:
            t = run.start()
            self.assertTrue(t.wait_for(lambda: "keys: " in t.row(24)), t.row(24))
            line = t.row(24)
            self.assertLessEqual(len(line), 80)
            for said in ("MIDI: recording", "keys: terminal"):
                self.assertIn(said, line)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
        finally:
            run.close()


class Suspended(unittest.TestCase):
    def start_in_a_shell_holding_a_note_and_the_damper(self):
        """The player in an interactive shell, as a musician runs it, recording, with A3 and the
        damper held: its terminal, its process id and the recording's path."""
        folder = own_folder(self)
        recording = os.path.join(folder, "take.mid")
        t = FakeTerminal(["/bin/bash", "--norc", "--noprofile", "-i"], env={"PS1": "$ "})
        self.addCleanup(lambda: t.process.poll() is None and t.process.kill())
        t.pump(0.2)
        t.send(("%s --record %s GM.TXT\n" % (player("sonapad-mpu"), recording)).encode())
        self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4)), t.output)
        with open("/proc/%d/task/%d/children" % (t.process.pid, t.process.pid)) as children:
            pid = int(children.read().split()[0])
        # One key a sweep: two pressed together could land in one sweep or in two.
        t.press("z")
        self.assertTrue(t.wait_for(lambda: t.screen.display[8][3] == LIT))
        t.press("shift")
        self.assertTrue(t.wait_for(lambda: "b0 40 7f" in recorded_so_far(recording)))
        return t, pid, recording

    def test_a_shell_s_suspend_lets_the_notes_go_and_fg_plays_on(self):
        # SIGTSTP from elsewhere (in the player, Ctrl+Z is a key), then the shell's fg.
        t, pid, recording = self.start_in_a_shell_holding_a_note_and_the_damper()
        state = lambda: open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0]  # noqa: E731
        os.kill(pid, signal.SIGTSTP)
        self.assertTrue(t.wait_for(lambda: state() == "T"), "the player stops")
        self.assertTrue(t.wait_for(lambda: b"Stopped" in t.output), t.output[-300:])
        self.assertEqual([m for _, m in read_midi_file(recording)],
                         ["c0 00", "90 39 40", "b0 40 7f", "80 39 40", "b0 40 00"], "no note sounds on")
        stopped = t.output[t.output.rindex(b"\x1b[>15u"):]
        for sequence in (b"\x1b[<u", b"\x1b[?25h", b"\x1b[?1049l"):
            self.assertIn(sequence, stopped)
        t.send(b"fg\n")
        self.assertTrue(t.wait_for(lambda: t.output.count(b"\x1b[>15u") == 2), "the terminal is taken again")
        self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4)), "and the screen drawn anew")
        t.press("x")
        self.assertTrue(t.wait_for(lambda: t.screen.display[8][5] == LIT))
        t.release("x")
        t.pump(0.2)
        t.press("esc")
        t.pump(0.3)
        t.send(b"echo status $?; exit\n")
        t.finish()
        self.assertIn(b"status 0", t.output)
        self.assertEqual([m for _, m in read_midi_file(recording)][5:], ["90 3b 40", "80 3b 40"] + FAREWELL)

    def test_a_logout_ends_the_stopped_player_and_leaves_the_shell_s_terminal_alone(self):
        # A shell that goes sends its stopped jobs SIGHUP and SIGCONT: the player, woken, ends
        # without taking the terminal again (reading it from the background would stop it anew).
        t, pid, recording = self.start_in_a_shell_holding_a_note_and_the_damper()
        os.kill(pid, signal.SIGTSTP)
        self.assertTrue(t.wait_for(lambda: b"Stopped" in t.output), t.output[-300:])
        stopped = len(t.output)
        os.kill(pid, signal.SIGHUP)
        os.kill(pid, signal.SIGCONT)
        gone = lambda: not os.path.exists("/proc/%d" % pid) or " Z " in open("/proc/%d/stat" % pid).read()  # noqa: E731
        self.assertTrue(t.wait_for(gone), "the player stays stopped")
        self.assertEqual([m for _, m in read_midi_file(recording)],
                         ["c0 00", "90 39 40", "b0 40 7f", "80 39 40", "b0 40 00"])
        self.assertNotIn(b"\x1b[?1049h", t.output[stopped:], "the terminal was taken again")


class WithoutMidiOutput(unittest.TestCase):
    def test_the_performance_is_recorded_and_the_player_says_where(self):
        with tempfile.TemporaryDirectory() as folder:
            # A JACK server of no one's, so that only a system with an ALSA sequencer has an output.
            t = FakeTerminal([player("sonapad-mpu"), "GM.TXT"], cwd=folder,
                             env={"JACK_DEFAULT_SERVER": "sonapad-none-%d" % os.getpid()})
            self.assertTrue(t.wait_for(t.playing), t.output)
            self.assertTrue(t.wait_for(lambda: "MIDI: " in t.row(24)), t.row(24))
            if "MIDI: recording" not in t.row(24):
                t.press("esc")
                t.finish()
                self.skipTest("this system has a MIDI output: " + t.row(24))
            t.press("v")
            t.release("v")
            t.pump(0.2)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
            recordings = [name for name in os.listdir(folder) if name.startswith("sonapad-") and name.endswith(".mid")]
            self.assertEqual(len(recordings), 1, os.listdir(folder))
            self.assertIn(("the performance was recorded to " + recordings[0]).encode(), t.output)
            messages = [message for _, message in read_midi_file(os.path.join(folder, recordings[0]))]
            self.assertEqual(messages, ["c0 00", "90 3e 40", "80 3e 40"] + FAREWELL)


class WithoutThePlayingArea(unittest.TestCase):
    def test_no_key_source_says_why(self):
        run = PlayerRun(kitty=False)
        try:
            self.assertEqual(run.terminal.finish(), 2)
            self.assertIn(b"does not speak the kitty keyboard protocol", run.terminal.output)
            self.assertIn(b"DISPLAY", run.terminal.output)
            # Nothing was played: the recording asked for is not left behind, empty.
            self.assertFalse(os.path.exists(run.recording), os.listdir(run.folder))
        finally:
            run.close()

    def test_tone_names_beside_the_player_and_the_program_s_message_kept(self):
        with tempfile.TemporaryDirectory() as folder:
            # The file's name in another case than the argument's, as DOS takes names; a name
            # that is no Shift-JIS shows U+FFFD, and a real double-byte name shows as itself.
            with open(os.path.join(folder, "tones.txt"), "wb") as names:
                names.write(b"3\r\nBad \x85\x20name\r\n\x83\x73\x83\x41\x83\x6d\r\n")
            run = PlayerRun(arguments=("TONES.TXT", "1"), folder=folder)
            try:
                t = run.start()
                self.assertTrue(t.wait_for(lambda: "Bad \ufffd name" in t.row(5)), t.row(5))
                self.assertEqual(t.row(3), "MIDI CH   :  3")
                t.press("pgdn")  # ROLL UP: the next program
                self.assertTrue(t.wait_for(lambda: "\u30d4\u30a2\u30ce" in t.row(5)), t.row(5))
                t.press("esc")
                self.assertEqual(t.finish(), 0)
                t.output.decode("utf-8")
            finally:
                run.close()
            run = PlayerRun(arguments=("NOPE.TXT",), folder=folder)
            try:
                self.assertEqual(run.terminal.finish(), 255)
                main_screen = run.terminal.output[run.terminal.output.rindex(b"\x1b[?1049l"):]
                self.assertIn(b"No such file :A:\\NOPE.TXT", main_screen)
                self.assertFalse(os.path.exists(run.recording), "a recording of nothing was left")
            finally:
                run.close()


if __name__ == "__main__":
    unittest.main()
