"""Every one of the 32 notes from every common keyboard: US (ANSI), UK, German and French (ISO)
and JIS, as a terminal that speaks the kitty keyboard protocol reports their keys. A terminal
that reports alternate keys names each key's place by the US key there too; one that does not
gives only the layout's own character, and the player is told the layout with --layout. Each
key must give the note of the PC-98 key in its place, and Enter D#6, which the PC-98 has only on
its YEN key (which only the JIS keyboard has)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, player, read_midi_file  # noqa: E402

# The playing keys by their XKB place, and the note each gives (60 is C4): the number row and
# the upper letter row play F4..D#6, the two lower letter rows G#3..D#5.
NOTES = {
    "AE01": 66, "AE02": 68, "AE03": 70, "AE05": 73, "AE06": 75, "AE08": 78, "AE09": 80, "AE10": 82,
    "AE12": 85, "AE13": 87,
    "TAB": 65, "AD01": 67, "AD02": 69, "AD03": 71, "AD04": 72, "AD05": 74, "AD06": 76, "AD07": 77,
    "AD08": 79, "AD09": 81, "AD10": 83, "AD11": 84, "AD12": 86, "RTRN": 87,
    "AC01": 56, "AC02": 58, "AC04": 61, "AC05": 63, "AC07": 66, "AC08": 68, "AC09": 70, "AC11": 73,
    "AC12": 75,
    "AB01": 57, "AB02": 59, "AB03": 60, "AB04": 62, "AB05": 64, "AB06": 65, "AB07": 67, "AB08": 69,
    "AB09": 71, "AB10": 72, "AB11": 74,
}
FUNCTIONAL = {"TAB": 9, "RTRN": 13}  # the protocol's numbers of the keys that type no character


def layout(rows):
    """A layout's unshifted characters, row by row from the number row down, by XKB place."""
    places = {}
    for prefix, characters in zip(("AE", "AD", "AC", "AB"), rows):
        for number, character in enumerate(characters, 1):
            if character != " ":
                places["%s%02d" % (prefix, number)] = character
    return places


# The US keyboard has its backslash key above Enter; XKB calls it BKSL, an ISO keyboard's key
# in the same row as L (and the kernel's KEY_BACKSLASH both): AC12 here.
US = layout(["1234567890-=", "qwertyuiop[]", "asdfghjkl;'\\", "zxcvbnm,./"])
KEYBOARDS = {
    "us": US,
    "uk": layout(["1234567890-=", "qwertyuiop[]", "asdfghjkl;'#", "zxcvbnm,./"]),
    "de": layout(["1234567890\u00df\u00b4", "qwertzuiop\u00fc+", "asdfghjkl\u00f6\u00e4#", "yxcvbnm,.-"]),
    "fr": layout(["&\u00e9\"'(-\u00e8_\u00e7\u00e0)=", "azertyuiop^$", "qsdfghjklm\u00f9*", "wxcvbn,;:!"]),
    "jis": layout(["1234567890-^\u00a5", "qwertyuiop@[", "asdfghjkl;:]", "zxcvbnm,./\\"]),
}


class EveryNoteFromEveryKeyboard(unittest.TestCase):
    def play_every_key(self, keyboard, alternate_keys):
        places = KEYBOARDS[keyboard]
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        recording = os.path.join(folder, "take.mid")
        options = [] if alternate_keys else ["--layout", keyboard]
        # The JIS keyboard's _ key has no US key in its place, and types the \ of the US
        # keyboard's backslash key: a Japanese locale tells the player which it is.
        language = "ja_JP.UTF-8" if keyboard == "jis" else "C"
        t = FakeTerminal([player("sonapad-mpu"), "--record", recording, *options, "GM.TXT"],
                         env={"LANG": language, "LC_ALL": ""})
        self.addCleanup(lambda: t.process.poll() is None and t.process.kill())
        self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4)), t.output[-300:])
        played = []
        for place in sorted(NOTES):
            if place in FUNCTIONAL:
                number, alternate = FUNCTIONAL[place], ""
            elif place in places:
                number = ord(places[place])
                # The terminal names the US key of the place where it is another (kitty's
                # base layout key); a key the US keyboard lacks has none.
                us = US.get(place)
                alternate = "::%d" % ord(us) if alternate_keys and us is not None and us != places[place] else ""
            else:
                continue  # a place this keyboard has no key in
            for kind in (1, 3):
                t.send(("\x1b[%d%s;1:%du" % (number, alternate, kind)).encode())
            # Each key's note before the next key: the notes come in the keys' order.
            count = len(played) + 1
            self.assertTrue(t.wait_for(lambda: sum(m.startswith("80") for m in messages(recording)) == count),
                            "%s: no note from %s (%r)" % (keyboard, place, messages(recording)[-4:]))
            played.append(place)
        t.press("esc")
        self.assertEqual(t.finish(), 0)
        notes = [int(m.split()[1], 16) for m in messages(recording) if m.startswith("90")]
        self.assertEqual(dict(zip(played, notes)), {place: NOTES[place] for place in played})
        self.assertEqual(sorted(set(notes)), list(range(56, 88)), "the 32 notes")

    def test_each_key_plays_the_note_of_its_place(self):
        for keyboard in KEYBOARDS:
            for alternate_keys in (True, False):
                with self.subTest(keyboard=keyboard, alternate_keys=alternate_keys):
                    self.play_every_key(keyboard, alternate_keys)


def messages(path):
    try:
        return [m for _, m in read_midi_file(path)]
    except (OSError, AssertionError, IndexError, ValueError):
        return []


if __name__ == "__main__":
    unittest.main()
