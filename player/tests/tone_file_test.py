"""A tone-name file from any folder: named by its host path, or a file of the current folder
that is not beside the player, its folder becomes drive A: and the program reads it there; a DOS
name goes to the program as typed and is looked up beside the player. A name found neither
beside the player nor in the current folder comes from the shared folder, ../share/sonapad
beside the player's, as an installed player has it."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, own_folder, player, read_midi_file  # noqa: E402

FAREWELL = ["b0 7b 00", "b0 79 00"]


def tone_file(channel, first_name):
    return ("%d\r\n%s\r\nSecond Tone\r\n" % (channel, first_name)).encode()


class ToneFileFromAnyFolder(unittest.TestCase):
    def setUp(self):
        self.folder = own_folder(self)
        self.tones = os.path.join(self.folder, "tones")
        os.mkdir(self.tones)
        with open(os.path.join(self.tones, "MYSYNTH.TXT"), "wb") as file:
            file.write(tone_file(5, "My Synth Lead"))
        # A GM.TXT of its own in the current folder: the one beside the player still comes first.
        with open(os.path.join(self.tones, "GM.TXT"), "wb") as file:
            file.write(tone_file(9, "Not The Player's"))
        with open(os.path.join(self.tones, "MY SYNTH.TXT"), "wb") as file:
            file.write(tone_file(5, "Spaced"))

    def run_player(self, argument, cwd, *numbers, executable=None):
        recording = os.path.join(self.folder, "take-%d.mid" % len(os.listdir(self.folder)))
        # A JACK server of no one's: only the recording plays.
        t = FakeTerminal([executable or player("sonapad-mpu"), "--record", recording, argument, *numbers], cwd=cwd,
                         env={"JACK_DEFAULT_SERVER": "sonapad-none-%d" % os.getpid()})
        return t, recording

    def play_and_check(self, t, recording, channel, name):
        """Z pressed and let go, ESC: the screen shows the file's channel and first name, and the
        recording holds the notes on that channel."""
        try:
            self.assertTrue(t.wait_for(lambda: t.row(5).endswith(name)), t.output)
            self.assertEqual(t.row(3), "MIDI CH   :%3d" % channel)
            t.press("z")
            t.release("z")
            t.pump(0.2)
            t.press("esc")
            self.assertEqual(t.finish(), 0, t.output)
        finally:
            if t.process.poll() is None:
                t.process.kill()
        status = "%x" % (channel - 1)
        self.assertEqual([m for _, m in read_midi_file(recording)],
                         ["c%s 00" % status, "9%s 39 40" % status, "8%s 39 40" % status] +
                         [m.replace("b0", "b" + status) for m in FAREWELL])

    def test_the_file_is_read_where_it_lies(self):
        #        argument                               current folder  channel  name on the screen
        cases = [(os.path.join(self.tones, "MYSYNTH.TXT"), None,        5,       "My Synth Lead"),
                 ("tones/mysynth.txt",                   self.folder,   5,       "My Synth Lead"),
                 ("MYSYNTH.TXT",                          self.tones,   5,       "My Synth Lead"),
                 ("GM.TXT",                               self.tones,   1,       "Acoustic Grand Piano")]
        for argument, cwd, channel, name in cases:
            with self.subTest(argument=argument, cwd=cwd):
                t, recording = self.run_player(argument, cwd)
                self.play_and_check(t, recording, channel, name)

    def test_the_shared_folder_comes_after_the_players_and_the_current_one(self):
        # An installed player: usr/bin/sonapad-mpu, and the files that came with it in
        # usr/share/sonapad; the current folder is self.tones, which holds a SHARED.TXT of its own
        # only where a case says so.
        usr = os.path.join(self.folder, "usr")
        for folder in ("bin", "share/sonapad"):
            os.makedirs(os.path.join(usr, folder))
        installed = os.path.join(usr, "bin", "sonapad-mpu")
        shutil.copy(player("sonapad-mpu"), installed)
        for folder, file_name, channel, first in [("share/sonapad", "SHARED.TXT", 6, "Shared Lead"),
                                                  ("share/sonapad", "BESIDE.TXT", 6, "Shared Beside"),
                                                  ("bin", "BESIDE.TXT", 3, "Beside Lead")]:
            with open(os.path.join(usr, folder, file_name), "wb") as file:
                file.write(tone_file(channel, first))
        here = os.path.join(self.tones, "SHARED.TXT")
        #        argument      a SHARED.TXT here  channel  name on the screen
        cases = [("SHARED.TXT", False,            6,       "Shared Lead"),
                 ("shared.txt", False,            6,       "Shared Lead"),
                 ("SHARED.TXT", True,             4,       "Here Lead"),
                 ("BESIDE.TXT", True,             3,       "Beside Lead")]
        for argument, one_here, channel, name in cases:
            with self.subTest(argument=argument, one_here=one_here):
                if one_here:
                    with open(here, "wb") as file:
                        file.write(tone_file(4, "Here Lead"))
                elif os.path.exists(here):
                    os.remove(here)
                t, recording = self.run_player(argument, self.tones, executable=installed)
                self.play_and_check(t, recording, channel, name)

    def test_a_file_that_cannot_be_had_is_told(self):
        #        argument              end status  what is said
        cases = [("tones/NONE.TXT",    255,        [b"No such file :A:\\NONE.TXT",
                                                    ("drive A: is " + self.tones).encode()]),
                 ("tones/MY SYNTH.TXT", 2,         [b"tones/MY SYNTH.TXT: DOS splits its command line at spaces"])]
        for argument, status, said in cases:
            with self.subTest(argument=argument):
                t, recording = self.run_player(argument, self.folder)
                self.assertEqual(t.finish(), status, t.output)
                for text in said:
                    self.assertIn(text, t.output)
                self.assertFalse(os.path.exists(recording))


    def test_a_long_name_reaches_the_program_with_the_numbers_after_it(self):
        # DOS gives a program 126 bytes of command line: with the name, the tone number and the
        # velocity not all in them, the program must still read this file and play tone 10 at
        # velocity 100 (a line cut short would change the velocity, or the name).
        names = "".join("Tone %d\r\n" % number for number in range(1, 13))
        for length in (118, 119, 121, 122, 126, 200, 250):
            with self.subTest(length=length):
                name = "L" * (length - 4) + ".TXT"
                with open(os.path.join(self.tones, name), "wb") as file:
                    file.write(("7\r\n" + names).encode())
                t, recording = self.run_player(os.path.join(self.tones, name), None, "10", "100")
                try:
                    self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4) or t.process.poll() is not None),
                                    t.output[-300:])
                    self.assertEqual([t.row(3), t.row(4), t.row(5), t.row(6)],
                                     ["MIDI CH   :  7", "PROG#     : 10", "Tone Name :Tone 10", "Velocity  :100"],
                                     t.output[-400:])
                    t.press("esc")
                    self.assertEqual(t.finish(), 0)
                finally:
                    if t.process.poll() is None:
                        t.process.kill()
                os.unlink(os.path.join(self.tones, name))

    def test_what_no_name_can_make_fit_is_refused_in_words(self):
        # A velocity of 130 digits: no name of the file leaves room for it.
        t = FakeTerminal([player("sonapad-mpu"), "--record", os.path.join(self.folder, "take.mid"),
                          os.path.join(self.tones, "MYSYNTH.TXT"), "10", "0" * 127 + "100"])
        self.assertEqual(t.finish(), 2, t.output)
        self.assertNotIn(b"\x1b[?1049h", t.output)
        said = t.output.decode(errors="replace").strip().splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn("126 bytes", said[0])


if __name__ == "__main__":
    unittest.main()
