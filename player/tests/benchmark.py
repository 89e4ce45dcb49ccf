"""Figures of the player, not a timed test: the CPU it takes while nobody plays, how long a key
event takes from the terminal to the MIDI output (sonapad-serial writing to a serial device,
here a pseudo-terminal, whose other side takes the time the bytes arrive), and the player side
by side with vmpk and jack-keyboard where they are installed (side_by_side.py)."""

import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, player, start_xvfb  # noqa: E402
import side_by_side  # noqa: E402

IDLE_SECONDS = 5.0
OWN_FOLDER = tempfile.TemporaryDirectory()  # taken away when the benchmark ends
FOLDER = OWN_FOLDER.name
KEY_EVENTS = 400


def terminal_idle():
    t = FakeTerminal([player("sonapad-mpu"), "--record", os.path.join(FOLDER, "terminal.mid"), "GM.TXT"])
    t.wait_for(t.playing)
    t.pump(0.5)
    share = side_by_side.idle_share(t.process.pid, IDLE_SECONDS)
    t.press("esc")
    t.finish()
    return share


def x11_idle():
    if any(shutil.which(tool) is None for tool in ("Xvfb", "xterm")):
        return None
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    pid_file = "/tmp/sonapad-benchmark-%d" % os.getpid()
    terminal = subprocess.Popen(["xterm", "-e", "sh", "-c", "echo $$ > %s; exec %s --record %s GM.TXT"
                                 % (pid_file, player("sonapad-mpu"), os.path.join(FOLDER, "x11.mid"))], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The xterm starts, its shell writes its pid and becomes the player; on a loaded machine
        # that takes seconds.
        deadline = time.monotonic() + 60
        text = ""
        while not text.endswith("\n"):
            if time.monotonic() > deadline or terminal.poll() is not None:
                raise RuntimeError("the player in xterm did not start")
            time.sleep(0.05)
            if os.path.exists(pid_file):
                text = open(pid_file).read()
        time.sleep(2.5)  # the player's question to the xterm, its start: then it idles
        pid = int(text)
        return side_by_side.idle_share(pid, IDLE_SECONDS)
    finally:
        terminal.kill()
        terminal.wait()
        server.terminate()
        server.wait()
        if os.path.exists(pid_file):
            os.unlink(pid_file)


def key_to_midi_latency():
    device_side, player_side = pty.openpty()
    device = os.ttyname(player_side)
    t = FakeTerminal([player("sonapad-serial"), "--serial-device", device, "GM.TXT"])
    t.wait_for(t.playing)
    t.pump(0.5)
    # Drop the program change of the start.
    while select.select([device_side], [], [], 0.2)[0]:
        os.read(device_side, 1024)
    latencies = []
    for i in range(KEY_EVENTS):
        event = t.event("z", 1 if i % 2 == 0 else 3)
        start = time.perf_counter()
        t.send(event)
        got = b""
        while len(got) < 3:
            if not select.select([device_side], [], [], 1.0)[0]:
                break
            got += os.read(device_side, 3 - len(got))
        latencies.append((time.perf_counter() - start) * 1e6)
        t.pump(0.002)  # the screen it drew
    t.press("esc")
    t.finish()
    os.close(device_side)
    os.close(player_side)
    return latencies


def main():
    print("idle CPU, keys from the terminal: %.2f %% of one core over %.0f s" % (terminal_idle(), IDLE_SECONDS))
    share = x11_idle()
    if share is not None:
        print("idle CPU, keys from X11 (xterm on Xvfb): %.2f %% of one core over %.0f s" % (share, IDLE_SECONDS))
    latencies = sorted(key_to_midi_latency())
    print("key event to MIDI output (%d events, terminal to serial device): median %.0f us, 90th percentile %.0f us, "
          "max %.0f us" % (len(latencies), statistics.median(latencies), latencies[int(len(latencies) * 0.9)],
                           latencies[-1]))
    tools = os.environ.get("BENCHMARK_TOOLS") or os.path.dirname(player("sonapad-mpu"))
    # BENCHMARK_BEFORE: the sonapad-mpu of an earlier build, to be measured beside this one.
    side_by_side.run(player("sonapad-mpu"), tools, os.environ.get("BENCHMARK_BEFORE"))


if __name__ == "__main__":
    main()
