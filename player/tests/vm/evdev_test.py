"""The player's keys from real keyboards' input events (run inside the virtual machine by
run_in_vm.sh, which has /dev/uinput): keyboards made with uinput, the player on a terminal without
the kitty protocol and without X11, the key presses in the recording."""

import fcntl
import os
import signal
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from fake_terminal import FakeTerminal, RecordedRun, player  # noqa: E402

SKIP = 77
LIT, DARK = "\u25a0", "\u25a1"
FAREWELL = ["b0 7b 00", "b0 79 00"]
EV_SYN, EV_KEY = 0, 1
SYN_REPORT = 0
KEY = {"esc": 1, "z": 44, "x": 45, "m": 50}
SQUARE = {"z": (9, 4), "x": (9, 6)}  # A3 and B3 on the key picture
BUS_USB = 3

# <linux/uinput.h>
UI_SET_EVBIT = 0x40045564
UI_SET_KEYBIT = 0x40045565
UI_DEV_SETUP = 0x405C5503  # struct uinput_setup: input_id, name[80], ff_effects_max
UI_DEV_CREATE = 0x5501
UI_DEV_DESTROY = 0x5502


class Keyboard:
    """A keyboard made with uinput: the keys of a PC keyboard's main block."""

    def __init__(self, name):
        self.fd = os.open("/dev/uinput", os.O_WRONLY | os.O_NONBLOCK)
        fcntl.ioctl(self.fd, UI_SET_EVBIT, EV_KEY)
        for code in range(1, 128):
            fcntl.ioctl(self.fd, UI_SET_KEYBIT, code)
        fcntl.ioctl(self.fd, UI_DEV_SETUP, struct.pack("HHHH80sI", BUS_USB, 0x1234, 0x5678, 1, name.encode(), 0))
        fcntl.ioctl(self.fd, UI_DEV_CREATE)

    def key(self, name, value):
        self.write([(EV_KEY, KEY[name], value), (EV_SYN, SYN_REPORT, 0)])

    def write(self, events):
        os.write(self.fd, b"".join(struct.pack("llHHi", 0, 0, *event) for event in events))

    def unplug(self):
        if self.fd is not None:
            fcntl.ioctl(self.fd, UI_DEV_DESTROY)
            os.close(self.fd)
            self.fd = None


class PlayerRun(RecordedRun):
    """sonapad-mpu with its keys from the keyboards, recording to a file in a folder of its own."""

    def __init__(self, options=(), as_user=(), env=None):
        super().__init__()
        os.chmod(self.folder, 0o777)
        self.terminal = FakeTerminal([*as_user, player("sonapad-mpu"), *options, "--record", self.recording, "GM.TXT"],
                                     kitty=False, env=env, cwd=self.folder)

    def start(self):
        t = self.terminal
        assert t.wait_for(lambda: "PROG#" in t.row(4), 20), t.output
        t.send(b"\x1b[I")  # the terminal has the focus
        return t

    def square(self, name):
        row, column = SQUARE[name]
        return self.terminal.screen.display[row - 1][column - 1]

    def wait_square(self, name, text, timeout=5.0):
        return self.terminal.wait_for(lambda: self.square(name) == text, timeout)



