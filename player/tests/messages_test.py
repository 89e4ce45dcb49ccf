"""What the player tells its user, and how it starts when things around it are not as they
should be: its options and --help, text from outside shown escaped, standard descriptors closed,
a tone-name file or a sound font it cannot read, the player's own terminal named as its serial
device, too few descriptors, and a FIFO as an output."""

import os
import re
import shutil
import termios
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, own_folder, player  # noqa: E402

PLAYER = player("sonapad-mpu")


def run_plain(*arguments):
    """The player with no terminal at all: what it says of its options, and its status."""
    done = subprocess.run([PLAYER, *arguments], stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


class Options(unittest.TestCase):
    def test_help_and_refused_options(self):
        # arguments, status, text that must be in what the player said
        cases = [
            (["-h"], 0, "--virtual"),
            (["--help"], 0, "--record FILE.mid"),
            (["--no-midi", "GM.TXT"], 2, "--no-midi is gone"),
            (["GM.TXT", "--record", "x.mid"], 2, "options come before the tone-name file"),
            (["GM.TXT", "5", "-h"], 2, "(-h came after it)"),
            (["--keys", "mouse"], 2, "--keys takes auto, terminal, x11 or evdev"),
            (["--record"], 2, "--record needs a value"),
            (["--frobnicate"], 2, "unknown option --frobnicate"),
            (["--serial-device", "/dev/null"], 2, "unknown option --serial-device"),  # the MPU-401 build's
            (["--connect", ""], 2, "--connect needs the name of a port"),
        ]
        for arguments, status, text in cases:
            with self.subTest(arguments=arguments):
                code, out, err = run_plain(*arguments)
                self.assertEqual(code, status, out + err)
                self.assertIn(text, out + err)
                self.assertEqual(len(err.splitlines()), 0 if status == 0 else 1, err)

    def test_help_lists_every_option_once(self):
        _, out, _ = run_plain("--help")
        for option in ("--keys", "--layout", "--midi-api", "--connect", "--virtual", "--record", "--synth ",
                       "--synth-wav", "--soundfont", "--version", "--help"):
            self.assertEqual(out.count("  " + option), 1, option)
        self.assertNotIn("--no-midi", out)
        self.assertNotIn("--serial-device", out)
        self.assertIn("--serial-device", subprocess.run([player("sonapad-serial"), "--help"], capture_output=True,
                                                        text=True).stdout)

    def test_no_arguments_the_program_s_usage_and_the_player_s_help(self):
        t = FakeTerminal([PLAYER])
        self.assertEqual(t.finish(), 255)
        after = t.output[t.output.rindex(b"\x1b[?1049l"):].decode(errors="replace")
        lines = [line for line in re.sub(r"\x1b\[[0-9;?<>]*[A-Za-z]", "", after).splitlines() if line.strip()]
        self.assertEqual(len(lines), 2, lines)
        self.assertIn("[Note name file] [tone number] [velocity]", lines[0])  # the program's own
        self.assertTrue(lines[1].startswith("sonapad-mpu: ") and "sonapad-mpu --help" in lines[1], lines[1])

    def test_version_is_one_line_of_name_and_version(self):
        for name in ("sonapad-mpu", "sonapad-serial"):
            with self.subTest(name=name):
                done = subprocess.run([player(name), "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=20)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertRegex(done.stdout, r"\A%s \d+\.\d+\.\d+\n\Z" % name)

    def test_no_terminal_says_so(self):
        code, _, err = run_plain("GM.TXT")
        self.assertEqual((code, err.strip()), (2, "sonapad-mpu: standard input is no terminal; the player plays in one"))


class OutsideText(unittest.TestCase):
    def test_a_file_name_with_control_bytes_is_shown_escaped(self):
        with tempfile.TemporaryDirectory() as folder:
            # A name that would set the window title and the clipboard, were it written raw.
            name = os.path.join(folder, "\x1b]2;owned\x07\x1b]52;c;Zm9v\x07\u009b.mid")
            t = FakeTerminal([PLAYER, "--record", name, "GM.TXT"])
            self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4)), t.output)
            self.assertTrue(t.wait_for(lambda: "\\x1b]2;owned" in t.row(24)), t.row(24))
            t.press("esc")
            self.assertEqual(t.finish(), 0)
            self.assertNotIn(b"\x1b]2;owned", t.output)
            self.assertNotIn(b"\x1b]52", t.output)
            self.assertNotIn("\u009b".encode(), t.output)
            # And in the last words: the same name in a folder that is not there.
            t = FakeTerminal([PLAYER, "--record", os.path.join(folder, "\x1b]2;gone\x07", "x.mid"), "GM.TXT"])
            self.assertEqual(t.finish(), 2)
            self.assertIn(b"\\x1b]2;gone\\x07", t.output)
            self.assertNotIn(b"\x1b]2;gone", t.output)


