"""The player's keys from the keyboard's own input events, here as struct input_event records
through a FIFO (--keys evdev:FIFO), on a terminal without the kitty protocol: the records reach
the MIDI line while the terminal has the focus, as its focus reports tell, and only then."""

import errno
import os
import signal
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, RecordedRun, player  # noqa: E402

LIT, DARK = "\u25a0", "\u25a1"
FAREWELL = ["b0 7b 00", "b0 79 00"]
EV_SYN, EV_KEY = 0, 1
SYN_REPORT, SYN_DROPPED = 0, 3
KEY = {"esc": 1, "z": 44, "x": 45, "m": 50}
SQUARE = {"z": (9, 4), "x": (9, 6)}  # A3 and B3 on the key picture


def record(kind, code, value):
    return struct.pack("llHHi", 0, 0, kind, code, value)


class RecordsRun(RecordedRun):
    """sonapad-mpu reading key records from a FIFO, recording to a file in a folder of its own."""

    def __init__(self, in_shell=False):
        super().__init__()
        self.fifo = os.path.join(self.folder, "keys")
        os.mkfifo(self.fifo)
        command = [player("sonapad-mpu"), "--keys", "evdev:" + self.fifo, "--record", self.recording, "GM.TXT"]
        if in_shell:  # as a musician runs it, in an interactive shell
            self.terminal = FakeTerminal(["/bin/bash", "--norc", "--noprofile", "-i"], kitty=False,
                                         env={"PS1": "$ "}, cwd=self.folder)
            self.terminal.pump(0.2)
            self.terminal.send((" ".join(command) + "\n").encode())
        else:
            self.terminal = FakeTerminal(command, kitty=False, cwd=self.folder)
        self.writer = None

    def start(self):
        t = self.terminal
        assert t.wait_for(lambda: "PROG#" in t.row(4), 10), t.output
        deadline = time.monotonic() + 5
        while self.writer is None:
            try:
                self.writer = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:  # no reader yet
                if error.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                t.pump(0.02)
        return t

    def key(self, name, value):
        os.write(self.writer, record(EV_KEY, KEY[name], value) + record(EV_SYN, SYN_REPORT, 0))

    def wait_square(self, name, text, timeout=3.0):
        row, column = SQUARE[name]
        return self.terminal.wait_for(lambda: self.terminal.screen.display[row - 1][column - 1] == text, timeout)

    def close(self):
        super().close()
        if self.writer is not None:
            os.close(self.writer)


