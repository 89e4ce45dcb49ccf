"""Who lost a JACK MIDI message: the player, or the server and the sink. The player runs with
jack_cycle_log preloaded, which writes the frame time of the cycle each message went out in; the
sink is jack_counting_sink, which writes the cycle each message came in and the cycles it missed.
A message the player put out in a cycle the sink ran must be there; one put out in a cycle the
sink missed was lost by the server or the sink (an xrun), never by the player."""

import collections
import os
import subprocess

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
    """What jack_cycle_log wrote: the messages (frame, "b0 b1 b2") in order, and the xruns, each
    after the messages that went out before it was told."""

    def __init__(self, path):
        self.messages, self.xruns_after = [], []
        for line in lines(path):
            if line == "xrun":
                self.xruns_after.append(len(self.messages))
            elif line[:1].isdigit():
                frame, message = line.split(" ", 1)
                self.messages.append((int(frame), message))


class Sink:
    """jack_counting_sink as the JACK client name, with its port name:input."""

    def __init__(self, name, env, folder):
        self.name, self.port = name, name + ":input"
        self.path = os.path.join(folder, name + ".log")
        with open(self.path, "w") as out:
            self.process = subprocess.Popen([os.path.join(TOOLS, "jack_counting_sink"), name], env=env, stdout=out,
                                            stderr=subprocess.DEVNULL)

    def ready(self):
        return "ready" in lines(self.path)

    def read(self):
        return SinkLog(self.path)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


class SinkLog:
    def __init__(self, path):
        self.messages, self.missed, self.xruns, self.first, self.last = [], [], 0, None, None
        self.overflowed = False
        for line in lines(path):
            word = line.split(" ", 1)[0]
            if word == "from":
                self.first = int(line.split()[1])
            elif word == "at":
                self.last = int(line.split()[1])
            elif word == "missed":
                self.missed.append(tuple(int(f) for f in line.split()[1:]))
            elif word == "xrun":
                self.xruns += 1
            elif word == "overflowed":
                self.overflowed = True
            elif word.isdigit():
                frame, message = line.split(" ", 1)
                self.messages.append((int(frame), message))

    def ran(self, frame):
        if self.first is None or self.last is None or not self.first <= frame <= self.last:
            return False
        return not any(start <= frame < until for start, until in self.missed)

    def has_had(self, frames):
        """Whether the sink has run past every one of these cycles (or told that it missed them)."""
        return self.last is not None and all(frame <= self.last for frame in frames)

    def received(self):
        return [message for _, message in self.messages]


class Account:
    """The player's messages against the sink's: theirs (handed over in a cycle the sink ran and
    not received: the player's loss, which only a fault of its own could cause) and the server's
    (handed over in a cycle the sink did not run)."""

    def __init__(self, handoffs, sink):
        self.handoffs, self.sink = handoffs, sink
        waiting = collections.Counter(sink.messages)
        self.players, self.servers, self.servers_at = [], [], []
        for at, (frame, message) in enumerate(handoffs.messages):
            if waiting[(frame, message)] > 0:
                waiting[(frame, message)] -= 1
            elif sink.ran(frame):
                self.players.append((frame, message))
            else:
                self.servers.append((frame, message))
                self.servers_at.append(at)

    def ending_lost(self):
        """Whether the server lost a message of the ending (and the player sent it again)."""
        handed = self.handed()
        return any(at >= len(handed) - ending_length(handed) for at in self.servers_at)

    def handed(self):
        return [message for _, message in self.handoffs.messages]

    def summary(self):
        return "%d handed over, %d received, %d lost by the server or the sink (xruns: player %d, sink %d)" % (
            len(self.handoffs.messages), len(self.sink.messages), len(self.servers), len(self.handoffs.xruns_after),
            self.sink.xruns)

    def faults(self, sent, left_on):
        """The player's own faults, as text: sent is what the player's take says it sent (the
        ending may go out more than once), left_on(messages) what a list of messages leaves
        sounding."""
        faults = []
        handed = self.handed()
        ending = sent[len(sent) - min(64, ending_length(sent)):]
        without_repeats = handed
        while ending and len(without_repeats) > len(sent) and without_repeats[-len(ending):] == ending:
            without_repeats = without_repeats[:-len(ending)]
        if without_repeats != sent:
            faults.append("handed over %s, the take says %s" % (" | ".join(handed), " | ".join(sent)))
        if self.players:
            faults.append("lost in cycles the sink ran: %s" % " | ".join("%d: %s" % fm for fm in self.players))
        if self.sink.overflowed:
            faults.append("the sink's own queue overflowed")
        if left_on(self.sink.received()) != ([], []) and ending:
            # The ending never reached the sink: the player's fault when the server told it of an
            # xrun after it last put the ending out, and it did not put it out again.
            last_ending = max((at + len(ending) for at in range(len(handed) - len(ending) + 1)
                               if handed[at:at + len(ending)] == ending), default=0)
            if any(after >= last_ending for after in self.handoffs.xruns_after):
                faults.append("the ending was lost to an xrun the player was told of, and not sent again")
        return faults


def lets_sound_go(data):
    kind = data[0] & 0xF0
    return len(data) == 3 and (kind == 0x80 or (kind == 0x90 and data[2] == 0) or
                               (kind == 0xB0 and (data[1] >= 120 or (data[1] == 64 and data[2] < 64))))


def ending_length(messages):
    """How many messages that let sound go (note offs, the damper up, controllers 120 to 127)
    the list ends with: the ending, which the player sends again after an xrun."""
    count = 0
    for message in reversed(messages):
        if not lets_sound_go(bytes.fromhex(message)):
            break
        count += 1
    return count
