"""Figures, not a test: how often a connection to a JACK client made with --connect carries the
whole performance, on a busy machine. Each run starts a JACK MIDI client (jack_midi_dump) and,
as soon as its port is listed, a player connected to it; one note is played and the player
ended with ESC. A run counts as whole when the client received the starting Program Change,
the note and its release, and the closing All Notes Off; otherwise it counts by what was lost.

    python3 host/tests/jack_connection_figures.py [RUNS] [BUSY-LOOPS]

RUNS is 50 unless told; BUSY-LOOPS (one a core unless told) are shell loops that keep every
core busy while the runs go, and are ended afterwards. CHURN=1 in the environment also keeps a
client that registers and drops a MIDI input port over and over, which shifts JACK's list of
ports while the player looks its port up.

PLAYER_DIR names the build folder (../../../build unless told). Run as root through own_shm.sh, the
server gets a /dev/shm of its own, as the tests' servers do."""

import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, player  # noqa: E402

WHOLE = ["c0 00", "90 3c 40", "80 3c 40", "b0 7b 00", "b0 79 00"]


def wait(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def received(path):
    with open(path) as dump:
        return [line.split(":", 1)[1].strip()[:8] for line in dump.read().splitlines() if ":" in line]


def listed(env):
    return subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout


def one_run(env, folder, number):
    sink = "figures-sink-%03d" % number
    dump_path = os.path.join(folder, "dump-%03d" % number)
    with open(dump_path, "w") as dump_file:
        dump = subprocess.Popen(["jack_midi_dump", sink], env=env, stdout=dump_file, stderr=subprocess.DEVNULL)
    try:
        if not wait(lambda: sink + ":input" in listed(env), 10):
            return "the client did not start"
        t = FakeTerminal([player("sonapad-mpu"), "--midi-api", "jack", "--connect", sink + ":input",
                          "--record", os.path.join(folder, "take-%03d.mid" % number), "GM.TXT"], env=env)
        try:
            if not t.wait_for(lambda: "PROG#" in t.row(4), 20):
                return "the player did not start"
            t.press("c")
            t.pump(0.1)
            t.release("c")
            t.pump(0.1)
            t.press("esc")
            status = t.finish(20)
        finally:
            if t.process.poll() is None:
                t.process.kill()
                t.process.wait()
        if status != 0:
            return "the player ended with %s" % status
        wait(lambda: len(received(dump_path)) >= len(WHOLE), 5)
        got = received(dump_path)
        if got == WHOLE:
            return "whole"
        if not got:
            return "nothing received"
        lost = [message for message in WHOLE if message not in got]
        return "lost " + ", ".join(lost) if lost else "other: " + " | ".join(got)
    finally:
        dump.terminate()
        dump.wait()


def churn(env, folder):
    """A client whose MIDI input port comes and goes, again and again."""
    script = ("while :; do jack_midi_dump figures-churn >/dev/null 2>&1 & p=$!; sleep 0.05; "
              "kill $p; wait $p 2>/dev/null; done")
    return subprocess.Popen(["sh", "-c", script], env=env, start_new_session=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    loops = int(sys.argv[2]) if len(sys.argv) > 2 else (os.cpu_count() or 2)
    missing = [tool for tool in ("jackd", "jack_midi_dump", "jack_wait", "jack_lsp") if shutil.which(tool) is None]
    if missing:
        print("no " + ", ".join(missing))
        return 77
    # The server name of the build's own JACK tests: JACK keeps only a few server slots, and a
    # name of its own would hold one more.
    build = os.path.realpath(os.path.dirname(player("sonapad-mpu")))
    env = dict(os.environ, JACK_DEFAULT_SERVER="sonapad-test-" + hashlib.sha1(build.encode()).hexdigest()[:8],
               JACK_NO_AUDIO_RESERVATION="1")
    folder = tempfile.mkdtemp(prefix="sonapad-figures-")
    server = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    busy = []
    churner = None
    counts = {}
    try:
        if subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, stdout=subprocess.DEVNULL).returncode != 0:
            print("jackd did not start")
            return 1
        if server.poll() is not None:
            print("a JACK server of this name runs already (the build's JACK tests?)")
            return 1
        busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True) for _ in range(loops)]
        if os.environ.get("CHURN"):
            churner = churn(env, folder)
        started = time.monotonic()
        for number in range(runs):
            outcome = one_run(env, folder, number)
            counts[outcome] = counts.get(outcome, 0) + 1
        seconds = time.monotonic() - started
    finally:
        for process in busy + ([churner] if churner else []):
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("%d runs, %d busy loops%s, %.1f s" % (runs, loops, ", churn" if churner else "", seconds))
    for outcome, count in sorted(counts.items(), key=lambda item: -item[1]):
        print("%4d  %s" % (count, outcome))
    return 0


if __name__ == "__main__":
    sys.exit(main())
