"""Who lost a JACK MIDI message: the player, or the server and the sink. The player runs with
jack_cycle_log preloaded, which writes when each message was in its port; the sink is
jack_counting_sink, which writes when it ran and what it received. A message the player put out
while the sink ran must be there; one the sink had no call for while it was in the player's port
was lost by the server or the sink (an xrun), never by the player."""

import os
import subprocess

from fake_terminal import left_sounding, stop

TOOLS = os.environ.get("TEST_TOOLS", "")
CYCLE_LOG = os.path.join(TOOLS, "libjack_cycle_log.so")


def handoff_env(env, path):
    """env for a player whose JACK messages are logged, cycle by cycle, into path."""
    preload = " ".join(p for p in (env.get("LD_PRELOAD", ""), CYCLE_LOG) if p)
    return dict(env, LD_PRELOAD=preload, JACK_CYCLE_LOG=path)


def lines(path):
    try:
        with open(path) as file:
            text = file.read()
    except OSError:
        return []
    return text.splitlines() if text.endswith("\n") else text.splitlines()[:-1]  # whole lines only


class Handoffs:
    """What jack_cycle_log wrote: the calls that put out messages, each [start, end, frame,
    messages, start of the next call or None], and the xruns, each as the number of messages
    that went out before it was told, and when it was told."""

    def __init__(self, path):
        self.runs, self.xruns_after, self.xruns, count = [], [], [], 0
        for line in lines(path):
            words = line.split()
            if line.startswith(" "):
                self.runs[-1][3].append(" ".join(words))
                count += 1
            elif words[0] == "run":
                self.runs.append([int(words[1]), int(words[2]), int(words[3]), [], None])
            elif words[0] == "next" and self.runs:
                self.runs[-1][4] = int(words[1])
            elif words[0] == "xrun":
                self.xruns_after.append(count)
                self.xruns.append(int(words[1]))

    def messages(self):
        return [message for run in self.runs for message in run[3]]


class Sink:
    """jack_counting_sink as the JACK client name, with its port name:input."""

    def __init__(self, name, env, folder, late_ms=0):
        self.name, self.port, self.env = name, name + ":input", env
        self.path = os.path.join(folder, name + ".log")
        with open(self.path, "w") as out:
            self.process = subprocess.Popen([os.path.join(TOOLS, "jack_counting_sink"), name, str(late_ms)], env=env,
                                            stdout=out, stderr=subprocess.DEVNULL)

    def listed(self):
        """Whether its port is listed: it is, some time before the client is active."""
        return self.port in subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout

    def ready(self):
        return "ready" in lines(self.path)

    def read(self):
        return SinkLog(self.path)

    def close(self):
        stop(self.process)


