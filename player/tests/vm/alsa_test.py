"""The player's MIDI ports on the ALSA sequencer, for real (run inside the virtual machine by
run_in_vm.sh, which has /dev/snd/seq): aconnect lists the virtual port SONAPAD, and aseqdump
connected to it, or to the port the player connected to, reads the notes the keys play."""

import os
import re
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from fake_terminal import FakeTerminal, own_folder, player  # noqa: E402

SKIP = 77


def port_named(name):
    """The client:port of the first port whose name starts with name in aconnect -l, or None."""
    listing = subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout
    client = None
    for line in listing.splitlines():
        found = re.match(r"client (\d+): ", line)
        if found:
            client = found.group(1)
            continue
        found = re.match(r"\s+(\d+) '([^']*)'", line)
        if found and client is not None and found.group(2).startswith(name):
            return "%s:%s" % (client, found.group(1))
    return None


class Dump:
    """aseqdump on a port, its lines read as they come."""

    def __init__(self, port):
        # aseqdump writes through stdio: line by line only when told so.
        self.process = subprocess.Popen(["stdbuf", "-oL", "aseqdump", "-p", port], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.text = b""

    def wait_for(self, pattern, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.text.decode(errors="replace")):
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                return False
            if select.select([self.process.stdout], [], [], left)[0]:
                self.text += os.read(self.process.stdout.fileno(), 4096)
        return True

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class PortsOnAlsa(unittest.TestCase):
    def test_aseqdump_reads_the_notes_on_the_virtual_port_and_through_a_connection(self):
        # The virtual port, as aconnect -l lists it; a connection to the kernel's Midi Through,
        # whose other side aseqdump reads.
        for options, dumped in ((["--virtual"], "SONAPAD"), (["--connect", "midi through"], "Midi Through")):
            with self.subTest(options=options):
                self.check_notes_read(options, dumped)

    def check_notes_read(self, options, dumped):
        folder = own_folder(self)
        terminal = FakeTerminal([player("sonapad-mpu"), *options, "GM.TXT"], cwd=folder)
        dump = None
        try:
            self.assertTrue(terminal.wait_for(lambda: "PROG#" in terminal.row(4), 20), terminal.output)
            # The status row is drawn after the keys' rows: waited for, as the user would read it.
            self.assertTrue(terminal.wait_for(lambda: "MIDI: ALSA" in terminal.row(24), 20), terminal.row(24))
            port = None
            deadline = time.monotonic() + 10
            while port is None and time.monotonic() < deadline:
                port = port_named(dumped)
                terminal.pump(0.05)
            self.assertIsNotNone(port, subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout)
            dump = Dump(port)
            self.assertTrue(dump.wait_for(r"Waiting for data"), dump.text)
            terminal.press("z")  # A3
            terminal.pump(0.1)
            terminal.release("z")
            self.assertTrue(dump.wait_for(r"Note on\s+0, note 57, velocity 64"), dump.text)
            self.assertTrue(dump.wait_for(r"Note off\s+0, note 57"), dump.text)
            terminal.press("esc")
            self.assertEqual(terminal.finish(), 0, terminal.output)
            self.assertTrue(dump.wait_for(r"Control change\s+0, controller 123"), dump.text)
        finally:
            if terminal.process.poll() is None:
                terminal.process.kill()
            if dump is not None:
                dump.close()

    def test_an_instrument_connected_later_is_told_the_program_before_the_next_note(self):
        # The program stepped on while nothing is connected to the virtual port, then aseqdump
        # connected, as a user connects a synthesizer once the player plays: it is told that
        # program, and then gets the note played next.
        folder = own_folder(self)
        terminal = FakeTerminal([player("sonapad-mpu"), "--virtual", "GM.TXT"], cwd=folder)
        dump = None
        try:
            self.assertTrue(terminal.wait_for(lambda: "MIDI: ALSA" in terminal.row(24), 20), terminal.row(24))
            terminal.press("pgdn")  # ROLL UP: the next program
            terminal.release("pgdn")
            self.assertTrue(terminal.wait_for(lambda: "Bright Acoustic Piano" in terminal.row(5), 20), terminal.row(5))
            port = port_named("SONAPAD")
            self.assertIsNotNone(port, subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout)
            dump = Dump(port)
            self.assertTrue(dump.wait_for(r"Program change\s+0, program 1\b"), dump.text)
            terminal.press("z")
            terminal.pump(0.1)
            terminal.release("z")
            self.assertTrue(dump.wait_for(r"Note off\s+0, note 57"), dump.text)
            text = dump.text.decode(errors="replace")
            self.assertLess(text.index("Program change"), text.index("Note on"), text)
            self.assertEqual(text.count("Program change"), 1, text)
            terminal.press("esc")
            self.assertEqual(terminal.finish(), 0, terminal.output)
        finally:
            if terminal.process.poll() is None:
                terminal.process.kill()
            if dump is not None:
                dump.close()


if __name__ == "__main__":
    if not os.path.exists("/dev/snd/seq"):
        print("no ALSA sequencer here (/dev/snd/seq): this test runs in the virtual machine")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main()
