"""What the online tests share: their checks, free loopback ports, waiting
for an event, the shipped server configuration on the test's own ports, a
nats-server started from it, the peers' reports and frame logs, and the
quick match's desktop players and how long they waited."""

import os
import re
import socket
import subprocess
import time

failures = []
say_passed = False  # whether passed checks are printed too, with what they measured

# The protocol version of the messages tests write themselves, as the game's own.
PROTOCOL_VERSION = 4


def check(condition, what):
    if condition:
        if say_passed:
            print("ok:", what, flush=True)
        return
    failures.append(what)
    print("FAILED:", what, flush=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(test, seconds, what):
    """TEST's first true answer, asked until SECONDS have passed."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = test()
        if found:
            return found
        time.sleep(0.02)
    raise SystemExit(f"timed out waiting for {what}")


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def write_server_config(shipped, path, port, ws_port, extra=""):
    """The shipped nats-server configuration at PATH, on PORT and WS_PORT,
    with EXTRA added."""
    with open(shipped) as original:
        text = original.read()
    text = text.replace("127.0.0.1:4222", f"127.0.0.1:{port}")
    text = text.replace("127.0.0.1:4223", f"127.0.0.1:{ws_port}")
    with open(path, "w") as out:
        out.write(text + extra)
    return path


def run_server(nats_server, config, port, store, log_path):
    """nats-server on CONFIG with STORE as its JetStream directory, its output
    added to LOG_PATH, once it listens on PORT."""
    with open(log_path, "a") as log:
        server = subprocess.Popen([nats_server, "-c", config, "-sd", store], stdout=log,
                                  stderr=log)
    try:
        wait_for(lambda: listening(port), 10, "nats-server to listen")
    except SystemExit:
        server.kill()
        raise
    return server


def start_nats_server(nats_server, shipped, work, name="nats", extra=""):
    """nats-server from the SHIPPED configuration, with EXTRA added, on free
    loopback ports: its configuration, log and JetStream directory (the test's
    own, so that no state is shared) are NAME's in WORK. Once it listens: the
    process, its port and its WebSocket port."""
    port, ws_port = free_port(), free_port()
    config = write_server_config(shipped, os.path.join(work, name + ".conf"), port, ws_port,
                                 extra)
    server = run_server(nats_server, config, port, os.path.join(work, name + "-js"),
                        os.path.join(work, name + ".log"))
    return server, port, ws_port


def report_of(output):
    """The peer's closing report, KEY=VALUE pairs on its last line, and the line."""
    line = output.strip().splitlines()[-1] if output.strip() else ""
    return dict(re.findall(r"(\w+)=(\S+)", line)), line


def read_log(path):
    """A peer's frame log: player, own keys, merged keys and record hash a frame."""
    frames = []
    with open(path) as log:
        for line in log:
            _, player, local, merged, digest = line.split()
            frames.append((int(player), int(local), int(merged), digest))
    return frames



def queueing_span(changes, queueing):
    """When a player's queueing began and ended, from its (wall-clock seconds,
    phase) changes in order (None: it never did). The end is the change after
    the queueing one, not the first later stamp: connecting and queueing are
    often stamped in the same millisecond."""
    began = next((i for i, (_, phase) in enumerate(changes) if phase == queueing), None)
    if began is None:
        return None, None
    end = next((at for at, phase in changes[began + 1:] if phase != queueing), None)
    return changes[began][0], end


def longest_shared_wait(waits):
    """The longest time, in seconds, that two of the (start, end) waits overlap."""
    worst = 0.0
    for i, (start, end) in enumerate(waits):
        for other_start, other_end in waits[i + 1:]:
            if start and end and other_start and other_end:
                worst = max(worst, min(end, other_end) - max(start, other_start))
    return worst


class QuickPeer:
    """A desktop quick player: the test PEER with --quick, playing FRAMES
    frames of key script SCRIPT, its output, frame log and events in WORK."""

    def __init__(self, peer, frames, work, name, port, script, extra=()):
        self.name = name
        self.log = os.path.join(work, name + ".frames")
        self.events = os.path.join(work, name + ".events")
        self.out_path = os.path.join(work, name + ".out")
        with open(self.out_path, "w") as out:
            self.process = subprocess.Popen(
                [peer, "--quick", "--server", f"nats://127.0.0.1:{port}", "--frames", str(frames),
                 "--script", str(script), "--seconds", "90", "--log", self.log,
                 "--events", self.events] + list(extra),
                stdout=out, stderr=subprocess.STDOUT, env=dict(os.environ, TMPDIR=work), cwd=work)

    def printed(self, line):
        with open(self.out_path) as out:
            return line in out.read().splitlines()

    def wait_for_line(self, line, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.printed(line):
                return True
            if self.process.poll() is not None:
                return self.printed(line)
            time.sleep(0.02)
        return False

    def phases(self):
        """(wall-clock seconds, phase) at each change of phase."""
        changes, last = [], None
        if not os.path.exists(self.events):
            return changes
        with open(self.events) as events:
            for line in events:
                stamp, _, rest = line.partition(" ")
                phase = re.search(r"phase=(\S+)", rest).group(1)
                if phase != last:
                    changes.append((int(stamp) / 1000.0, phase))
                    last = phase
        return changes

    def waited(self):
        """When this player's queueing began and ended (None: it never did)."""
        return queueing_span(self.phases(), "queueing")

    def finish(self, seconds=120):
        self.process.wait(timeout=seconds)
        with open(self.out_path) as out:
            return report_of(out.read())[0]

    def frames(self):
        """(player, merged keys, hash) of every frame: the same on both of a pair."""
        with open(self.log) as log:
            return [tuple(line.split()[i] for i in (1, 3, 4)) for line in log]
