"""The player's fault matrix: every way the player can be ended (ESC, each signal that ends a
process, two of them close together, a crash, the terminal hanging up) against the states a
performance can be in when it comes (nothing held, notes held, notes and the damper held, a note
held over an octave change). Each run is checked for the take (a whole Standard MIDI File with
no note left on and the damper up) and the terminal given back (the bytes the player wrote, the
pty's modes afterwards, no key event left for the shell); each way to end is also tried with a
JACK client as a second output (with jackd there), whose notes are checked the same way, cycle by
cycle: a message the server lost in a cycle the sink missed (an xrun) is counted, not failed.

Cases run side by side; SONAPAD_FAULT_CASES=WORD runs only the cases whose name holds WORD."""

import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, MidiFileError, left_sounding, midi_file_events, player, stop, wait  # noqa: E402
from jack_accounting import Account, Handoffs, Sink, handoff_env  # noqa: E402

SKIP = 77
JACK_SERVER = "sonapad-faults"
ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGPIPE]
CRASH_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT]
ENDS = (["esc"] + [signal.Signals(s).name for s in ENDING_SIGNALS] + ["SIGTERM+SIGHUP", "SIGINT+SIGINT"] +
        [signal.Signals(s).name for s in CRASH_SIGNALS] + ["hang-up"])
# What is held when the end comes, and how many notes then sound.
STATES = {"nothing": 0, "notes": 2, "notes+damper": 2, "octave": 2}
JACK_STATE = "notes+damper"


class Terminal(FakeTerminal):
    """Answers the player's last device-attributes query (the one after the kitty flags are
    popped) only after sending the release of a key, as a key let go in that moment would come."""

    def answer(self):
        popped = self.output.rfind(b"\x1b[<u")
        if popped >= 0 and not getattr(self, "last_answered", False) and b"\x1b[c" in self.output[popped:]:
            self.last_answered = True
            os.write(self.master, self.event("z", 3))
        super().answer()


def read_track(data):
    """The messages of a whole recording, or an error text when the file is not whole."""
    try:
        return [event for _, event in midi_file_events(data)]
    except (MidiFileError, IndexError) as error:
        return str(error)



def recorded(path):
    try:
        with open(path, "rb") as file:
            track = read_track(file.read())
    except OSError:
        return []
    return track if isinstance(track, list) else []


def note_ons(messages):
    return sum(1 for m in messages if m[0] & 0xF0 == 0x90 and m[2] > 0)


def hold(t, state, recording):
    """Brings the performance into the state; false if it did not get there."""
    keys = {"nothing": [], "notes": ["z", "x"], "notes+damper": ["shift", "z", "x"], "octave": ["z"]}[state]
    for key in keys:
        t.press(key)
    if state == "octave":
        assert t.wait_for(lambda: note_ons(recorded(recording)) == 1)
        t.press("right")  # one octave up while A3 is held, then B4 as well
        t.release("right")
        t.pump(0.1)
        t.press("x")
    wanted = STATES[state]
    ok = t.wait_for(lambda: note_ons(recorded(recording)) == wanted, 5)
    if state == "notes+damper":
        ok = ok and t.wait_for(lambda: bytes([0xB0, 64, 127]) in recorded(recording), 5)
    return ok


def end(t, how):
    if how == "esc":
        t.press("esc")
    elif how == "hang-up":
        os.close(t.master)
        t.master = None
    elif "+" in how:
        first, second = how.split("+")
        os.kill(t.process.pid, signal.Signals[first])
        os.kill(t.process.pid, signal.Signals[second])
    else:
        os.kill(t.process.pid, signal.Signals[how])


def run_case(how, state, jack_env, number, accounts):
    """The faults of one case; the JACK sink's account, where there is one, goes in accounts."""
    with tempfile.TemporaryDirectory(prefix="sonapad-fault-") as folder:
        return run_started_case(how, state, jack_env, number, folder, accounts)


