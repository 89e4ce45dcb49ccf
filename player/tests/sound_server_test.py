"""The built-in synthesizer, the player's default output, on the desktop's real sound servers:
PulseAudio, and PipeWire with WirePlumber and its PulseAudio server, each started here in a
runtime folder of its own with a session D-Bus of its own and two null sinks. Twenty notes
played on the bottom letter row, twice, are recorded from the first sink's monitor and checked
for their onsets (twenty), their pitch (within 30 cents of each note the take says was played)
and dropouts (runs of exact zeros while a note is held). A plain tone from pacat plays into the
second sink at the same moment, asking the server for the latency the player's stream keeps
(on PipeWire, whose graph holds the player's stream, the least it gives a PulseAudio client):
when it drops out, the machine was too busy for any stream that quick, and the case is
skipped, never failed. (pacat at the server's default latency, two seconds, plays clean on a
machine so busy that no stream a musician could play through would.) Then, once the player's
stream stands still (corked: nothing sounds), one note more, which must come whole and in tune
as the others, and the tails of the notes before each rest must have died away before the sink
went silent: none cut short. Key to first sound at the sink is printed, not checked."""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import jack_test  # noqa: E402
from fake_terminal import FakeTerminal, player, read_midi_file, wait  # noqa: E402

SKIP = 77
RATE = 48000
ROW = ["z", "x", "c", "v", "b", "n", "m", ",", ".", "/"]
HELD = 0.15  # seconds each note is held
GAP = 0.1  # seconds between a release and the next press
DROPOUT = RATE // 200  # a run of exact zeros this long (5 ms) inside a held note
SILENCE = RATE // 20  # a run of exact zeros this long (50 ms) after a note: the stream stands still
# The control tone's buffer on each server, in ms: the player's stream's on PulseAudio
# (synthesizer_stream.cpp); on PipeWire, whose graph holds the player's stream to a quantum of
# 5.3 ms (synthesizer_pipewire.cpp), the least a PulseAudio client is given there.
PLAYER_LATENCY_MS = {"pulseaudio": 24, "pipewire": 16}


