"""The player's outputs on a JACK server (the dummy driver: no sound card needed): a connection to
a JACK MIDI client, the virtual port SONAPAD that other programs connect to, a server that stops
while the player plays, and the built-in synthesizer, the default output, playing through JACK.
Without any sound card or server the default says so and records."""

import array
import glob
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from fake_terminal import FakeTerminal, own_folder, player, read_midi_file, stop, wait  # noqa: E402
from jack_accounting import (Account, Handoffs, Sink, handoff_env, without_repeated_ending,  # noqa: E402
                             without_restated_programs)

SKIP = 77
# Middle C played and ESC, as a JACK client receives it: the starting Program Change, the note,
# the program's farewell.
MIDDLE_C = ["c0 00", "90 3c 40", "80 3c 40", "b0 7b 00", "b0 79 00"]
JACK_TOOLS = ("jackd", "jack_wait", "jack_lsp", "jack_connect", "jack_rec")


def server_name(prefix):
    """A JACK server name of this build's own, the same from run to run."""
    build = os.path.realpath(os.path.dirname(player("sonapad-mpu")))
    return "%s-%s" % (prefix, hashlib.sha1(build.encode()).hexdigest()[:8])


def no_sound_card(env, folder):
    """env with no sound server, no ALSA device and no JACK server to be found."""
    empty = os.path.join(folder, "asound.conf")
    open(empty, "w").close()
    return dict(env, PULSE_SERVER="unix:" + os.path.join(folder, "no-pulse"), ALSA_CONFIG_PATH=empty)