def run_started_case(how, state, jack_env, number, folder, accounts):
    recording = os.path.join(folder, "take.mid")
    faults = []
    arguments = [player("sonapad-mpu"), "--record", recording]
    env = {}
    sink = None
    if jack_env is not None:
        sink = Sink("sonapad-sink-%03d" % number, jack_env, folder)
        handoffs = os.path.join(folder, "handoffs")
        arguments += ["--midi-api", "jack", "--connect", sink.port]
        env = handoff_env(jack_env, handoffs)
        if not wait(sink.ready, 10):
            faults.append("the JACK sink did not start")
    t = Terminal(arguments + ["GM.TXT"], env=env)
    slave = os.open(t.slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        ok = t.wait_for(lambda: "PROG#" in t.row(4), 10)
        if not ok:
            return ["did not start: %r" % t.output[-300:]]
        if not hold(t, state, recording):
            return ["did not reach the state: %r" % [m.hex(" ") for m in recorded(recording)]]
        end(t, how)
        if t.master is not None:
            if not t.wait_for(lambda: t.process.poll() is not None, 10):
                faults.append("still running 10 s after the end")
            t.pump(0.05)
        elif not wait(lambda: t.process.poll() is not None, 10):
            faults.append("still running 10 s after the hang-up")
        if t.process.poll() is None:
            t.process.kill()
            t.process.wait()
        status = t.process.returncode
        if status == -signal.SIGKILL:
            faults.append("killed")

        # The take.
        try:
            with open(recording, "rb") as file:
                track = read_track(file.read())
        except OSError as error:
            track = str(error)
        if isinstance(track, str):
            faults.append("take: " + track)
        else:
            notes, dampers = left_sounding(track)
            if notes or dampers:
                faults.append("take leaves on notes %s, dampers %s" % (notes, dampers))

        # The notes on the JACK sink, once it has run past every cycle the player put one out in.
        if sink is not None:
            if not wait(lambda: Account(Handoffs(handoffs), sink.read()).settled(), 10):
                faults.append("JACK sink: it did not run past the player's last cycle")
            account = Account(Handoffs(handoffs), sink.read())
            accounts.append(account)
            sent = [m.hex(" ") for m in recorded(recording)]
            own = account.faults(sent)
            faults += ["JACK sink: %s (%s; received %s)" % (fault, account.summary(), " | ".join(account.sink.received()))
                       for fault in own]

        # The terminal.
        if t.master is not None:
            taken = t.output.rfind(b"\x1b[?1049h")
            after = t.output[taken:] if taken >= 0 else b""
            for name, sequence in (("kitty flags popped", b"\x1b[<u"), ("focus reports off", b"\x1b[?1004l"),
                                   ("cursor shown", b"\x1b[?25h"), ("normal screen", b"\x1b[?1049l")):
                if sequence not in after:
                    faults.append("terminal: no " + name)
            if b"\x1b[<u" in after and b"\x1b[c" not in after[after.rindex(b"\x1b[<u"):]:
                faults.append("terminal: no device-attributes query after the flags are popped")
            modes = termios.tcgetattr(t.master)
            if modes[:6] != t.modes_before[:6]:
                faults.append("terminal: modes not given back (lflag %#x, was %#x)" % (modes[3], t.modes_before[3]))
            # What is left for the shell to read: nothing of the player's keys.
            raw = termios.tcgetattr(slave)
            raw[3] &= ~termios.ICANON
            raw[6][termios.VMIN] = 0
            raw[6][termios.VTIME] = 0
            termios.tcsetattr(slave, termios.TCSANOW, raw)
            try:
                left = os.read(slave, 4096)
            except BlockingIOError:
                left = b""
            if left:
                faults.append("terminal: the shell would read %r" % left)
        return faults
    finally:
        os.close(slave)
        if t.process.poll() is None:
            t.process.kill()
            t.process.wait()
        if t.master is not None:
            os.close(t.master)
        if sink is not None:
            sink.close()


def start_jack():
    if any(shutil.which(tool) is None for tool in ("jackd", "jack_wait", "jack_lsp")):
        return None, None
    env = dict(os.environ, JACK_DEFAULT_SERVER=JACK_SERVER, JACK_NO_AUDIO_RESERVATION="1")
    # Real-time, as JACK is meant to run (where the user may): a server without it misses whole
    # periods on a loaded machine, and the messages of a missed period are lost to any client.
    server = subprocess.Popen(["jackd", "-d", "dummy", "-r", "48000", "-p", "256"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, stdout=subprocess.DEVNULL).returncode != 0:
        server.kill()
        server.wait()
        return None, None
    return server, env


def main():
    try:
        import pyte  # noqa: F401
    except ImportError:
        print("skipped: no pyte")
        return SKIP
    server, jack_env = start_jack()
    if server is None:
        print("no JACK server: the takes and the terminal only")
        if os.environ.get("CI"):
            return 1
    only = os.environ.get("SONAPAD_FAULT_CASES", "")
    # Every way to end in every state with the take and the terminal; each way to end once more
    # into a JACK client, with notes and the damper held.
    cases = [(how, state, None) for how in ENDS for state in STATES]
    if jack_env is not None:
        cases += [(how, JACK_STATE, jack_env) for how in ENDS]
    cases = [case for case in cases if only in "%s/%s%s" % (case[0], case[1], "/jack" if case[2] else "")]
    if not cases:
        print("no case is named %r" % only)
        return 1
    failures = 0
    accounts = []
    started = time.monotonic()
    try:
        # As many players at once as the cores this test may use (taskset may give it two).
        workers = max(2, min(8, len(os.sched_getaffinity(0))))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            runs = {(how, state, env is not None): pool.submit(run_case, how, state, env, number, accounts)
                    for number, (how, state, env) in enumerate(cases)}
            for (how, state, jack), run in runs.items():
                faults = run.result()
                failures += bool(faults)
                print("%-16s %-18s %s" % (how, state + (" + JACK" if jack else ""),
                                          "ok" if not faults else "; ".join(faults)), flush=True)
    finally:
        if server is not None:
            stop(server)
    print("%d of %d cases failed (%.1f s)" % (failures, len(cases), time.monotonic() - started))
    if accounts:
        lost = [a for a in accounts if a.servers]
        print("JACK: %d messages handed over in %d cases, %d lost by the server or the sink in %d cases, of which "
              "%d cases lost part of the ending (xruns the player was told of: %d, the sinks: %d)" % (
                  sum(len(a.handed()) for a in accounts), len(accounts), sum(len(a.servers) for a in accounts),
                  len(lost), sum(1 for a in lost if a.ending_lost()), sum(len(a.handoffs.xruns_after) for a in accounts),
                  sum(len(a.sink.xruns) for a in accounts)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
