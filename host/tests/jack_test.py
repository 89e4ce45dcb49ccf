"""With a JACK server (the dummy driver: no sound card needed), the player's SONAPAD port
connects to a JACK MIDI client, which receives the program's bytes."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, player  # noqa: E402

SKIP = 77


class JackMidi(unittest.TestCase):
    def setUp(self):
        # A server of this test's own, by name, so that nothing else on the machine is touched. The
        # name stays the same from run to run: JACK keeps a few server slots in shared memory and
        # frees a dead server's slot only to a new server of the same name, so a run that was
        # killed would otherwise hold a slot for good.
        self.folder = tempfile.mkdtemp()
        self.env = dict(os.environ, JACK_DEFAULT_SERVER="sonapad-test", JACK_NO_AUDIO_RESERVATION="1")
        self.server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"],
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env,
                                        stdout=subprocess.DEVNULL).returncode, 0, "jackd did not start")
        self.dump_file = open(os.path.join(self.folder, "dump"), "w+")
        self.dump = subprocess.Popen(["jack_midi_dump"], env=self.env, stdout=self.dump_file, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            ports = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout
            if "midi-monitor:input" in ports:
                break
            time.sleep(0.05)

    def tearDown(self):
        for process in (self.dump, self.server):
            process.terminate()
            process.wait()
        self.dump_file.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_jack_client_receives_the_notes(self):
        t = FakeTerminal([player("sonapad-mpu"), "--midi-api", "jack", "--connect", "midi-monitor", "GM.TXT"],
                         env=self.env)
        try:
            self.assertTrue(t.wait_for(t.playing), t.output)
            self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD -> midi-monitor:input" in t.row(24)), t.row(24))
            t.press("c")
            t.pump(0.1)
            t.release("c")
            t.pump(0.1)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
        finally:
            if t.process.poll() is None:
                t.process.kill()
        expected = ["c0 00", "90 3c 40", "80 3c 40", "b0 7b 00", "b0 79 00"]
        # The monitor writes what it received in its own time; on a busy machine that can be
        # well after the player has gone.
        deadline = time.monotonic() + 5
        while True:
            self.dump_file.seek(0)
            received = [line.split(":", 1)[1].strip()[:8] for line in self.dump_file.read().splitlines()
                        if ":" in line]
            if len(received) >= len(expected) or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(received, expected)


if __name__ == "__main__":
    missing = [tool for tool in ("jackd", "jack_midi_dump", "jack_wait", "jack_lsp") if shutil.which(tool) is None]
    if missing:
        print("skipped: no " + ", ".join(missing))
        sys.exit(SKIP)
    unittest.main()