def pitch(path):
    """The fundamental of the loudest stretch of a mono WAV file, in Hz, by autocorrelation."""
    with wave.open(path) as file:
        rate, width, frames = file.getframerate(), file.getsampwidth(), file.readframes(file.getnframes())
    samples = array.array({2: "h", 4: "i"}[width], frames)
    window = 2048
    start = max(range(0, len(samples) - window, window // 2),
                key=lambda at: sum(abs(v) for v in samples[at:at + window]))
    piece = samples[start:start + window]
    lags = range(rate // 1000, rate // 60)
    best = max(lags, key=lambda lag: sum(piece[i] * piece[i + lag] for i in range(0, window - lag, 2)))
    return rate / best


def last_words(t):
    """The lines the player wrote after it gave the terminal back."""
    text = t.output.decode(errors="replace").rsplit("\x1b[?1049l", 1)[-1]
    return [line.strip() for line in re.sub(r"\x1b\[[0-9;?<>]*[A-Za-z]", "", text).splitlines() if line.strip()]


# What a player whose output's server stops under it must have recorded: C pressed before the
# stop, released after it, D played after it, then ESC.
PLAYED_ACROSS_A_STOP = ["c0 00", "90 3c 40", "80 3c 40", "90 3e 40", "80 3e 40", "b0 7b 00", "b0 79 00"]


def play_across_a_stop(test, t, output, stop):
    """C held while stop() stops the server under the output the status line names as output,
    which must show FAILED; then C let go, D played and ESC: the player's exit status."""
    test.assertTrue(t.wait_for(lambda: output in t.row(24), 10), t.row(24))
    t.press("c")
    t.pump(0.1)
    stop()
    test.assertTrue(t.wait_for(lambda: "FAILED: " + output in t.row(24), 10), t.row(24))
    t.release("c")
    t.press("v")
    t.pump(0.05)
    t.release("v")
    t.pump(0.05)
    t.press("esc")
    return t.finish()


class JackServer(unittest.TestCase):
    def setUp(self):
        # A server of this test's own, by name, so that nothing else on the machine is touched. The
        # name stays the same from run to run of one build: JACK keeps a few server slots in
        # shared memory and frees a dead server's slot only to a new server of the same name, so
        # a run that was killed would otherwise hold a slot for good. Other builds on the machine
        # (other working copies running these tests at the same time) have servers of their own.
        self.folder = own_folder(self)
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=server_name("sonapad-test"), JACK_NO_AUDIO_RESERVATION="1")
        # Real-time where the user may, as JACK is meant to run: a server without it misses whole
        # periods on a loaded machine, and what a missed period held is lost to any client.
        self.server = subprocess.Popen(["jackd", "-d", "dummy", "-r", "48000", "-p", "256"],
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env,
                                        stdout=subprocess.DEVNULL).returncode, 0, "jackd did not start")
        self.assertIsNone(self.server.poll(), "a JACK server of this name runs already")
        # A MIDI client that notes when it ran and what it received, and the player's messages
        # noted as they leave: what the server lost in an xrun is told from what the player did.
        self.sink = Sink("midi-monitor", self.env, self.folder)
        self.assertTrue(wait(self.sink.ready), "the sink did not start")
        self.handoffs = os.path.join(self.folder, "handoffs")
        self.env = handoff_env(self.env, self.handoffs)

    def tearDown(self):
        self.sink.close()
        stop(self.server)

    def ports(self, *options):
        return subprocess.run(["jack_lsp", *options], env=self.env, capture_output=True, text=True).stdout

    def received(self, sink=None):
        return (sink or self.sink).read().received()

    def account(self, sink=None, connected_late=False):
        """The player's messages against what the sink received, once the sink has run past
        them (the sink writes in its own time: on a busy machine, well after the player has gone)."""
        sink = sink or self.sink
        wait(lambda: Account(Handoffs(self.handoffs), sink.read(), connected_late).settled(), 10)
        account = Account(Handoffs(self.handoffs), sink.read(), connected_late)
        if account.servers:
            print("\nJACK: %s" % account.summary(), file=sys.stderr)
        return account

    def assert_played(self, sent, sink=None):
        """The player handed sent over (its ending perhaps again, after an xrun), and the sink
        received all of it but what the server lost, and nothing is left sounding."""
        account = self.account(sink)
        self.assertEqual(account.faults(sent), [], account.summary())
        return account

    def start(self, *options, cwd=None, env=None):
        t = FakeTerminal([player("sonapad-mpu"), *options, "GM.TXT"], env=env or self.env, cwd=cwd)
        self.addCleanup(lambda: t.process.poll() is None and t.process.kill())
        self.assertTrue(t.wait_for(t.playing), t.output)
        return t

    def play_middle_c_connected_to(self, name, port, before=None):
        """The player connected to name (the status line shows port), middle C played (once
        before() holds, if given), then ESC."""
        t = self.start("--midi-api", "jack", "--connect", name)
        self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD -> " + port in t.row(24)), t.row(24))
        if before is not None:
            self.assertTrue(t.wait_for(before, 10), Handoffs(self.handoffs).messages())
        self.middle_c_then_esc(t)

    def handed_before_an_xrun(self, message):
        """Whether the player has handed message over and the server has told it of an xrun
        since: the sink, stopped, may have lost it."""
        handoffs = Handoffs(self.handoffs)
        handed = handoffs.messages()
        return message in handed and any(after >= handed.index(message) for after in handoffs.xruns_after)

    def middle_c_then_esc(self, t):
        """Middle C played on t, then ESC, which must end the player with status 0."""
        t.press("c")
        t.pump(0.1)
        t.release("c")
        t.pump(0.1)
        t.press("esc")
        self.assertEqual(t.finish(), 0)

    def test_a_second_player_on_the_server_names_the_client_it_was_given(self):
        # The server gives a second client a name of its own (SONAPAD-02, say); the status line
        # must say which it is.
        first = self.start("--midi-api", "jack", "--connect", "midi-monitor")
        self.assertTrue(first.wait_for(lambda: "JACK port SONAPAD -> midi-monitor:input" in first.row(24)),
                        first.row(24))
        second = self.start("--midi-api", "jack", "--connect", "midi-monitor")
        named = wait(lambda: re.findall(r"^(SONAPAD-\d+):SONAPAD$", self.ports(), re.M))
        self.assertEqual(len(named), 1, self.ports())
        self.assertTrue(second.wait_for(lambda: "JACK port %s -> midi-monitor:input" % named[0] in second.row(24)),
                        second.row(24))
        for t in (second, first):
            t.press("esc")
            self.assertEqual(t.finish(), 0)

    def test_a_jack_client_receives_the_notes(self):
        # The opening program goes once more, once the graph has run clean after it: a cycle the
        # sink missed with no xrun told does not leave the synthesizer on another tone.
        opening_again = lambda: Handoffs(self.handoffs).messages().count("c0 00") >= 2  # noqa: E731
        self.play_middle_c_connected_to("midi-monitor", "midi-monitor:input", before=opening_again)
        account = self.assert_played(MIDDLE_C)
        self.assertEqual(account.handed()[:2], ["c0 00", "c0 00"])
        if not account.servers:
            self.assertEqual(self.received()[:len(MIDDLE_C) + 1], ["c0 00"] + MIDDLE_C)

    def test_a_sink_that_misses_the_ending_gets_it_once_the_graph_runs_clean(self):
        # The sink stopped as the player ends: the server runs its cycles without it and tells
        # of xruns, and the ending that went out then is lost to it. Once it runs again, the
        # player sends the ending again, and the note does not hang.
        t = self.start("--midi-api", "jack", "--connect", "midi-monitor")
        self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD -> midi-monitor:input" in t.row(24)), t.row(24))
        t.press("c")
        t.pump(0.05)
        t.release("c")
        self.assertTrue(t.wait_for(lambda: "80 3c 40" in self.received()), self.received())
        self.sink.process.send_signal(signal.SIGSTOP)
        try:
            t.press("esc")
            self.assertTrue(t.wait_for(lambda: self.handed_before_an_xrun("b0 79 00"), 10),
                            Handoffs(self.handoffs).messages())
        finally:
            self.sink.process.send_signal(signal.SIGCONT)
        self.assertEqual(t.finish(), 0, t.output[-400:])
        account = self.assert_played(MIDDLE_C)
        self.assertGreaterEqual(account.handed().count("b0 7b 00"), 2, account.summary())
        self.assertEqual(self.received()[-2:], ["b0 7b 00", "b0 79 00"])

    def test_a_sink_that_misses_a_program_change_gets_the_program_of_now_once_no_note_holds(self):
        # The sink stopped while the user steps the program twice and holds a note: the server
        # runs its cycles without it and tells of xruns. Once the graph runs clean again, and the
        # note is let go, the player sends the program the channel has then: the last one, never
        # the one stepped past, and never while the note sounds.
        opening_again = lambda: self.received().count("c0 00") >= 2  # noqa: E731
        t = self.start("--midi-api", "jack", "--connect", "midi-monitor")
        self.assertTrue(t.wait_for(opening_again, 10), Handoffs(self.handoffs).messages())
        self.sink.process.send_signal(signal.SIGSTOP)
        try:
            for _ in range(2):
                t.press("pgdn")  # ROLL UP: the next program
                t.release("pgdn")
            t.press("c")
            self.assertTrue(t.wait_for(lambda: self.handed_before_an_xrun("90 3c 40"), 10),
                            Handoffs(self.handoffs).messages())
        finally:
            self.sink.process.send_signal(signal.SIGCONT)
        t.release("c")
        self.assertTrue(t.wait_for(lambda: Handoffs(self.handoffs).messages()[-2:] == ["80 3c 40", "c0 02"], 10),
                        Handoffs(self.handoffs).messages())
        self.assertTrue(t.wait_for(lambda: "c0 02" in self.received(), 10), self.received())
        t.press("esc")
        self.assertEqual(t.finish(), 0, t.output[-400:])
        account = self.assert_played(["c0 00", "c0 01", "c0 02"] + MIDDLE_C[1:])
        handed = account.handed()
        self.assertEqual(handed[:handed.index("b0 7b 00")],
                         ["c0 00", "c0 00", "c0 01", "c0 02", "90 3c 40", "80 3c 40", "c0 02"], account.summary())
        # The sink's last program is the one sent again, and no note comes after it. (The user's
        # own c0 02 may reach it too, where the server held the cycle for the stopped sink.)
        received = self.received()
        last_program = len(received) - 1 - received[::-1].index("c0 02")
        self.assertEqual(received[last_program:][:2], ["c0 02", "b0 7b 00"], account.summary())

    def test_a_server_that_stops_answering_does_not_hold_the_player_at_its_end(self):
        t = self.start("--midi-api", "jack", "--connect", "midi-monitor")
        self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD -> midi-monitor:input" in t.row(24)), t.row(24))
        t.press("c")
        t.pump(0.1)
        self.server.send_signal(signal.SIGSTOP)
        try:
            t.press("esc")
            self.assertEqual(t.finish(timeout=10), 2, t.output[-400:])
        finally:
            self.server.send_signal(signal.SIGCONT)
        self.assertEqual(last_words(t), ["sonapad-mpu: JACK port SONAPAD -> midi-monitor:input: the JACK server "
                                         "stopped answering (its last messages may be lost)"])

    def test_a_server_that_does_not_answer_is_refused_in_one_line(self):
        self.server.send_signal(signal.SIGSTOP)
        try:
            t = FakeTerminal([player("sonapad-mpu"), "--midi-api", "jack", "--connect", "midi-monitor", "GM.TXT"],
                             env=self.env)
            self.assertEqual(t.finish(timeout=15), 2, t.output[-400:])
        finally:
            self.server.send_signal(signal.SIGCONT)
        self.assertEqual(t.output.decode(errors="replace").strip(),
                         "sonapad-mpu: no MIDI port: JACK: the JACK server does not answer")

    def test_a_wait_for_a_server_that_does_not_answer_is_ended_before_the_terminal_is_taken(self):
        # Every output is opened while the terminal is still the shell's: Ctrl+C, or a signal
        # from elsewhere, ends the player in the middle of the wait, and the screen was never taken.
        self.server.send_signal(signal.SIGSTOP)
        try:
            for how, status in ((b"\x03", 128 + signal.SIGINT), (signal.SIGTERM, 128 + signal.SIGTERM),
                                (signal.SIGHUP, 128 + signal.SIGHUP)):
                with self.subTest(how=how):
                    t = FakeTerminal([player("sonapad-mpu"), "--midi-api", "jack", "--connect", "midi-monitor",
                                      "GM.TXT"], env=self.env)
                    # The client is opened on a thread of its own, which the player then waits for.
                    tasks = "/proc/%d/task" % t.process.pid
                    self.assertTrue(t.wait_for(lambda: len(os.listdir(tasks)) > 1), "no open waits")
                    if isinstance(how, bytes):
                        t.send(how)
                    else:
                        t.process.send_signal(how)
                    self.assertEqual(t.finish(timeout=15), status, t.output)
                    self.assertNotIn(b"\x1b[?1049h", t.output)
        finally:
            self.server.send_signal(signal.SIGCONT)

    def test_a_client_slow_to_start_gets_the_performance_from_its_first_message(self):
        # A JACK client's port is listed before the client is active, and until then the server
        # refuses a connection to it: the player asks again until it has the connection.
        sink = Sink("late-sink", self.env, self.folder, late_ms=1500)
        self.addCleanup(sink.close)
        self.assertTrue(wait(sink.listed), "the sink did not start")
        self.play_middle_c_connected_to("late-sink", "late-sink:input")
        account = self.assert_played(MIDDLE_C, sink)
        if not account.servers:
            self.assertEqual(without_restated_programs(self.received(sink))[:len(MIDDLE_C)], MIDDLE_C)

    def test_the_virtual_port_is_listed_and_carries_the_notes(self):
        t = self.start("--virtual", "--midi-api", "jack")
        self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD:SONAPAD" in t.row(24)), t.row(24))
        self.assertIn("SONAPAD:SONAPAD\n", self.ports())
        subprocess.run(["jack_connect", "SONAPAD:SONAPAD", "midi-monitor:input"], env=self.env, check=True)
        # The connection carries data from a later cycle of the graph on: notes until one arrives
        # whole, its press and then its release (ESC with a release not yet played would end the
        # note by the farewell's All Notes Off instead).
        for _ in range(100):
            t.press("c")
            t.pump(0.02)
            t.release("c")
            t.pump(0.02)
            received = self.received()
            if "90 3c 40" in received and "80 3c 40" in received[received.index("90 3c 40"):]:
                break
        t.press("esc")
        self.assertEqual(t.finish(), 0)
        # What the player put out from the connection on is what it played from then on.
        account = self.account(connected_late=True)
        handed = without_repeated_ending(without_restated_programs(account.handed()))
        self.assertEqual(account.faults(handed), [], account.summary())
        # The program went again for the connection, perhaps between the notes and the ending.
        handed = without_repeated_ending([m for m in without_restated_programs(account.handed()) if m != "c0 00"])
        while handed and handed[0] != "90 3c 40":
            handed.pop(0)  # a release whose press went before the connection
        self.assertGreaterEqual(len(handed), 4, handed)
        self.assertEqual(handed[:-2], ["90 3c 40", "80 3c 40"] * ((len(handed) - 2) // 2))
        self.assertEqual(handed[-2:], ["b0 7b 00", "b0 79 00"])

    def test_a_synthesizer_connected_later_gets_the_program_of_now_before_the_next_note(self):
        # The user steps the program before any synthesizer is connected to the virtual port,
        # then connects one: it must get that program, before the note played next, and not
        # play it on its own first tone.
        t = self.start("--virtual", "--midi-api", "jack")
        self.assertTrue(t.wait_for(lambda: "JACK port SONAPAD:SONAPAD" in t.row(24)), t.row(24))
        # The opening program, put out again once the graph has run clean, to no one.
        self.assertTrue(t.wait_for(lambda: Handoffs(self.handoffs).messages().count("c0 00") >= 2, 10),
                        Handoffs(self.handoffs).messages())
        t.press("pgdn")  # ROLL UP: the next program
        t.release("pgdn")
        self.assertTrue(t.wait_for(lambda: "c0 01" in Handoffs(self.handoffs).messages(), 10),
                        Handoffs(self.handoffs).messages())
        before = len(Handoffs(self.handoffs).messages())
        subprocess.run(["jack_connect", "SONAPAD:SONAPAD", "midi-monitor:input"], env=self.env, check=True)
        # With no key pressed, the synthesizer just connected gets the program.
        self.assertTrue(t.wait_for(lambda: "c0 01" in self.received(), 10), Handoffs(self.handoffs).messages())
        self.middle_c_then_esc(t)
        def program_then_note(messages):
            """Whether the messages hold the program (perhaps more than once, after an xrun) and
            then the note, first of all."""
            note = messages.index("90 3c 40") if "90 3c 40" in messages else 0
            return note > 0 and set(messages[:note]) == {"c0 01"} and messages[note + 1] == "80 3c 40"
        handed = Handoffs(self.handoffs).messages()
        self.assertTrue(program_then_note(handed[before:]), handed)
        account = self.account(connected_late=True)
        self.assertEqual(account.faults(without_repeated_ending(without_restated_programs(account.handed()))), [],
                         account.summary())
        if not account.servers:
            self.assertTrue(program_then_note(self.received()), "%s: %s" % (account.summary(), self.received()))

    def test_a_server_that_stops_is_shown_at_once_and_the_other_outputs_play_on(self):
        # The virtual port, and the built-in synthesizer with JACK as its sound card.
        outputs = [(["--virtual", "--midi-api", "jack"], "JACK port SONAPAD:SONAPAD", False),
                   (["--synth"], "FluidSynth through JACK", True)]
        for options, output, sound_card in outputs:
            for way in (signal.SIGTERM, signal.SIGKILL):
                with self.subTest(output=output, way=way.name):
                    if self.server.poll() is not None:
                        self.tearDown()
                        self.setUp()
                    recording = os.path.join(self.folder, "take.mid")
                    env = no_sound_card(self.env, self.folder) if sound_card else self.env
                    t = self.start(*options, "--record", recording, env=env)

                    def stop_the_server():
                        self.server.send_signal(way)
                        self.server.wait()

                    self.assertEqual(play_across_a_stop(self, t, output, stop_the_server), 2, t.output[-400:])
                    [said] = last_words(t)
                    self.assertRegex(said, r"^sonapad-mpu: %s: lost \(.+\)$" % output)
                    self.assertEqual([m for _, m in read_midi_file(recording)], PLAYED_ACROSS_A_STOP)

    def test_the_default_synthesizer_plays_through_jack(self):
        env = no_sound_card(self.env, self.folder)  # JACK is the only sound card here
        t = self.start(cwd=self.folder, env=env)
        self.assertTrue(t.wait_for(lambda: "MIDI: FluidSynth through JACK" in t.row(24)), t.row(24))
        self.assertIn("SONAPAD-synthesizer:left\n   system:playback_1", self.ports("-c"))
        sound = os.path.join(self.folder, "sound.wav")
        rec = subprocess.Popen(["jack_rec", "-f", sound, "-d", "1.5", "-b", "16", "SONAPAD-synthesizer:left"],
                               env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait(lambda: "jackrec" in self.ports()), "jack_rec did not start")
        recording_from = time.monotonic_ns()
        t.press("c")  # middle C
        t.pump(0.6)
        t.release("c")
        self.assertEqual(rec.wait(timeout=10), 0)
        recorded_until = time.monotonic_ns()
        t.press("esc")
        self.assertEqual(t.finish(), 0)
        self.assertEqual(glob.glob(os.path.join(self.folder, "*.mid")), [])
        # A cycle the server ran late or without the synthesizer is a gap in what jack_rec has:
        # the sound is the server's then, not the player's.
        heard = pitch(sound)
        xruns = [at for at in self.sink.read().xruns if recording_from <= at <= recorded_until + 10 ** 9]
        if abs(heard - 261.6) > 261.6 * 0.03 and xruns:
            self.skipTest("%.0f Hz, with %d xruns of the JACK server while it recorded: not the player's" % (
                heard, len(xruns)))
        self.assertAlmostEqual(heard, 261.6, delta=261.6 * 0.03)


class NoSoundCard(unittest.TestCase):
    def test_the_player_says_so_and_records(self):
        folder = own_folder(self)
        env = no_sound_card(dict(os.environ, JACK_DEFAULT_SERVER="sonapad-none"), folder)
        t = FakeTerminal([player("sonapad-mpu"), "GM.TXT"], env=env, cwd=folder)
        try:
            self.assertTrue(t.wait_for(t.playing), t.output)
            self.assertTrue(t.wait_for(lambda: "MIDI: no sound card, recording sonapad-" in t.row(24)), t.row(24))
            t.press("c")
            t.pump(0.05)
            t.release("c")
            t.pump(0.05)
            t.press("esc")
            self.assertEqual(t.finish(), 0)
        finally:
            if t.process.poll() is None:
                t.process.kill()
        [recording] = glob.glob(os.path.join(folder, "sonapad-*.mid"))
        name = os.path.basename(recording)
        self.assertRegex(name, r"^sonapad-\d{8}-\d{6}(-\d+)?\.mid$")
        self.assertEqual(last_words(t), ["sonapad-mpu: there is no sound card to play through (no sound server, PulseAudio "
                                         "or PipeWire, runs; no ALSA sound card; no JACK server); the performance was "
                                         "recorded to " + name])
        self.assertEqual([m for _, m in read_midi_file(recording)][1:3], ["90 3c 40", "80 3c 40"])

    @unittest.skipIf(os.path.exists("/dev/snd/seq"), "this machine has an ALSA sequencer")
    def test_a_port_asked_for_where_there_is_none_is_refused_in_one_line(self):
        env = dict(os.environ, JACK_DEFAULT_SERVER="sonapad-none")
        for options in (["--virtual"], ["--connect", "synth"]):
            with self.subTest(options=options):
                t = FakeTerminal([player("sonapad-mpu"), *options, "GM.TXT"], env=env)
                self.assertEqual(t.finish(), 2)
                said = t.output.decode(errors="replace").strip()
                self.assertRegex(said, r"^sonapad-mpu: no MIDI port: ALSA: no MIDI sequencer here \(.+\); "
                                       r"JACK: no JACK server is running$")


if __name__ == "__main__":
    missing = [tool for tool in JACK_TOOLS if shutil.which(tool) is None]
    if missing:
        print("JACK tests skipped: no " + ", ".join(missing))
        if os.environ.get("CI"):
            sys.exit(1)
        del JackServer
    unittest.main()
