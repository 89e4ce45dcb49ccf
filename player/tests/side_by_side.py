"""The player beside the keyboard programs a Linux user would pick instead, Debian's vmpk and
jack-keyboard, on one Xvfb and one JACK server (jackd -S -d dummy -p 64): a key injected with
XTest, the moment each program hands the note to its output (a probe preloaded into each logs
it), the moment a JACK MIDI sink has the note (vmpk, which has no JACK MIDI output, by its
network MIDI: the moment its packet leaves the machine), the CPU each takes while idle with the focus and while
another window has it, and its private memory (written, not shared). Figures only: nothing here fails on a figure."""

import ctypes
import os
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import jack_test
from fake_terminal import start_xvfb, wait

IDLE_SECONDS = 3.0
KEY_EVENTS = 300
VMPK_GROUP, VMPK_PORT = "225.0.0.37", 21928


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_share(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def private_mib(pid):
    """The memory the program has written and no other process shares. Its clean private pages
    (the program's own files as read) are left out: they count as private only while no other
    process maps the same file, so they change from run to run."""
    for line in open("/proc/%d/smaps_rollup" % pid):
        if line.startswith("Private_Dirty:"):
            return int(line.split()[1]) / 1024.0
    return 0.0


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


class XTest:
    """Key events injected as a keyboard would make them, through the XTest extension."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display.encode())
        self.key = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(b"z"))

    def event(self, down):
        at = time.monotonic_ns()
        self.xtest.XTestFakeKeyEvent(self.display, self.key, 1 if down else 0, 0)
        self.x.XFlush(self.display)
        return at


class Desk:
    """Xvfb, the JACK server, the timing sink, the UDP sink and an idle window to take the focus."""

    def __init__(self, tools):
        self.own_folder = tempfile.TemporaryDirectory()
        self.folder = self.own_folder.name
        self.processes = []
        self.xvfb, self.display = start_xvfb(self.spawn)
        self.env = dict(os.environ, DISPLAY=self.display, JACK_DEFAULT_SERVER=jack_test.server_name("sonapad-benchmark"),
                        JACK_NO_AUDIO_RESERVATION="1", HOME=self.folder)
        self.spawn(["jackd", "-S", "-d", "dummy", "-r", "48000", "-p", "64"])
        subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env, stdout=subprocess.DEVNULL, check=True)
        self.sink = self.spawn([os.path.join(tools, "jack_timing_sink")], stdout=subprocess.PIPE)
        assert self.sink.stdout.readline().strip() == b"ready"
        self.jack_arrivals = []
        threading.Thread(target=self.read_sink, daemon=True).start()
        # vmpk's network MIDI goes out without a copy for this machine's own listeners (its
        # multicast loop is off): the packets are timed as they leave, on a packet socket.
        self.udp_arrivals = []
        try:
            self.packets = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(0x0003))
            threading.Thread(target=self.read_packets, daemon=True).start()
        except OSError:
            self.packets = None
        self.other = self.window_of_xterm("other", "sleep 600", "+600+400")
        self.xtest = XTest(self.display)
        self.probe = os.path.join(tools, "libhandoff_probe.so")

    # A program measured runs in a session of its own, as the player does in its xterm and as a
    # desktop starts each program: the kernel shares the processor out between sessions first
    # (autogroup), so a program in the session that makes the load would wait on it, and one in
    # a session of its own would not.
    def spawn(self, argv, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=getattr(self, "env", None), stderr=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def read_sink(self):
        for line in self.sink.stdout:
            self.jack_arrivals.append(int(line.split()[0]))

    def read_packets(self):
        group = socket.inet_aton(VMPK_GROUP)
        while True:
            frame = self.packets.recv(2048)
            at = time.monotonic_ns()
            ip = frame[14:]  # after the Ethernet header
            if len(ip) < 28 or ip[0] >> 4 != 4 or ip[9] != 17 or ip[16:20] != group:
                continue
            udp = ip[(ip[0] & 15) * 4:]
            if int.from_bytes(udp[2:4], "big") == VMPK_PORT:
                self.udp_arrivals.append(at)

    def window_of_xterm(self, name, command, place):
        """An xterm running command; its window id and the pid of the command."""
        self.windows = getattr(self, "windows", 0) + 1
        file = os.path.join(self.folder, "%s-%d" % (name, self.windows))
        script = "echo $WINDOWID $$ > %s.tmp && mv %s.tmp %s && exec %s" % (file, file, file, command)
        self.spawn(["xterm", "-geometry", "80x25" + place, "-e", "sh", "-c", script])
        assert wait(lambda: os.path.exists(file)), "xterm did not start"
        window, pid = open(file).read().split()
        return window, int(pid)

    def window_named(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return found[-1] if found else None

    def focus(self, window):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, check=True)
        time.sleep(0.3)  # the program takes the focus change in

    def ports(self):
        return subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout

    def connect(self, port):
        subprocess.run(["jack_connect", port, "timing-sink:in"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.own_folder.cleanup()

    def measure(self, name, pid, window, arrivals, log):
        """The figures of one program, which has been started and connected."""
        figures = {"name": name}
        self.focus(window)
        time.sleep(0.5)
        figures["focused"] = idle_share(pid, IDLE_SECONDS)
        self.focus(self.other[0])
        figures["unfocused"] = idle_share(pid, IDLE_SECONDS)
        figures["elsewhere"] = self.typing_elsewhere(pid)
        self.focus(window)
        start = len(arrivals)
        with open(log, "w"):
            pass  # what was handed off before the keys does not count
        injected = []
        for i in range(KEY_EVENTS):
            injected.append(self.xtest.event(i % 2 == 0))
            time.sleep(random.uniform(0.015, 0.035))  # the keys fall at any moment of JACK's cycle
        time.sleep(0.3)
        figures["memory"] = private_mib(pid)
        handoffs = [tuple(int(field) for field in line.split()[:2]) for line in open(log) if line.strip()]
        received = arrivals[start:]
        figures["handoff"] = self.delays(injected, [at for at, _ in handoffs])
        figures["sink"] = self.delays(injected, received)
        figures["woken"], figures["own"] = self.split(injected, handoffs)
        return figures

    @staticmethod
    def split(injected, handoffs):
        """The hand-off of each key event in two, in ms: until the program's poll returned (the
        X server passing the event on, the system waking the program), and from there (the
        program's own work). Where the program was awake already, none."""
        woken, own = [], []
        for i, at in enumerate(injected):
            until = injected[i + 1] if i + 1 < len(injected) else at + 10**9
            after = [(handoff, woke) for handoff, woke in handoffs if at <= handoff < until]
            if after:
                handoff, woke = min(after)
                if woke >= at:
                    woken.append((woke - at) / 1e6)
                    own.append((handoff - woke) / 1e6)
        return woken, own

    def typing_elsewhere(self, pid):
        """The CPU the program takes while keys go to another window: 20 key events a second."""
        before, start = cpu_seconds(pid), time.monotonic()
        for i in range(int(IDLE_SECONDS * 20)):
            self.xtest.event(i % 2 == 0)
            time.sleep(0.05)
        return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)

    @staticmethod
    def delays(injected, seen):
        """For each key event, how long until the first of seen after it (and before the next), in ms."""
        found = []
        for i, at in enumerate(injected):
            until = injected[i + 1] if i + 1 < len(injected) else at + 10**9
            after = [t for t in seen if at <= t < until]
            if after:
                found.append((min(after) - at) / 1e6)
        return found