class Recorder:
    """parec on a sink's monitor, mono at RATE, with the monotonic time each piece came in (so
    that a sample's moment can be told to a few milliseconds)."""

    def __init__(self, env, source):
        self.process = subprocess.Popen(["parec", "-d", source, "--raw", "--format=s16le", "--rate=%d" % RATE,
                                         "--channels=1", "--latency-msec=5"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.pieces = []  # (monotonic time it came, bytes)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while True:
            data = os.read(self.process.stdout.fileno(), 4096)
            if not data:
                return
            self.pieces.append((time.monotonic(), data))

    def frames(self):
        return sum(len(data) for _, data in self.pieces) // 2

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.thread.join(5)
        import numpy
        samples = numpy.frombuffer(b"".join(data for _, data in self.pieces), dtype="<i2").astype(float)
        # The moment of sample 0: the earliest a piece's end could have been heard, less its length.
        ends = numpy.cumsum([len(data) // 2 for _, data in self.pieces])
        start = min(at - end / RATE for (at, _), end in zip(self.pieces, ends)) if self.pieces else 0.0
        return samples, start


class SoundServer:
    """A sound server of the test's own: "pulseaudio" or "pipewire", with null sinks "sonapad"
    (the default) and "control"."""

    TOOLS = {"pulseaudio": ("pulseaudio", "pactl", "parec", "pacat"),
             "pipewire": ("pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "parec", "pacat")}

    def __init__(self, kind):
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="sonapad-%s-" % kind)
        runtime, home = os.path.join(self.folder, "run"), os.path.join(self.folder, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        self.processes = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home, JACK_DEFAULT_SERVER="sonapad-none",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.folder, "bus"))
        self.env.pop("DISPLAY", None)
        self.env.pop("PULSE_SERVER", None)
        log = open(os.path.join(self.folder, "log"), "w")
        if kind == "pulseaudio":
            socket = os.path.join(self.folder, "native")
            self.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                        "-L", "module-null-sink sink_name=sonapad", "-L", "module-null-sink sink_name=control",
                        "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket], log)
        else:
            socket = os.path.join(runtime, "pulse", "native")
            self.start(["dbus-daemon", "--session", "--address=" + self.env["DBUS_SESSION_BUS_ADDRESS"], "--nofork",
                        "--nopidfile"], log)
            wait(lambda: os.path.exists(os.path.join(self.folder, "bus")), 10)
            self.start(["pipewire"], log)
            wait(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 10)
            self.start(["wireplumber"], log)
            self.start(["pipewire-pulse"], log)
        self.env["PULSE_SERVER"] = "unix:" + socket
        self.up = wait(lambda: self.pactl("info").returncode == 0, 15)
        if self.up and kind == "pipewire":
            for sink in ("sonapad", "control"):
                self.pactl("load-module", "module-null-sink", "sink_name=" + sink)
            self.up = wait(lambda: "control" in self.pactl("list", "short", "sinks").stdout, 10)
            self.pactl("set-default-sink", "sonapad")
            self.up = self.up and wait(lambda: "Default Sink: sonapad" in self.pactl("info").stdout, 10)

    def start(self, command, log):
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=log, stderr=log,
                                               stdin=subprocess.DEVNULL))

    def pactl(self, *arguments):
        return subprocess.run(["pactl", *arguments], env=self.env, capture_output=True, text=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def control_tone(env, seconds, latency_ms):
    """pacat into the control sink, asking for latency_ms: a 1 kHz tone, seconds long."""
    import numpy
    tone = (numpy.sin(2 * numpy.pi * 1000 * numpy.arange(int(RATE * seconds)) / RATE) * 8000).astype("<i2")
    process = subprocess.Popen(["pacat", "-d", "control", "--raw", "--format=s16le", "--rate=%d" % RATE,
                                "--channels=1", "--latency-msec=%d" % latency_ms], env=env, stdin=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    def feed():
        try:
            process.stdin.write(tone.tobytes())
            process.stdin.close()
        except BrokenPipeError:
            pass  # ended before the whole tone was played: the test has what it needs
    threading.Thread(target=feed, daemon=True).start()
    return process


def player_stream_corked(server):
    """Whether the player's stream on server stands still (its sink input is corked)."""
    for block in server.pactl("list", "sink-inputs").stdout.split("Sink Input #")[1:]:
        if 'application.name = "SONAPAD"' in block:
            return "Corked: yes" in block
    return False


def tail_trouble(samples, released, loudest):
    """How a note's tail after released (a sample index) ends, when it is cut short: the level
    of the 20 ms before the sink fell silent, against the loudest sound; None when it had died
    away (below -60 dB) or no silence came."""
    import numpy
    runs = [at for at, _ in zero_runs(samples[released:], SILENCE)]
    if not runs:
        return "no silence after it"
    end = released + runs[0]
    level = numpy.sqrt(numpy.mean(samples[max(released, end - RATE // 50):end] ** 2))
    return None if level < 1e-3 * loudest else "%.0f dB at %.2f s after its release" % (
        20 * numpy.log10(level / loudest), runs[0] / RATE)


def zero_runs(samples, longest_allowed):
    """The runs of exact zeros longer than longest_allowed, as (first sample, length)."""
    import numpy
    zero = numpy.concatenate(([False], samples == 0, [False]))
    edges = numpy.flatnonzero(zero[1:] != zero[:-1])
    return [(int(a), int(b - a)) for a, b in zip(edges[::2], edges[1::2]) if b - a > longest_allowed]


def onsets(samples):
    """Where notes begin: the 5 ms frames whose level rises to more than twice the lowest of
    the 40 ms before, and to a tenth of the loudest, at least 60 ms after the last onset."""
    import numpy
    frame = RATE // 200
    count = len(samples) // frame
    level = numpy.sqrt(numpy.mean(samples[:count * frame].reshape(count, frame) ** 2, axis=1))
    loud = max(level.max(), 1.0)
    found, last, armed = [], -100, True
    for i in range(8, count):
        rising = level[i] > 2 * level[i - 8:i].min() + 0.02 * loud and level[i] > 0.1 * loud
        if rising and armed and i - last >= 12:
            found.append(i * frame)
            last, armed = i, False
        elif not rising:
            armed = True
    return found


def fundamental(piece):
    """The fundamental of a stretch of sound in Hz: roughly, the strongest peak between 60 and
    1000 Hz of its autocorrelation (each lag averaged over the samples it has); then exactly, the
    peak of its spectrum near there, between its neighbours."""
    import numpy
    piece = piece - piece.mean()
    size = len(piece)
    spectrum = numpy.fft.rfft(piece, 2 * size)
    correlation = numpy.fft.irfft(numpy.abs(spectrum) ** 2)[:size] / (size - numpy.arange(size))
    low, high = RATE // 1000, RATE // 60
    lag = low + int(numpy.argmax(correlation[low:high]))
    # Of the peaks near as high as the best, the shortest lag: the fundamental, not an octave below.
    for shorter in range(low + 1, lag):
        if (correlation[shorter] > 0.9 * correlation[lag] and correlation[shorter] >= correlation[shorter - 1]
                and correlation[shorter] >= correlation[shorter + 1]):
            lag = shorter
            break
    rough = RATE / lag
    padded = 1 << 17
    magnitude = numpy.log(numpy.abs(numpy.fft.rfft(piece * numpy.hanning(size), padded)) + 1e-9)
    near = slice(int(rough * 0.94 * padded / RATE), int(rough * 1.06 * padded / RATE) + 1)
    peak = near.start + int(numpy.argmax(magnitude[near]))
    a, b, c = magnitude[peak - 1], magnitude[peak], magnitude[peak + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (peak + shift) * RATE / padded


def cents(frequency, note):
    import math
    return 1200 * math.log2(frequency / (440.0 * 2 ** ((note - 69) / 12)))


class SoundServers(unittest.TestCase):
    def server_of_its_own(self, kind):
        """A server of kind, up, and a folder for the player: (server, folder, the take's path).
        Without the server's tools the case is skipped, and fails under CI."""
        missing = [tool for tool in SoundServer.TOOLS[kind] if shutil.which(tool) is None]
        if missing:
            if os.environ.get("CI"):
                self.fail("no " + ", ".join(missing))
            self.skipTest("no " + ", ".join(missing))
        server = SoundServer(kind)
        self.addCleanup(server.close)
        self.assertTrue(server.up, open(os.path.join(server.folder, "log")).read()[-2000:])
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        return server, folder, os.path.join(folder, "take.mid")

    def play_on(self, kind, words, player_env=None):
        server, folder, take = self.server_of_its_own(kind)
        sound = Recorder(server.env, "sonapad.monitor")
        control = Recorder(server.env, "control.monitor")
        self.addCleanup(lambda: [r.process.kill() for r in (sound, control) if r.process.poll() is None])
        self.assertTrue(wait(lambda: sound.frames() > RATE // 10 and control.frames() > RATE // 10, 10),
                        "parec records nothing")
        tone = control_tone(server.env, 3 + 20 * (HELD + GAP) + 2 + 20, PLAYER_LATENCY_MS[kind])
        self.addCleanup(lambda: tone.poll() is None and tone.kill())
        t = FakeTerminal([player("sonapad-mpu"), "--synth", "--record", take, "GM.TXT"],
                         env=dict(server.env, **(player_env or {})), cwd=folder)
        self.addCleanup(lambda: t.process.poll() is None and t.process.kill())
        self.assertTrue(t.wait_for(lambda: "PROG#" in t.row(4), 10), t.output[-400:])
        self.assertTrue(t.wait_for(lambda: "MIDI: " + words in t.row(24), 10), t.row(24))
        pressed, released = [], []
        keys = ROW * 2
        for key in keys:
            t.press(key)
            pressed.append(time.monotonic())
            t.pump(HELD)
            t.release(key)
            released.append(time.monotonic())
            t.pump(GAP)
        # A rest: the stream stands still once the last tail has died away; then a note more.
        self.assertTrue(t.wait_for(lambda: player_stream_corked(server), 10),
                        "the player's stream plays on while nothing sounds")
        t.press(ROW[0])
        pressed.append(time.monotonic())
        t.pump(HELD)
        t.release(ROW[0])
        released.append(time.monotonic())
        self.assertTrue(t.wait_for(lambda: player_stream_corked(server), 10),
                        "the player's stream plays on while nothing sounds")
        t.press("esc")
        self.assertEqual(t.finish(), 0, t.output[-400:])
        import numpy
        samples, start = sound.stop()
        control_samples, control_start = control.stop()
        tone.kill()

        # The control: a plain stream on the same server, while the notes sounded.
        found = onsets(samples)
        first = start + (found[0] / RATE if found else 0.0)
        last = start + (found[-1] / RATE + HELD if found else len(samples) / RATE)
        span = control_samples[max(0, int((first - control_start) * RATE)):int((last - control_start) * RATE)]
        gaps = zero_runs(span, DROPOUT)
        if not span.any() or gaps:
            self.skipTest("the control tone dropped out too (%s): this machine is too busy for any stream that quick" % (
                ", ".join("%d ms at %.2f s" % (n * 1000 // RATE, first - start + at / RATE) for at, n in gaps[:5])
                or "no sound"))

        notes = [message for _, message in read_midi_file(take) if message.startswith("90")]
        self.assertEqual(len(notes), 21, notes)
        if os.environ.get("SONAPAD_KEEP_SOUND"):
            import wave
            with wave.open(os.environ["SONAPAD_KEEP_SOUND"] + "-" + kind + ".wav", "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(RATE)
                out.writeframes(samples.astype("<i2").tobytes())
        # While each note is held: from its onset to a little before its release.
        dropouts = [run for at in found for run in zero_runs(samples[at:at + int(HELD * RATE * 0.8)], DROPOUT)]
        latencies = [(at / RATE + start - key) * 1000 for at, key in zip(found, pressed)]
        pitches = [fundamental(samples[at + RATE // 50:at + int(HELD * RATE * 0.8)]) for at in found]
        errors = [cents(frequency, int(note.split()[1], 16)) for frequency, note in zip(pitches, notes)]
        loudest = numpy.abs(samples).max() if len(samples) else 1.0
        tails = [tail_trouble(samples, int((released[i] - start) * RATE), loudest) for i in (19, 20)]
        print("\n%s: %d onsets, %d dropouts (%.0f ms), pitch off by at most %.1f cents, key to sound %.1f ms median "
              "(%.1f to %.1f), %s after a rest" % (
                  words, len(found), len(dropouts), sum(n for _, n in dropouts) * 1000 / RATE,
                  max(abs(e) for e in errors) if errors else float("nan"),
                  statistics.median(latencies[:20]) if latencies else float("nan"),
                  min(latencies[:20], default=float("nan")), max(latencies[:20], default=float("nan")),
                  "%.1f ms" % latencies[20] if len(latencies) > 20 else "no note"), file=sys.stderr)
        self.assertEqual(dropouts, [], "dropouts (first sample, length) after the first note")
        self.assertEqual(len(found), 21, "onsets at %s" % [round(at / RATE, 3) for at in found])
        self.assertLessEqual(max(abs(e) for e in errors), 30, ["%.0f Hz" % p for p in pitches])
        self.assertEqual(tails, [None, None], "the tails before the rests")

    def test_pulseaudio(self):
        self.play_on("pulseaudio", "FluidSynth through PulseAudio")

    def test_pipewire(self):
        self.play_on("pipewire", "FluidSynth through PipeWire")

    def test_pipewire_through_its_pulseaudio_server(self):
        # A PipeWire whose own socket the player cannot reach (a sandbox that passes on only the
        # PulseAudio one, say): the stream goes through its PulseAudio server, clean all the same.
        self.play_on("pipewire", "FluidSynth through PipeWire", {"PIPEWIRE_REMOTE": "no-such-pipewire"})

    def test_a_server_that_stops_is_shown_at_once_and_the_recording_plays_on(self):
        # The server the player's stream is on: pulseaudio, or PipeWire itself (the stream is in
        # its graph).
        for kind, words, stops in (("pulseaudio", "FluidSynth through PulseAudio", "pulseaudio"),
                                   ("pipewire", "FluidSynth through PipeWire", "pipewire")):
            with self.subTest(kind):
                server, folder, take = self.server_of_its_own(kind)
                t = FakeTerminal([player("sonapad-mpu"), "--synth", "--record", take, "GM.TXT"], env=server.env,
                                 cwd=folder)
                self.addCleanup(lambda: t.process.poll() is None and t.process.kill())
                [process] = [p for p in server.processes if os.path.basename(p.args[0]) == stops]

                def stop_the_server():
                    process.kill()
                    process.wait()

                self.assertEqual(jack_test.play_across_a_stop(self, t, words, stop_the_server), 2, t.output[-400:])
                said = [line for line in jack_test.last_words(t) if words in line]
                self.assertEqual(said, ["sonapad-mpu: %s: lost (the sound server stopped)" % words], t.output[-400:])
                self.assertEqual([m for _, m in read_midi_file(take)], jack_test.PLAYED_ACROSS_A_STOP)


if __name__ == "__main__":
    try:
        import numpy  # noqa: F401
        import pyte  # noqa: F401
    except ImportError:
        print("skipped: no numpy or pyte")
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main(verbosity=2)
