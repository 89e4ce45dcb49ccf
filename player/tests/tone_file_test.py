"""A tone-name file from any folder: named by its host path, or a file of the current folder
that is not beside the player, its folder becomes drive A: and the program reads it there; a DOS
name goes to the program as typed and is looked up beside the player."""

import os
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

    def run_player(self, argument, cwd):
        recording = os.path.join(self.folder, "take-%d.mid" % len(os.listdir(self.folder)))
        # A JACK server of no one's: only the recording plays.
        t = FakeTerminal([player("sonapad-mpu"), "--record", recording, argument], cwd=cwd,
                         env={"JACK_DEFAULT_SERVER": "sonapad-none-%d" % os.getpid()})
        return t, recording

    def test_the_file_is_read_where_it_lies(self):
        #        argument                               current folder  channel  name on the screen
        cases = [(os.path.join(self.tones, "MYSYNTH.TXT"), None,        5,       "My Synth Lead"),
                 ("tones/mysynth.txt",                   self.folder,   5,       "My Synth Lead"),
                 ("MYSYNTH.TXT",                          self.tones,   5,       "My Synth Lead"),
                 ("GM.TXT",                               self.tones,   1,       "Acoustic Grand Piano")]
        for argument, cwd, channel, name in cases:
            with self.subTest(argument=argument, cwd=cwd):
                t, recording = self.run_player(argument, cwd)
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


if __name__ == "__main__":
    unittest.main()