class KeysFromInputEvents(unittest.TestCase):
    def test_records_play_while_the_terminal_has_the_focus(self):
        run = RecordsRun()
        try:
            t = run.start()
            self.assertIn(b"\x1b[?1004h", t.output)  # focus reports asked for
            self.assertIn("keys: evdev", t.row(24))
            # Before any focus report the terminal is taken to have the focus.
            run.key("z", 1)
            self.assertTrue(run.wait_square("z", LIT), t.screen.display[8])
            run.key("z", 2)  # a repeat is no key change
            run.key("z", 0)
            self.assertTrue(run.wait_square("z", DARK))
            # Focus lost: the held key goes, and keys typed into another window play nothing.
            run.key("x", 1)
            self.assertTrue(run.wait_square("x", LIT))
            t.send(b"\x1b[O")
            self.assertTrue(run.wait_square("x", DARK))
            run.key("m", 1)
            run.key("m", 0)
            run.key("x", 0)
            t.pump(0.3)
            # Focus back, the report cut between two reads of the terminal. The report and the
            # records come by two ways, in no set order: the press is tried until one counts.
            t.send(b"\x1b[")
            t.pump(0.1)
            t.send(b"I")
            for _ in range(20):
                run.key("z", 1)
                if run.wait_square("z", LIT, 0.2):
                    break
                run.key("z", 0)
            self.assertEqual(t.screen.display[8][3], LIT)
            run.key("z", 0)
            self.assertTrue(run.wait_square("z", DARK))
            run.key("esc", 1)
            self.assertEqual(t.finish(), 0)
            self.assertIn(b"\x1b[?1004l", t.output[t.output.rindex(b"\x1b[?1049h"):])  # and off again
            self.assertEqual(run.messages(), ["c0 00", "90 39 40", "80 39 40", "90 3b 40", "80 3b 40",
                                              "90 39 40", "80 39 40"] + FAREWELL)
        finally:
            run.close()

    def test_lost_events_and_a_keyboard_gone_let_the_keys_go(self):
        # After SYN_DROPPED the events up to the next report are incomplete and the keys are taken
        # as the device says they stand: records cannot say, so the held key goes and the press
        # among the lost events plays nothing. A keyboard that goes away lets its keys go.
        for ending in ("dropped", "gone"):
            with self.subTest(ending=ending):
                run = RecordsRun()
                try:
                    t = run.start()
                    run.key("z", 1)
                    self.assertTrue(run.wait_square("z", LIT))
                    if ending == "dropped":
                        os.write(run.writer, record(EV_SYN, SYN_DROPPED, 0) + record(EV_KEY, KEY["x"], 1) +
                                 record(EV_SYN, SYN_REPORT, 0))
                    else:
                        os.close(run.writer)
                        run.writer = None
                    self.assertTrue(run.wait_square("z", DARK), t.screen.display[8])
                    t.pump(0.2)
                    self.assertEqual(t.screen.display[8][5], DARK)
                    t.process.terminate()
                    self.assertEqual(t.finish(), 1)
                    self.assertEqual(run.messages()[:3], ["c0 00", "90 39 40", "80 39 40"])
                    self.assertNotIn("90 3b 40", run.messages())
                finally:
                    run.close()

    def test_keys_pressed_while_the_player_is_stopped_play_nothing_after_fg(self):
        run = RecordsRun(in_shell=True)
        try:
            t = run.start()
            shell = t.process.pid
            pid = int(open("/proc/%d/task/%d/children" % (shell, shell)).read().split()[0])
            state = lambda: open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0]  # noqa: E731
            run.key("z", 1)
            self.assertTrue(run.wait_square("z", LIT))
            os.kill(pid, signal.SIGTSTP)
            self.assertTrue(t.wait_for(lambda: state() == "T"), "the player stops")
            run.key("x", 1)  # typed into the shell
            run.key("x", 0)
            run.key("z", 0)
            t.send(b"fg\n")
            self.assertTrue(t.wait_for(lambda: t.output.count(b"\x1b[?1004h") == 2), "the terminal is taken again")
            for _ in range(20):  # the player skips what came before it went on
                run.key("z", 1)
                if run.wait_square("z", LIT, 0.2):
                    break
                run.key("z", 0)
            run.key("z", 0)
            self.assertTrue(run.wait_square("z", DARK))
            run.key("esc", 1)
            t.pump(0.3)
            t.send(b"echo status $?; exit\n")
            t.finish()
            self.assertIn(b"status 0", t.output)
            self.assertEqual(run.messages(), ["c0 00", "90 39 40", "80 39 40", "90 39 40", "80 39 40"] + FAREWELL)
        finally:
            run.close()

    def test_without_input_devices_the_player_says_why(self):
        # This machine's /dev/input, where there is one, is taken as it is: what is asked of
        # the message is that it names the way out.
        with tempfile.TemporaryDirectory() as folder:
            for keys, expected in (("evdev", b"no keys from evdev: "), ("evdev:" + os.path.join(folder, "none"),
                                                                          b"No such file or directory")):
                with self.subTest(keys=keys):
                    t = FakeTerminal([player("sonapad-mpu"), "--keys", keys,
                                      "--record", os.path.join(folder, "take.mid"), "GM.TXT"], kitty=False,
                                     cwd=folder)
                    status = t.finish()
                    if keys == "evdev" and status != 2:
                        self.skipTest("this machine has a keyboard the player may read")
                    self.assertEqual(status, 2, t.output)
                    self.assertIn(expected, t.output)
                    self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