class SinkLog:
    """What jack_counting_sink wrote: its calls, each [start, frame, messages received], and the
    cycles it missed, each (first frame, frame of the cycle it ran next)."""

    def __init__(self, path):
        self.runs, self.missed, self.xruns, self.overflowed = [], [], [], False
        for line in lines(path):
            words = line.split()
            if line.startswith(" ") and self.runs:
                self.runs[-1][2].append(" ".join(words))
            elif words[0] == "run":
                self.runs.append([int(words[1]), int(words[2]), []])
            elif words[0] == "missed":
                self.missed.append((int(words[1]), int(words[2])))
            elif words[0] == "xrun":
                self.xruns.append(int(words[1]))
            elif words[0] == "overflowed":
                self.overflowed = True

    def skipped(self, start, end):
        """Whether the sink went without a call for more than a period and a half somewhere
        from two periods before start to two after end: a cycle the server ran without it, late
        or not at all, which the server does not always tell of on a busy machine."""
        starts = [call[0] for call in self.runs]
        if len(starts) < 3:
            return True
        gaps = sorted(b - a for a, b in zip(starts, starts[1:]))
        period = gaps[len(gaps) // 2]
        first, last = start - 2 * period, end + 2 * period
        around = [first] + [at for at in starts if first < at < last] + [last]
        return any(b - a > 1.5 * period for a, b in zip(around, around[1:]))

    def ran_after(self, moment):
        return any(start > moment for start, _, _ in self.runs)

    def received(self):
        return [message for run in self.runs for message in run[2]]


# The server tells a client of an xrun on a thread of the client's own, after the cycle: one
# told this long after a message left counts for it.
XRUN_NOTICE_NS = 1000000000


class Account:
    """The player's messages against the sink's. A message stays in the player's port from the
    end of the call that put it out to the start of the next: one of the sink's calls that began
    in between must have received it. One that none did was lost by the server when it told of
    an xrun then, or when the sink's calls show a cycle it did not have (it ran a cycle late, or
    without the player or the sink); by the player when the sink ran every cycle and no xrun
    was told (the player put it out in a cycle in which it ran after the sink, on a connection
    it should not yet trust, or JACK never had it)."""

    def __init__(self, handoffs, sink, connected_late=False):
        """connected_late: the connection was made by someone else while the player played, so
        its messages count from the first the sink received."""
        self.handoffs, self.sink = handoffs, sink
        self.players, self.servers, self.servers_at, self.diagnoses = [], [], [], []
        calls_of = [[call for call in sink.runs if call[0] > end and (following is None or call[0] < following)]
                    for _, end, _, _, following in handoffs.runs]
        if connected_late:
            first = next((n for n, calls in enumerate(calls_of) if any(call[2] for call in calls)), len(calls_of))
            handoffs.runs, calls_of = handoffs.runs[first:], calls_of[first:]
        at = 0
        for (start, end, frame, messages, following), calls in zip(handoffs.runs, calls_of):
            near = (start - XRUN_NOTICE_NS // 10, (following or end) + XRUN_NOTICE_NS)
            xrun = any(near[0] <= moment <= near[1] for moment in sink.xruns + handoffs.xruns)
            xrun = xrun or sink.skipped(start, following or end)
            for message in messages:
                if any(message in run[2] for run in calls):
                    pass
                elif xrun:
                    self.servers.append((frame, message))
                    self.servers_at.append(at)
                else:
                    self.players.append((frame, message))
                    self.diagnoses.append(self.diagnose(start, end, following))
                at += 1

    def diagnose(self, start, end, following):
        """Where a lost message's window and the sink's calls near it fell, in ms from its end."""
        def ms(moment):
            return "%+.1f" % ((moment - end) / 1e6)
        near = [call for call in self.sink.runs if abs(call[0] - end) < 30e6]
        return "the player's call %s..0, next %s; the sink's calls %s" % (
            ms(start), ms(following) if following else "none",
            ", ".join("%s (%s)" % (ms(call[0]), " ".join(call[2]) or "-") for call in near))

    def settled(self):
        """Whether the sink has run past the last of the player's messages."""
        return all(self.sink.ran_after(end if following is None else following)
                   for _, end, _, _, following in self.handoffs.runs)

    def handed(self):
        return self.handoffs.messages()

    def ending_lost(self):
        """Whether the server lost a message of the ending (and the player sent it again)."""
        handed = self.handed()
        return any(at >= len(handed) - ending_length(handed) for at in self.servers_at)

    def summary(self):
        return "%d handed over, %d received, %d lost by the server or the sink (xruns: player %d, sink %d)" % (
            len(self.handed()), len(self.sink.received()), len(self.servers), len(self.handoffs.xruns_after),
            len(self.sink.xruns))

    def faults(self, sent):
        """The player's own faults, as text: sent is what the player says it sent, as its take
        has it (the ending may go out more than once, a channel's program again)."""
        faults = []
        handed = self.handed()
        ending = sent[len(sent) - min(64, ending_length(sent)):]
        if without_repeated_ending(without_restated_programs(handed)) != without_restated_programs(sent):
            faults.append("handed over %s, the take says %s" % (" | ".join(handed), " | ".join(sent)))
        if self.players:
            faults.append("lost with no xrun: %s" % " | ".join(
                "%d: %s [%s]" % (frame, message, why) for (frame, message), why in zip(self.players, self.diagnoses)))
        if self.sink.overflowed:
            faults.append("the sink's own queue overflowed")
        if left_sounding([bytes.fromhex(m) for m in self.sink.received()]) != ([], []) and ending:
            # The ending never reached the sink: the player's fault when the server told it of an
            # xrun after it last put the ending out, and it did not put it out again.
            # Looked for with the programs the player restated left out (one may have gone in
            # the ending's cycle), and counted where it ended among all the player handed over.
            kept = places_not_restating(handed)
            ended = max((at + len(ending) for at in range(len(kept) - len(ending) + 1)
                         if [handed[k] for k in kept[at:at + len(ending)]] == ending), default=0)
            last_ending = kept[ended - 1] + 1 if ended else 0
            if any(after >= last_ending for after in self.handoffs.xruns_after):
                faults.append("the ending was lost to an xrun the player was told of, and not sent again")
        return faults


def lets_sound_go(data):
    kind = data[0] & 0xF0
    return len(data) == 3 and (kind == 0x80 or (kind == 0x90 and data[2] == 0) or
                               (kind == 0xB0 and (data[1] >= 120 or (data[1] == 64 and data[2] < 64))))


def without_restated_programs(messages):
    """The messages without the program changes and bank selects that tell a channel the
    program it has already, as the player sends it again after an xrun."""
    return [messages[at] for at in places_not_restating(messages)]


def places_not_restating(messages):
    """Where the messages are that without_restated_programs keeps."""
    bank, program, kept = {}, {}, []
    for at, message in enumerate(messages):
        data = bytes.fromhex(message)
        channel, kind = data[0] & 0x0F, data[0] & 0xF0
        if kind == 0xB0 and len(data) == 3 and data[1] in (0, 32):
            if bank.get((channel, data[1])) == data[2]:
                continue
            bank[(channel, data[1])] = data[2]
        elif kind == 0xC0 and len(data) == 2:
            now = (bank.get((channel, 0)), bank.get((channel, 32)), data[1])
            if program.get(channel) == now:
                continue
            program[channel] = now
        kept.append(at)
    return kept


def without_repeated_ending(messages):
    """The messages with their ending once: the player sends it again after an xrun."""
    run = messages[len(messages) - ending_length(messages):]
    for length in range(1, len(run) // 2 + 1):
        if len(run) % length == 0 and run == run[:length] * (len(run) // length):
            return messages[:len(messages) - len(run) + length]
    return messages


def ending_length(messages):
    """How many messages that let sound go (note offs, the damper up, controllers 120 to 127)
    the list ends with: the ending, which the player sends again after an xrun."""
    count = 0
    for message in reversed(messages):
        if not lets_sound_go(bytes.fromhex(message)):
            break
        count += 1
    return count