def the_player(desk, player, name="sonapad-mpu"):
    log = os.path.join(desk.folder, "player-%d.log" % len(os.listdir(desk.folder)))
    command = "env LD_PRELOAD=%s HANDOFF_PROBE_LOG=%s %s --midi-api jack --connect timing-sink %s" % (
        desk.probe, log, player, "GM.TXT")
    window, pid = desk.window_of_xterm("player", command, "+0+0")
    assert wait(lambda: ":SONAPAD\n" in desk.ports()), "the player's port did not come"
    figures = desk.measure(name, pid, window, desk.jack_arrivals, log)
    os.kill(pid, 15)
    wait(lambda: ":SONAPAD\n" not in desk.ports())
    return figures


def the_player_recording(desk, player, name="sonapad-mpu --record", options=""):
    """The player with no JACK output (a recording): its idle CPU is all its own."""
    take = os.path.join(desk.folder, "take-%d.mid" % len(os.listdir(desk.folder)))
    window, pid = desk.window_of_xterm("recording", "%s %s --record %s %s" % (
        player, options, take, "GM.TXT"), "+0+0")
    time.sleep(1.5)
    desk.focus(window)
    time.sleep(0.5)
    focused = idle_share(pid, IDLE_SECONDS)
    desk.focus(desk.other[0])
    unfocused = idle_share(pid, IDLE_SECONDS)
    elsewhere = desk.typing_elsewhere(pid)
    memory = private_mib(pid)
    os.kill(pid, 15)
    return {"name": name, "focused": focused, "unfocused": unfocused, "elsewhere": elsewhere,
            "memory": memory, "handoff": [], "sink": [], "woken": [], "own": []}


