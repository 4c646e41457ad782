"""What the online tests share: their checks, a work directory kept when one
failed, free loopback ports, waiting for an event, the shipped server
configuration on the test's own ports, a nats-server started from it, the
peers' reports and frame logs, a peer that logs its events, a raw client that
records what it hears, and the quick match's desktop players and how long
they waited."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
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


def run_in_work_dir(prefix, run, passed):
    """Runs run(work) in a new temporary directory, which is kept only when a
    check failed; prints how many failed, or `passed`, and answers the exit
    status."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        run(work)
    finally:
        if failures:
            print("work directory kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(len(failures), "failed")
        return 1
    print(passed)
    return 0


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


# What nats-server logs of each listener it opens, with the port it was
# given; a configuration that asks for port -1 lets the kernel choose, so
# that no other test can take the port between choosing it and listening.
LISTENERS = {
    "client": r"Listening for client connections on [\w.:\[\]]+:(\d+)",
    "websocket": r"Listening for websocket clients on wss?://[\w.:\[\]]+:(\d+)",
    "monitor": r"Starting http monitor on [\w.:\[\]]+:(\d+)",
}


def listening_ports(log):
    """The ports a nats-server's LOG says it listens on, by listener."""
    found = {kind: re.search(pattern, log) for kind, pattern in LISTENERS.items()}
    return {kind: int(match.group(1)) for kind, match in found.items() if match}


def wait_until_ready(process, log_path, start, seconds=30):
    """Once the nats-server PROCESS has written "Server is ready" to LOG_PATH
    after offset START: the ports it listens on. Ends the test with its log
    if it ended first."""
    deadline = time.time() + seconds
    while True:
        with open(log_path) as log:
            log.seek(start)
            text = log.read()
        if "Server is ready" in text:
            return listening_ports(text)
        if process.poll() is not None or time.time() > deadline:
            process.kill()
            process.wait()
            raise SystemExit("nats-server did not start:\n" + text[-2000:])
        time.sleep(0.02)


def write_server_config(shipped, path, port=-1, ws_port=-1, extra=""):
    """The shipped nats-server configuration at PATH, on PORT and WS_PORT (the
    kernel's choice by default), with EXTRA added."""
    with open(shipped) as original:
        text = original.read()
    text = text.replace("127.0.0.1:4222", f"127.0.0.1:{port}")
    text = text.replace("127.0.0.1:4223", f"127.0.0.1:{ws_port}")
    with open(path, "w") as out:
        out.write(text + extra)
    return path


def run_server(nats_server, config, store, log_path):
    """nats-server on CONFIG with STORE as its JetStream directory, its output
    added to LOG_PATH. Once it is ready: the process and the ports it listens
    on, by listener."""
    with open(log_path, "a") as log:
        start = log.tell()
        server = subprocess.Popen([nats_server, "-c", config, "-sd", store], stdout=log,
                                  stderr=log)
    return server, wait_until_ready(server, log_path, start)


def start_nats_server_ports(nats_server, shipped, work, name="nats", extra=""):
    """nats-server from the SHIPPED configuration, with EXTRA added, on
    loopback ports the kernel chooses: its configuration, log and JetStream
    directory (the test's own, so that no state is shared) are NAME's in
    WORK. Once it is ready: the process and the ports it listens on, by
    listener."""
    config = write_server_config(shipped, os.path.join(work, name + ".conf"), extra=extra)
    return run_server(nats_server, config, os.path.join(work, name + "-js"),
                      os.path.join(work, name + ".log"))


def start_nats_server(nats_server, shipped, work, name="nats", extra=""):
    """The same, answering the process, its port and its WebSocket port."""
    server, ports = start_nats_server_ports(nats_server, shipped, work, name, extra)
    return server, ports["client"], ports["websocket"]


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



class Peer:
    """The headless peer PEER, started in WORK with ARGS; its frame log,
    events, standard output and standard error are NAME's files there."""

    def __init__(self, peer, work, name, args):
        self.events = os.path.join(work, name + ".events")
        self.log = os.path.join(work, name + ".frames")
        self.out_path = os.path.join(work, name + ".out")
        self.err_path = os.path.join(work, name + ".err")
        self.started = time.time()
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen(
                [peer, "--log", self.log, "--events", self.events] + args, stdout=out,
                stderr=err, env=dict(os.environ, TMPDIR=work), cwd=work)

    def frames(self):
        """The logged frames by number: (turn, merged keys, hash)."""
        if not os.path.exists(self.log):
            return {}
        with open(self.log) as log:
            rows = [line.split() for line in log]
        return {int(row[0]): (row[1], row[3], row[4]) for row in rows if len(row) == 5}

    def printed(self, wanted):
        """The first line of standard output that starts with WANTED, or None."""
        with open(self.out_path) as out:
            return next((line for line in out.read().splitlines() if line.startswith(wanted)),
                        None)

    def event_lines(self):
        """(wall-clock seconds, fields) for each logged change."""
        if not os.path.exists(self.events):
            return []
        lines = []
        with open(self.events) as events:
            for line in events:
                stamp, _, rest = line.rstrip("\n").partition(" ")
                fields = dict(re.findall(r"([\w-]+)=(\S*)", rest.split(" shown=")[0]))
                fields["shown"] = rest.partition(" shown=")[2]
                lines.append((int(stamp) / 1000.0, fields))
        return lines

    def first_event(self, test):
        return next(((at, fields) for at, fields in self.event_lines() if test(fields)), None)

    def finish(self, seconds=120):
        """Once it has ended: its status, report and lines of standard error."""
        status = self.process.wait(timeout=seconds)
        with open(self.out_path) as out:
            report, _ = report_of(out.read())
        with open(self.err_path) as err:
            errors = err.read().splitlines()
        return status, report, errors


def game_subjects(code):
    """The two subjects of the game with CODE (or its nameplate, or "*" for
    every game's): the joining player listens on the first, the host on the
    second."""
    root = "zendorak.g2." + code.split("-")[0]
    return [root + ".h", root + ".j"]


class Recorder(threading.Thread):
    """A raw client of the server on PORT, subscribed to SUBJECTS: it keeps
    every message it hears as (subject, payload) in `heard` (or hands it to
    `take`, for one that does more), and may publish as any client may.
    `ready` is set once the server has the subscriptions in place."""

    def __init__(self, port, subjects):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        # The server answers a PING after the subscriptions before it, so the
        # PONG says they are in place.
        self.sock.sendall(b'CONNECT {"verbose":false}\r\n' +
                          b"".join(b"SUB %s %d\r\n" % (s.encode(), i + 1)
                                   for i, s in enumerate(subjects)) + b"PING\r\n")
        self.heard = []
        self.ready = threading.Event()
        self.stop = False

    def publish(self, subject, payload):
        self.sock.sendall(b"PUB %s %d\r\n%s\r\n" % (subject.encode(), len(payload), payload))

    def replay(self, heard):
        """Every (subject, payload) of HEARD published again, in one write."""
        self.sock.sendall(b"".join(b"PUB %s %d\r\n%s\r\n" % (subject.encode(), len(payload),
                                                               payload)
                                   for subject, payload in heard))

    def take(self, subject, payload):
        self.heard.append((subject, payload))

    def wait_for(self, kind, start=0, timeout=10):
        """The first payload of a plain KIND heard from index START on."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for _, payload in self.heard[start:]:
                if len(payload) > 1 and payload[1] == kind:
                    return payload
            time.sleep(0.01)
        return None

    def run(self):
        pending = b""
        self.sock.settimeout(0.2)
        while not self.stop:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while True:
                end = pending.find(b"\r\n")
                if end < 0:
                    break
                words = pending[:end].split()
                if words and words[0] == b"MSG":
                    size = int(words[-1])
                    if len(pending) < end + 2 + size + 2:
                        break
                    payload = pending[end + 2:end + 2 + size]
                    pending = pending[end + 2 + size + 2:]
                    self.take(words[1].decode(), payload)
                    continue
                if words and words[0] == b"PONG":
                    self.ready.set()
                elif words and words[0] == b"PING":
                    self.sock.sendall(b"PONG\r\n")
                pending = pending[end + 2:]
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