class KeysFromKeyboards(unittest.TestCase):
    def setUp(self):
        self.keyboards = []

    def tearDown(self):
        for keyboard in self.keyboards:
            keyboard.unplug()

    def keyboard(self, name):
        self.keyboards.append(Keyboard(name))
        return self.keyboards[-1]

    def test_a_key_pressed_plays_its_note_without_kitty_or_x11(self):
        keyboard = self.keyboard("SONAPAD test keyboard")
        run = PlayerRun()  # --keys auto: neither the terminal nor X11 can serve
        try:
            t = run.start()
            # The status row is drawn after the keys' rows: waited for, as the user would read it.
            self.assertTrue(t.wait_for(lambda: "keys: evdev (SONAPAD" in t.row(24), 20), t.row(24))
            self.assertIn(b"\x1b[?1004h", t.output)
            keyboard.key("z", 1)
            self.assertTrue(run.wait_square("z", LIT), t.screen.display[8])
            keyboard.key("z", 0)
            self.assertTrue(run.wait_square("z", DARK))
            keyboard.key("esc", 1)
            keyboard.key("esc", 0)
            self.assertEqual(t.finish(), 0, t.output)
            self.assertEqual(run.messages(), ["c0 00", "90 39 40", "80 39 40"] + FAREWELL)
        finally:
            run.close()

    def press_until_it_counts(self, run, keyboard, name):
        for _ in range(50):  # a keyboard joins when the player has seen it appear
            keyboard.key(name, 1)
            if run.wait_square(name, LIT, 0.2):
                return
            keyboard.key(name, 0)
        self.fail(run.terminal.screen.display[8])

    def test_a_keyboard_plugged_in_plays_and_unplugged_lets_its_keys_go(self):
        self.keyboard("first keyboard")
        run = PlayerRun(options=("--keys", "evdev"))
        try:
            t = run.start()
            second = self.keyboard("second keyboard")
            self.press_until_it_counts(run, second, "x")
            second.unplug()
            self.assertTrue(run.wait_square("x", DARK))
            # Plugged in again, it comes back under the same device name.
            self.press_until_it_counts(run, self.keyboard("second keyboard"), "z")
            t.process.terminate()
            self.assertEqual(t.finish(), 1)
            self.assertEqual(run.messages()[:4], ["c0 00", "90 3b 40", "80 3b 40", "90 39 40"])
        finally:
            run.close()

    def test_after_the_kernel_dropped_events_the_keys_are_as_the_keyboard_has_them(self):
        # The player stopped while events pile up past the kernel's buffer: the press of Z among
        # the dropped ones, Z still held when it goes on.
        keyboard = self.keyboard("SONAPAD test keyboard")
        run = PlayerRun(options=("--keys", "evdev"))
        try:
            t = run.start()
            keyboard.key("m", 1)
            keyboard.key("m", 0)
            self.assertTrue(t.wait_for(lambda: len(run.messages()) >= 3))
            t.process.send_signal(signal.SIGSTOP)
            keyboard.key("z", 1)
            for _ in range(300):
                keyboard.key("x", 1)
                keyboard.key("x", 0)
            t.process.send_signal(signal.SIGCONT)
            self.assertTrue(run.wait_square("z", LIT), t.screen.display[8])
            keyboard.key("z", 0)
            self.assertTrue(run.wait_square("z", DARK))
            t.process.terminate()
            self.assertEqual(t.finish(), 1)
            messages = run.messages()
            self.assertIn("90 39 40", messages)
            self.assertEqual(messages.count("90 3b 40"), messages.count("80 3b 40"), messages)
        finally:
            run.close()

    def test_where_the_keyboards_cannot_serve_the_player_says_why(self):
        # A user outside the input group; a terminal reached through SSH, whose keyboard is not
        # this machine's (asked for by name, the keys are taken all the same).
        self.keyboard("SONAPAD test keyboard")
        nobody = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")
        cases = [(("--keys", "evdev"), nobody, {}, 2,
                  b"add yourself to the input group: sudo adduser $USER input, then log in again"),
                 ((), (), {"SSH_CONNECTION": "10.0.2.2 5000 10.0.2.15 22"}, 2,
                  b"the keyboards in /dev/input are not the ones of this SSH terminal"),
                 (("--keys", "evdev"), (), {"SSH_CONNECTION": "10.0.2.2 5000 10.0.2.15 22"}, 0, b"")]
        for options, as_user, env, status, said in cases:
            with self.subTest(options=options, as_user=as_user, env=env):
                run = PlayerRun(options=options, as_user=as_user, env=env)
                try:
                    t = run.terminal
                    if status == 0:
                        run.start()
                        self.keyboards[0].key("esc", 1)
                        self.keyboards[0].key("esc", 0)
                    self.assertEqual(t.finish(), status, t.output)
                    self.assertIn(said, t.output)
                    if status == 2:
                        self.assertEqual(os.listdir(run.folder), [])
                finally:
                    run.close()


if __name__ == "__main__":
    if not os.path.exists("/dev/uinput"):
        print("no uinput here (/dev/uinput): this test runs in the virtual machine")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main()
