"""--synth-wav renders what the program plays through FluidSynth into a WAV file, in real time:
a short tune gives a file of its length that is not silent."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, own_folder, player  # noqa: E402

SKIP = 77
SOUND_FONT = "/usr/share/sounds/sf2/default-GM.sf2"


def sox_stat(path):
    report = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    return {key.strip(): value.strip() for key, value in
            (line.split(":", 1) for line in report.splitlines() if ":" in line)}


class SynthWav(unittest.TestCase):
    def test_a_played_tune_is_heard_in_the_file(self):
        folder = own_folder(self)
        wav = os.path.join(folder, "tune.wav")
        t = FakeTerminal([player("sonapad-mpu"), "--synth-wav", wav, "GM.TXT"])
        self.assertTrue(t.wait_for(t.playing), t.output)
        t.pump(0.2)
        for key in "cvb":  # C4 D4 E4, 0.3 s each
            t.press(key)
            t.pump(0.3)
            t.release(key)
        t.press("esc")
        self.assertEqual(t.finish(), 0)
        stat = sox_stat(wav)
        self.assertGreater(float(stat["Length (seconds)"]), 2.9, "the tune, then two seconds to ring out")
        self.assertGreater(float(stat["Maximum amplitude"]), 0.05, stat)
        self.assertGreater(float(stat["RMS     amplitude"]), 0.005, stat)


if __name__ == "__main__":
    missing = [tool for tool in ("sox",) if shutil.which(tool) is None]
    if missing or not os.path.exists(SOUND_FONT):
        print("skipped: no sox or no General MIDI sound font")
        sys.exit(SKIP)
    unittest.main()