def jack_keyboard(desk):
    log = os.path.join(desk.folder, "jack-keyboard.log")
    process = desk.spawn(["env", "LD_PRELOAD=" + desk.probe, "HANDOFF_PROBE_LOG=" + log, "jack-keyboard"],
                         start_new_session=True)
    window = wait(lambda: desk.window_named("jack-keyboard"))
    assert wait(lambda: "jack-keyboard:midi_out" in desk.ports()), "jack-keyboard's port did not come"
    desk.connect("jack-keyboard:midi_out")
    figures = desk.measure("jack-keyboard", process.pid, window, desk.jack_arrivals, log)
    process.terminate()
    return figures


def vmpk(desk):
    # Its outputs here: the network MIDI (ipMIDI's multicast group), as a saved setting.
    folder = os.path.join(desk.folder, ".config", "vmpk.sourceforge.net")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "VMPK.conf"), "w") as settings:
        settings.write("[Connections]\nInEnabled=false\nThruEnabled=false\nOmniEnabled=false\n"
                       "OutputDriver=Network\nOutPort=%d\n" % VMPK_PORT)
    log = os.path.join(desk.folder, "vmpk.log")
    process = desk.spawn(["env", "LD_PRELOAD=" + desk.probe, "HANDOFF_PROBE_LOG=" + log, "vmpk"], start_new_session=True)
    window = wait(lambda: desk.window_named("Virtual MIDI Piano Keyboard"))
    time.sleep(1.0)
    figures = desk.measure("vmpk (network MIDI)", process.pid, window, desk.udp_arrivals, log)
    process.terminate()
    return figures


def synthesizers_at_rest(desk, players):
    """The CPU each program takes at rest with its FluidSynth playing through a PulseAudio server
    of its own (the player's default output; vmpk's FluidSynth output), another window focused:
    rows of (name, % of one core, % of one core the server takes meanwhile)."""
    import sound_server_test
    if any(shutil.which(tool) is None for tool in sound_server_test.SoundServer.TOOLS["pulseaudio"]):
        return []
    server = sound_server_test.SoundServer("pulseaudio")
    env = dict(desk.env)
    rows = []
    try:
        if not server.up:
            return []
        desk.env["PULSE_SERVER"] = server.env["PULSE_SERVER"]

        def streams():
            return server.pactl("list", "short", "sink-inputs").stdout.count("\n")

        def at_rest(name, pid):
            if wait(lambda: streams() > 0, 20):
                time.sleep(1.0)  # its start
                desk.focus(desk.other[0])
                daemon = server.processes[0].pid
                before, daemon_before, start = cpu_seconds(pid), cpu_seconds(daemon), time.monotonic()
                time.sleep(IDLE_SECONDS * 2)
                spent = time.monotonic() - start
                rows.append((name, 100.0 * (cpu_seconds(pid) - before) / spent,
                             100.0 * (cpu_seconds(daemon) - daemon_before) / spent))
        for name, binary in players:
            window, pid = desk.window_of_xterm("synthesizer", "%s GM.TXT" % binary, "+0+0")
            at_rest(name, pid)
            os.kill(pid, 15)
            wait(lambda: streams() == 0, 10)
        if shutil.which("vmpk"):
            folder = os.path.join(desk.folder, ".config", "vmpk.sourceforge.net")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "VMPK.conf"), "w") as settings:
                settings.write("[Connections]\nInEnabled=false\nThruEnabled=false\nOmniEnabled=false\n"
                               "OutputDriver=FluidSynth\n[FluidSynth]\nAudioDriver=pulseaudio\n"
                               "InstrumentsDefinition=/usr/share/sounds/sf2/default-GM.sf2\n")
            process = desk.spawn(["vmpk"], start_new_session=True)
            if wait(lambda: desk.window_named("Virtual MIDI Piano Keyboard"), 30):
                at_rest("vmpk (its FluidSynth)", process.pid)
            process.terminate()
            process.wait()
    finally:
        desk.env = env
        server.close()
    return rows


