"""The CPU the player takes at rest with its built-in synthesizer on a real PulseAudio server,
beside vmpk with its own FluidSynth on the same server (side_by_side.synthesizers_at_rest), a
few rounds, with the machine's load average beside them: the figure alone, without the rest of
the side-by-side bench (no JACK server). Figures only: nothing here fails on a figure.

  PLAYER_DIR=build python3 player/tests/synthesizer_at_rest.py [rounds] [earlier sonapad-mpu]
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import side_by_side  # noqa: E402
from fake_terminal import player, start_xvfb  # noqa: E402


class Desk:
    """Xvfb and an idle window to take the focus: what synthesizers_at_rest needs of a desk."""

    window_of_xterm = side_by_side.Desk.window_of_xterm
    window_named = side_by_side.Desk.window_named
    focus = side_by_side.Desk.focus
    close = side_by_side.Desk.close

    def __init__(self):
        self.own_folder = tempfile.TemporaryDirectory()
        self.folder = self.own_folder.name
        self.processes = []
        self.xvfb, self.display = start_xvfb(self.spawn)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.folder)
        self.other = self.window_of_xterm("other", "sleep 600", "+600+400")

    def spawn(self, argv, **options):
        return side_by_side.Desk.spawn(self, argv, **options)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    before = sys.argv[2] if len(sys.argv) > 2 else None
    missing = [tool for tool in ("Xvfb", "xterm", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("at rest: skipped, no " + ", ".join(missing))
        return
    players = [("sonapad-mpu before", before)] * bool(before) + [("sonapad-mpu", player("sonapad-mpu"))]
    shares = {}
    for _ in range(rounds):
        desk = Desk()
        try:
            for name, share, server_share in side_by_side.synthesizers_at_rest(desk, players):
                shares.setdefault(name, []).append((share, server_share))
        finally:
            desk.close()
    print("at rest with the synthesizer playing through PulseAudio (the player's default; vmpk's FluidSynth output), "
          "another window focused, CPU in %% of one core, %d rounds of %.0f s; load average %s:" % (
              rounds, side_by_side.IDLE_SECONDS * 2, " ".join(open("/proc/loadavg").read().split()[:3])))
    print("  %-22s %15s %25s" % ("", "the program", "PulseAudio meanwhile"))
    for name, values in shares.items():
        own, server = [v for v, _ in values], [v for _, v in values]
        print("  %-22s median %6.2f (%s)   median %6.2f (%s)" % (
            name, statistics.median(own), " ".join("%.2f" % v for v in own),
            statistics.median(server), " ".join("%.2f" % v for v in server)))


if __name__ == "__main__":
    main()
