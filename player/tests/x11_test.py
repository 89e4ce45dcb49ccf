"""The player in an xterm on Xvfb, its keys from X11: xdotool's key presses reach the MIDI line
while the player's window has the focus, and only then; losing the focus lets held keys go."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import own_folder, player, read_midi_file, start_xvfb, wait  # noqa: E402

SKIP = 77
TOOLS = ("Xvfb", "xterm", "xdotool")


class X11Keys(unittest.TestCase):
    def setUp(self):
        self.folder = own_folder(self)
        self.server, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.terminals = []

    def tearDown(self):
        for terminal in self.terminals:
            if terminal.poll() is None:
                terminal.kill()
                terminal.wait()
        self.server.terminate()
        self.server.wait()

    def xterm(self, name, command, place):
        window_file = os.path.join(self.folder, name)
        script = 'echo $WINDOWID > %s.tmp && mv %s.tmp %s && exec %s' % (window_file, window_file, window_file, command)
        self.terminals.append(subprocess.Popen(["xterm", "-geometry", "80x25" + place, "-e", "sh", "-c", script],
                                               env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.assertTrue(wait(lambda: os.path.exists(window_file)), "xterm did not start")
        return open(window_file).read().strip()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, stdout=subprocess.DEVNULL)
        time.sleep(0.15)

    def title(self, window):
        done = subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True, text=True)
        return done.stdout.strip()

    def test_keys_count_while_the_player_has_the_focus(self):
        recording = os.path.join(self.folder, "take.mid")
        other = self.xterm("other", "sleep 60", "+500+400")
        mine = self.xterm("mine", "%s --record %s GM.TXT" % (player("sonapad-mpu"), recording), "+0+0")
        self.assertTrue(wait(lambda: self.title(mine) == "SONAPAD"), "the player did not start playing")
        self.xdotool("windowfocus", "--sync", mine)
        self.xdotool("keydown", "z")
        self.xdotool("keyup", "z")
        self.xdotool("windowfocus", "--sync", other)
        self.xdotool("keydown", "x")  # typed into the other window: plays nothing
        self.xdotool("keyup", "x")
        self.xdotool("windowfocus", "--sync", mine)
        self.xdotool("keydown", "c")
        self.xdotool("windowfocus", "--sync", other)  # the focus goes while C is held
        self.xdotool("keyup", "c")
        self.xdotool("windowfocus", "--sync", mine)
        self.xdotool("key", "Escape")
        self.assertTrue(wait(lambda: self.terminals[1].poll() is not None), "ESC did not end the player")
        messages = [message for _, message in read_midi_file(recording)]
        self.assertEqual(messages, ["c0 00", "90 39 40", "80 39 40", "90 3c 40", "80 3c 40", "b0 7b 00", "b0 79 00"])

    def test_keys_typed_into_another_window_do_not_wake_the_player(self):
        recording = os.path.join(self.folder, "take.mid")
        other = self.xterm("other", "sleep 60", "+500+400")
        mine = self.xterm("mine", "%s --record %s GM.TXT" % (player("sonapad-mpu"), recording), "+0+0")
        self.assertTrue(wait(lambda: self.title(mine) == "SONAPAD"), "the player did not start playing")
        pid = int(subprocess.run(["pgrep", "-P", str(self.terminals[1].pid)], capture_output=True,
                                 text=True).stdout.split()[0])
        self.xdotool("windowfocus", "--sync", other)

        def wakes():
            total = 0
            for task in os.listdir("/proc/%d/task" % pid):
                for line in open("/proc/%d/task/%s/status" % (pid, task)):
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
            return total

        settled = [wakes()]
        self.assertTrue(wait(lambda: settled.append(wakes()) or settled[-1] == settled[-2]), "the player keeps waking")
        before = wakes()
        subprocess.run(["xdotool", "type", "--delay", "2", "zxcvbnm" * 10], env=self.env, check=True)
        time.sleep(0.2)
        self.assertLessEqual(wakes() - before, 2, "the player woke for another window's keys")
        self.xdotool("windowfocus", "--sync", mine)
        self.xdotool("key", "Escape")
        self.assertTrue(wait(lambda: self.terminals[1].poll() is not None), "ESC did not end the player")

    def test_a_lost_display_lets_the_held_note_go(self):
        recording = os.path.join(self.folder, "take.mid")
        mine = self.xterm("mine", "%s --record %s GM.TXT" % (player("sonapad-mpu"), recording), "+0+0")
        self.assertTrue(wait(lambda: self.title(mine) == "SONAPAD"), "the player did not start playing")
        self.xdotool("windowfocus", "--sync", mine)
        self.xdotool("keydown", "z")
        self.assertTrue(wait(lambda: "90 39 40" in [m for _, m in read_midi_file(recording)]))
        self.server.kill()
        self.assertTrue(wait(lambda: self.terminals[0].poll() is not None), "the xterm lives on")
        time.sleep(0.5)
        self.assertEqual([m for _, m in read_midi_file(recording)][-2:], ["90 39 40", "80 39 40"])


if __name__ == "__main__":
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("skipped: no " + ", ".join(missing))
        sys.exit(SKIP)
    unittest.main()