class Surroundings(unittest.TestCase):
    def setUp(self):
        # A copy of the player in a folder of its own (drive A:), which everyone may read.
        self.folder = own_folder(self)
        os.chmod(self.folder, 0o755)
        shutil.copy(PLAYER, self.folder)
        shutil.copy(os.path.join(os.path.dirname(PLAYER), "GM.TXT"), self.folder)
        self.player = os.path.join(self.folder, "sonapad-mpu")
        self.recording = os.path.join(self.folder, "take.mid")

    def test_closed_standard_descriptors(self):
        # The tone-name file is read and the player plays as in a terminal: channel 1, the first
        # tone's name, the keys heard.
        for closing in ("2>&-", ">&-", ">&- 2>&-"):
            with self.subTest(closing=closing):
                t = FakeTerminal(["sh", "-c", 'exec "$0" --record "$1" GM.TXT ' + closing, self.player,
                                  self.recording])
                self.assertTrue(t.wait_for(lambda: "Acoustic Grand Piano" in t.row(5)), t.output[-400:])
                self.assertEqual(t.row(3), "MIDI CH   :  1")
                t.press("esc")
                self.assertEqual(t.finish(), 0)
        t = FakeTerminal(["sh", "-c", 'exec "$0" GM.TXT <&-', self.player])
        self.assertEqual(t.finish(), 2)
        self.assertIn(b"standard input is no terminal", t.output)

    def test_a_tone_file_that_cannot_be_read(self):
        fifo = os.path.join(self.folder, "FIFO.TXT")
        os.mkfifo(fifo)
        locked = os.path.join(self.folder, "LOCKED.TXT")
        shutil.copy(os.path.join(self.folder, "GM.TXT"), locked)
        os.chmod(locked, 0)
        os.mkdir(os.path.join(self.folder, "FOLDER.TXT"))
        takes = os.path.join(self.folder, "takes")  # a folder that someone other than root can write
        os.mkdir(takes)
        os.chmod(takes, 0o777)
        as_someone = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        # file, the player's line after the program's own message
        cases = [("FIFO.TXT", "FIFO.TXT: not a regular file"), ("FOLDER.TXT", "FOLDER.TXT: a folder"),
                 ("LOCKED.TXT", "LOCKED.TXT: Permission denied")]
        for name, reason in cases:
            with self.subTest(name=name):
                prefix = as_someone if name == "LOCKED.TXT" else []
                if prefix and shutil.which("setpriv") is None:
                    self.skipTest("no setpriv to read the file as someone else than root")
                t = FakeTerminal(prefix + [self.player, "--record", os.path.join(takes, "x.mid"), name])
                self.assertEqual(t.finish(timeout=10), 255, t.output[-400:])
                after = t.output[t.output.rfind(b"\x1b[?1049l"):].decode()
                self.assertIn("No such file :A:\\" + name, after)
                self.assertIn("sonapad-mpu: A:\\%s is %s/%s" % (name, self.folder, reason), after)

    def test_too_few_descriptors_are_told_in_one_line(self):
        # Each limit either plays (and ESC ends it) or is refused with one line of the
        # player's that says why, and the terminal is left as it was. (Below 4 the system
        # cannot even load the player's libraries, and says so itself.)
        for limit in range(4, 13):
            with self.subTest(limit=limit):
                t = FakeTerminal(["sh", "-c", 'ulimit -n %d && exec "$0" --record "$1" GM.TXT' % limit, self.player,
                                  self.recording])
                if t.wait_for(lambda: "PROG#" in t.row(4) or t.process.poll() is not None, 10) and \
                        t.process.poll() is None:
                    t.press("esc")
                    self.assertEqual(t.finish(), 0)
                    continue
                self.assertEqual(termios.tcgetattr(t.master)[:6], t.modes_before[:6], "the terminal's modes")
                status = t.finish()
                self.assertNotEqual(status, 0)
                start = t.output.rfind(b"\x1b[?1049l")
                said = re.sub(r"\x1b\[[0-9;?<>]*[A-Za-z]", "", t.output[start + 1:].decode(errors="replace"))
                own = [line for line in said.splitlines() if line.startswith("sonapad-mpu: ")]
                self.assertEqual(len(own), 1, said)
                self.assertRegex(own[0], "(descriptors|Too many open files)", said)

    def test_the_player_s_own_terminal_is_no_serial_device(self):
        # Written raw MIDI bytes, the terminal would show garbage and be left at 0 bit/s.
        serial = player("sonapad-serial")
        for device in ("/dev/tty", '"$(tty)"', "/dev/stdout", "/proc/self/fd/0"):
            with self.subTest(device=device):
                t = FakeTerminal(["sh", "-c", 'exec "$0" --record "$1" --serial-device %s GM.TXT' % device, serial,
                                  self.recording])
                self.assertTrue(t.wait_for(lambda: t.process.poll() is not None, 10), t.output[-400:])
                self.assertEqual(termios.tcgetattr(t.master)[:6], t.modes_before[:6], "the terminal's modes")
                self.assertEqual(t.finish(), 2, t.output[-400:])
                self.assertNotIn(b"\x1b[?1049h", t.output)
                said = t.output.decode(errors="replace").strip().splitlines()
                self.assertEqual(len(said), 1, said)
                self.assertIn("is this player's terminal", said[0])
                self.assertFalse(os.path.exists(self.recording), "a recording of nothing was left")

    def test_a_sound_font_that_is_no_file_is_refused_at_once(self):
        # Read by FluidSynth, a FIFO would hold the start up and a folder fail in its words.
        fifo = os.path.join(self.folder, "font.sf2")
        os.mkfifo(fifo)
        for font, reason in ((fifo, fifo + ": not a regular file"), (self.folder, self.folder + ": a folder"),
                             ("/dev/zero", "/dev/zero: not a regular file")):
            for output in (["--synth-wav", os.path.join(self.folder, "x.wav")], ["--synth"]):
                with self.subTest(font=font, output=output[0]):
                    t = FakeTerminal([PLAYER, *output, "--soundfont", font, "GM.TXT"])
                    self.assertEqual(t.finish(timeout=10), 2, t.output)
                    self.assertNotIn(b"\x1b[?1049h", t.output)
                    said = t.output.decode(errors="replace").strip().splitlines()
                    self.assertEqual(len(said), 1, said)
                    self.assertIn(reason, said[0])
                    self.assertFalse(os.path.exists(os.path.join(self.folder, "x.wav")))

    def test_a_fifo_as_an_output_is_refused_at_once(self):
        # Opened, a FIFO would wait for a reader; the screen is never taken. (A FIFO as the sound
        # font, which the synthesizer reads, is refused with the other files that are none.)
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        for program, option in (("sonapad-mpu", "--record"), ("sonapad-serial", "--serial-device")):
            with self.subTest(option=option):
                t = FakeTerminal([player(program), option, fifo, "GM.TXT"])
                self.assertEqual(t.finish(), 2, t.output)
                self.assertIn(fifo.encode(), t.output)
                self.assertNotIn(b"\x1b[?1049h", t.output)


if __name__ == "__main__":
    unittest.main()