def report(rows):
    def figure(values, share):
        return "%6.3f" % percentile(values, share) if values else "     -"

    print("side by side (key injected with XTest on Xvfb; JACK: jackd -S -d dummy -p 64 at 48 kHz). CPU in % of")
    print("one core: idle with the focus, idle while another window has it, while keys go to that window.")
    print("The hand-off in two: until the program's poll returned (the X server, the system waking the")
    print("program), and the program's own work from there.")
    print("  %-22s %17s %17s %17s %17s %20s %8s" % ("", "key to hand-off ms", "until woken ms", "own work ms",
                                                   "key to sink ms", "CPU %", "private"))
    print("  %-22s %8s %8s %8s %8s %8s %8s %8s %8s %6s %6s %6s %8s" % (
        "program", "median", "p90", "median", "p90", "median", "p90", "median", "p90", "focus", "other", "typed",
        "MiB"))
    for row in rows:
        print("  %-22s %8s %8s %8s %8s %8s %8s %8s %8s %6.2f %6.2f %6.2f %8.1f  (%d/%d key events seen)" % (
            row["name"], figure(row["handoff"], 0.5), figure(row["handoff"], 0.9), figure(row["woken"], 0.5),
            figure(row["woken"], 0.9), figure(row["own"], 0.5), figure(row["own"], 0.9), figure(row["sink"], 0.5),
            figure(row["sink"], 0.9), row["focused"], row["unfocused"], row["elsewhere"], row["memory"],
            len(row["handoff"]), len(row["sink"])))


def run(player, tools, before=None):
    """before: an earlier build of the player, measured beside this one where given."""
    needed = ("Xvfb", "xterm", "xdotool", "jackd", "jack_wait", "jack_lsp", "jack_connect")
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing or not os.path.exists(os.path.join(tools, "jack_timing_sink")):
        print("side by side: skipped, no " + ", ".join(missing or ["jack_timing_sink"]))
        return
    # A program just built has pages not yet written to disk: they would count as its own
    # written memory until they are.
    os.sync()
    desk = Desk(tools)
    rows = []
    try:
        # An earlier build opened a virtual port unless told --no-midi.
        for measure in (lambda: the_player(desk, before, "sonapad-mpu before") if before else None,
                        lambda: the_player_recording(desk, before, "... --record before", "--no-midi")
                        if before else None,
                        lambda: the_player(desk, player), lambda: the_player_recording(desk, player),
                        lambda: jack_keyboard(desk) if shutil.which("jack-keyboard") else None,
                        lambda: vmpk(desk) if shutil.which("vmpk") else None):
            try:
                row = measure()
            except (AssertionError, OSError, subprocess.CalledProcessError) as trouble:
                print("side by side: a run failed: %s" % trouble)
                continue
            if row is not None:
                rows.append(row)
        resting = synthesizers_at_rest(desk, [("sonapad-mpu before", before)] * bool(before) +
                                       [("sonapad-mpu", player)])
    finally:
        desk.close()
    report(rows)
    if resting:
        print("at rest with the synthesizer playing through PulseAudio (the player's default; vmpk's FluidSynth "
              "output), another window focused, CPU in % of one core (the program; the server meanwhile):")
        for name, share, server_share in resting:
            print("  %-22s %6.2f %6.2f" % (name, share, server_share))
