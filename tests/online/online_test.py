#!/usr/bin/python3
"""Online play end to end, through a real nats-server that this test starts
on free loopback ports with the project's own configuration.

  online_test.py PEER NATS_SERVER CONFIG
      [games|bad-link|cluster|out-of-step|refusals|wrong-code|eavesdrop|unreachable|flood...]

PEER is zendorak_online_peer. Checks, over four scripted games of 6000
frames: both peers' frames are the same, frame by frame, and the same as a
local game fed the merged keys, also through a bad link (50 +- 20 ms each
way, 300 ms stalls, a 5 s outage that cuts one peer's connection); only the active player's arrows and Enter
steer; a client that knows the subjects but not the code injects nothing (its
forged, garbled and replayed messages are dropped and counted). Then a bit
flipped in one peer's record is caught on both within one check and the
replay it writes reproduces the divergence; peers on two nodes of a 3-node
cluster play the same frames; a peer of another protocol
version and a second joining player are refused; a wrong code ends both
peers and burns the host's code; an unreachable server is reported.

An eavesdropper that listens to every subject the server allows records a
whole game: no code, seed half, seed, state hash or run of keys is in its
bytes, and with a one-character password, searching every password over the
recording singles none out, while the same derivation run as a live joiner
agrees with the host's (libsodium through ctypes).

A raw publisher floods a game paced as the real one with junk, forged
messages and strangers' Hellos as fast as the server takes them: the game
goes on with the same frames on both peers, no pass handles more than the
client's bound, and the peers' peak memory stays near a calm game's."""

import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import online_support
from online_support import Recorder, check, failures, free_port, game_subjects, read_log, \
    report_of, start_nats_server_ports

PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])
# Fewer under the sanitizers, which run every frame several times slower.
FRAMES = int(os.environ.get("ZENDORAK_ONLINE_FRAMES", "6000"))
CHECK_EVERY = 100
VERSION = online_support.PROTOCOL_VERSION  # of the messages the test writes itself
STEERING = 1 | 2 | 4 | 8 | 16  # arrows and Enter


class Server:
    def __init__(self, process, port, monitor_port):
        self.process, self.port, self.monitor_port = process, port, monitor_port

    def routed_nodes(self):
        """How many other nodes this one has a route to, from its monitoring port."""
        url = f"http://127.0.0.1:{self.monitor_port}/routez"
        try:
            with urllib.request.urlopen(url, timeout=2) as answer:
                routes = json.load(answer).get("routes") or []
        except OSError:
            return 0
        return len({route.get("remote_id") for route in routes})

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def start_server(work, name="nats", cluster=""):
    """The shipped configuration on ports the kernel chooses, with CLUSTER's
    block added and the monitoring port open for the test to ask about
    routes."""
    server, ports = start_nats_server_ports(NATS_SERVER, CONFIG, work, name,
                                            '\nhttp: "127.0.0.1:-1"\n' + cluster)
    return Server(server, ports["client"], ports["monitor"])


class Peer:
    def __init__(self, work, name, args):
        self.log = os.path.join(work, name + ".log")
        self.out = open(os.path.join(work, name + ".out"), "w+")
        env = dict(os.environ, TMPDIR=work)
        # A code file left by an earlier game of the same name would be read
        # as this host's before the host has a code at all.
        if "--code-out" in args:
            stale = os.path.join(work, args[args.index("--code-out") + 1])
            if os.path.exists(stale):
                os.remove(stale)
        self.process = subprocess.Popen([PEER, "--log", self.log] + args, stdout=self.out,
                                        stderr=subprocess.STDOUT, env=env, cwd=work)

    def wait_for_line(self, wanted, seconds):
        """True once the peer has printed the line WANTED; False if it ended or
        time ran out first."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            ended = self.process.poll() is not None
            with open(self.out.name) as printed:
                if wanted in printed.read().splitlines():
                    return True
            if ended:
                return False
            time.sleep(0.02)
        return False

    def finish(self):
        self.process.wait(timeout=120)
        self.out.seek(0)
        return report_of(self.out.read())


def host_code(path):
    deadline = time.time() + 10
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path) as text:
                code = text.read().strip()
            if code:
                return code
        time.sleep(0.02)
    raise SystemExit("the host wrote no code")


class Intruder(Recorder):
    """A client of the same server that knows a game's subjects but not its
    code: it garbles, forges and replays what it sees, and sends junk."""

    def __init__(self, port, code):
        super().__init__(port, game_subjects(code))
        self.sent = set()
        self.replays = 0

    def publish(self, subject, payload):
        self.sent.add(payload)
        super().publish(subject, payload)

    def take(self, subject, payload):
        if payload in self.sent or self.replays >= 400:
            return
        self.replays += 1
        self.publish(subject, payload)  # replayed
        forged = bytearray(payload)
        forged[-1] ^= 1
        self.publish(subject, bytes(forged))  # a guessed tag
        changed = bytearray(payload)
        changed[10] ^= 0x40
        self.publish(subject, bytes(changed))  # keys changed under the old tag
        self.publish(subject, payload[:9])  # truncated
        self.publish(subject, payload + bytes(200))  # oversized
        self.publish(subject, b"")


def play(work, port, seed, extra_host=(), extra_join=(), intruder=False, frames=FRAMES,
         join_port=None):
    tag = f"s{seed}"
    server = f"nats://127.0.0.1:{port}"
    code_file = os.path.join(work, tag + ".code")
    common = ["--frames", str(frames), "--script", str(seed)]
    host = Peer(work, tag + "-host", ["--host", "--server", server, "--code-out", code_file,
                                      "--replay-out", os.path.join(work, tag + ".replay")]
                + common + list(extra_host))
    code = host_code(code_file)
    meddler = None
    if intruder:
        meddler = Intruder(port, code)
        meddler.start()
        # Its subscriptions in place before the game's first message.
        if not meddler.ready.wait(10):
            raise SystemExit("the server did not take the intruder's subscriptions")
    join_server = f"nats://127.0.0.1:{join_port or port}"
    joiner = Peer(work, tag + "-join", ["--join", code, "--server", join_server] + common
                  + list(extra_join))
    host_report = host.finish()
    join_report = joiner.finish()
    if meddler:
        meddler.stop = True
        meddler.join(2)
    return host, joiner, host_report, join_report, code


def check_game(work, port, seed, intruder):
    host, joiner, (hr, hline), (jr, jline), _ = play(work, port, seed, intruder=intruder)
    print(f"seed {seed}: host {hline}\n        join {jline}", flush=True)
    check(hr.get("frames") == str(FRAMES) and jr.get("frames") == str(FRAMES),
          f"seed {seed}: both peers play {FRAMES} frames")
    h, j = read_log(host.log), read_log(joiner.log)
    check(len(h) == FRAMES and len(j) == FRAMES, f"seed {seed}: every frame logged")
    same = [i for i in range(min(len(h), len(j)))
            if (h[i][0], h[i][2], h[i][3]) != (j[i][0], j[i][2], j[i][3])]
    check(not same, f"seed {seed}: frames differ between the peers from {same[:1]}")
    # Only the active player's arrows and Enter reach the game.
    for i in range(min(len(h), len(j))):
        player, merged = h[i][0], h[i][2]
        active = h[i][1] if player == 1 else j[i][1] if player == 2 else 0
        if merged & STEERING != active & STEERING:
            check(False, f"seed {seed}: frame {i} steered by the waiting player")
            break
    passive_presses = sum(1 for i in range(len(h)) if h[i][0] == 1 and j[i][1] & STEERING)
    check(passive_presses > FRAMES // 60, f"seed {seed}: the waiting player did press keys")
    battles = sum(1 for i in range(1, len(h)) if h[i][0] != h[i - 1][0])
    check(battles > FRAMES // 1200, f"seed {seed}: turns change during the game")
    # The local game fed the merged keys gives the same frames.
    local_log = os.path.join(work, f"s{seed}-local.log")
    subprocess.run([PEER, "--replay", os.path.join(work, f"s{seed}.replay"), "--log", local_log],
                   check=True, capture_output=True, timeout=120)
    local = read_log(local_log)
    differ = [i for i in range(min(len(h), len(local)))
              if (h[i][0], h[i][2], h[i][3]) != (local[i][0], local[i][2], local[i][3])]
    check(len(local) == FRAMES and not differ,
          f"seed {seed}: the local replay differs from frame {differ[:1]}")
    if intruder:
        for name, r in (("host", hr), ("joiner", jr)):
            check(int(r.get("forged", 0)) > 0 and int(r.get("replayed", 0)) > 0 and
                  int(r.get("truncated", 0)) > 0 and int(r.get("oversized", 0)) > 0,
                  f"the {name} dropped and counted the intruder's messages: {r}")


def same_frames(first, second):
    """The first frame where two logs differ (turn, merged keys, hash), or None."""
    for i in range(min(len(first), len(second))):
        if (first[i][0], first[i][2], first[i][3]) != (second[i][0], second[i][2], second[i][3]):
            return i
    return None if len(first) == len(second) else min(len(first), len(second))


def check_bad_link(work, port):
    frames = 1000
    link = ["--frame-ms", "10", "--link-delay", "50", "--link-jitter", "20", "--link-bursts", "1"]
    host, joiner, (hr, hline), (jr, jline), _ = play(
        work, port, 8, extra_host=link + ["--link-seed", "1"],
        extra_join=link + ["--link-seed", "2", "--link-outage-at", "3000"], frames=frames)
    print("bad link: host", hline, "\n          join", jline, flush=True)
    check(hr.get("frames") == str(frames) and jr.get("frames") == str(frames),
          "both peers play through the bad link")
    check(jr.get("outages") == "1", "the joiner's connection was cut once and won back")
    h, j = read_log(host.log), read_log(joiner.log)
    check(same_frames(h, j) is None, f"bad link: frames differ from {same_frames(h, j)}")
    local_log = os.path.join(work, "s8-local.log")
    subprocess.run([PEER, "--replay", os.path.join(work, "s8.replay"), "--log", local_log],
                   check=True, capture_output=True, timeout=60)
    local = read_log(local_log)
    check(same_frames(h, local) is None, f"bad link: the local replay differs from {same_frames(h, local)}")


def check_cluster(work):
    """Three nodes routed to one another; the peers on two different ones."""
    # The first node listens for routes on a port chosen here and is routed to
    # itself (which it ignores: JetStream in a cluster wants a route named);
    # the others listen where the kernel puts them and are routed to the
    # first, which tells each of the other.
    first = free_port()
    nodes = []
    try:
        for i in range(3):
            # JetStream in a cluster needs each node named.
            cluster = (f"\nserver_name: node{i}\n"
                       f"cluster {{\n    name: zendorak\n"
                       f"    listen: 127.0.0.1:{first if i == 0 else -1}\n"
                       f"    routes: [nats-route://127.0.0.1:{first}]\n}}\n")
            nodes.append(start_server(work, f"node{i}", cluster))
        deadline = time.time() + 20
        while any(node.routed_nodes() < 2 for node in nodes):
            if time.time() > deadline:
                raise SystemExit("the cluster's routes were not up within 20 s")
            time.sleep(0.05)
        frames = 1500
        host, joiner, (hr, hline), (jr, jline), _ = play(
            work, nodes[0].port, 9, frames=frames, join_port=nodes[2].port)
        print("cluster: host", hline, "\n         join", jline, flush=True)
        h, j = read_log(host.log), read_log(joiner.log)
        check(len(h) == frames and same_frames(h, j) is None,
              f"peers on two nodes of a cluster play the same frames ({len(h)}, {same_frames(h, j)})")
    finally:
        for node in nodes:
            node.stop()


def check_out_of_step(work, port):
    flip = 1234
    host, joiner, (hr, hline), (jr, jline), _ = play(work, port, 5, extra_host=["--flip-at", str(flip)])
    print("out of step: host", hline, "\n             join", jline, flush=True)
    for name, r in (("host", hr), ("joiner", jr)):
        check(r.get("phase") == "out-of-step", f"the {name} sees the games out of step")
        frames = int(r.get("frames", 0))
        check(flip < frames <= flip + CHECK_EVERY + 12,
              f"the {name} stops within one check of the flip ({frames})")
        check(r.get("replay", "-") != "-" and os.path.exists(r.get("replay")),
              f"the {name} wrote its replay")
    # Either replay, played offline, gives the honest joiner's hash at the
    # check that differed, not the flipped host's.
    for name, r in (("host", hr), ("joiner", jr)):
        path = r.get("replay")
        if not path or not os.path.exists(path):
            continue
        replayed = subprocess.run([PEER, "--replay", path], check=True, capture_output=True,
                                  text=True, timeout=60).stdout
        got = dict(re.findall(r"(\w+)=(\S+)", replayed))
        honest, flipped = ((got["other"], got["local"]) if name == "host"
                           else (got["local"], got["other"]))
        check(got["hash"] == honest and got["hash"] != flipped,
              f"the {name}'s replay reproduces the divergence: {replayed.strip()}")


def check_refusals(work, port):
    _, _, (hr, _), (jr, _), _ = play(work, port, 6,
                                     extra_join=["--protocol-version", str(VERSION + 1)],
                                     frames=100)
    check(hr.get("phase") == "other-version" and jr.get("phase") == "other-version",
          f"another protocol version is refused on both sides: {hr} {jr}")
    _, _, (hr, hline), (jr, jline), _ = play(work, port, 8, extra_join=["--delay", "6"],
                                             frames=100)
    check(hr.get("phase") == "other-delay" and jr.get("phase") == "other-delay" and
          "input delay of 6 frames, this one 8" in hline and
          "input delay of 8 frames, this one 6" in jline,
          f"another input delay is refused on both sides: {hline} {jline}")
    # A second player with the code, once the game has begun.
    tag = "s7"
    server = f"nats://127.0.0.1:{port}"
    code_file = os.path.join(work, tag + ".code")
    # The first two play on, paced as the game is, while the third knocks.
    common = ["--server", server, "--frames", "100000", "--frame-ms", "10", "--script", "7"]
    host = Peer(work, tag + "-host", ["--host", "--code-out", code_file, "--seconds", "5"] + common)
    code = host_code(code_file)
    joiner = Peer(work, tag + "-join", ["--join", code, "--seconds", "5"] + common)
    # Knocks once the two are paired: both have played a frame.
    check(host.wait_for_line("playing", 5) and joiner.wait_for_line("playing", 5),
          "the host and the first joiner play before the third knocks")
    late = Peer(work, tag + "-late", ["--join", code, "--seconds", "20"] + common)
    late_report, late_line = late.finish()
    host.finish()
    joiner.finish()
    check(late_report.get("phase") == "game-taken", f"a used code is refused: {late_line}")


def check_unreachable(work):
    closed = free_port()
    start = time.time()
    peer = Peer(work, "unreachable", ["--join", "7K3Q-MX9P", "--server",
                                      f"nats://127.0.0.1:{closed}", "--seconds", "20"])
    report, line = peer.finish()
    check(report.get("phase") == "cannot-reach-server" and time.time() - start < 10,
          f"an unreachable server is an end at once: {line}")


class Flooder(threading.Thread):
    """A raw NATS publisher that floods a game's two subjects as fast as the
    server takes it (each batch confirmed by a PONG before the next): junk
    of every length, sealed-looking messages with made-up tags, and Hellos
    from strangers."""

    def __init__(self, port, code):
        super().__init__(daemon=True)
        root = "zendorak.g2." + code.split("-")[0]
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b'CONNECT {"verbose":false}\r\n')
        self.sock.settimeout(10)
        self.stop = False
        self.sent = 0
        random = __import__("random").Random(5)
        batch = []
        for i in range(400):
            subject, sender = (root + ".h", 1) if (i // 4) % 2 else (root + ".j", 2)
            kind = i % 4
            if kind == 0:
                payload = bytes(random.getrandbits(8) for _ in range(random.randrange(0, 140)))
            elif kind == 1:
                payload = bytes([VERSION, SEALED, sender]) + random.getrandbits(32).to_bytes(4, "big") \
                    + bytes(random.getrandbits(8) for _ in range(40))
            elif kind == 2:
                payload = bytes([VERSION, HELLO, 2, 0, 0, 0, 1]) + os.urandom(32) + bytes([8])
                subject = root + ".j"
            else:
                payload = bytes([VERSION, SEALED, sender, 0xFF, 0xFF, 0xFF, 0xFF]) + os.urandom(60)
            batch.append(b"PUB %s %d\r\n%s\r\n" % (subject.encode(), len(payload), payload))
        self.batch = b"".join(batch) + b"PING\r\n"
        self.batch_size = len(batch)

    def run(self):
        pending = b""
        while not self.stop:
            try:
                self.sock.sendall(self.batch)
                while b"PONG\r\n" not in pending:
                    chunk = self.sock.recv(65536)
                    if not chunk:
                        return
                    pending += chunk
            except OSError:
                return
            pending = pending[pending.index(b"PONG\r\n") + 6:]
            self.sent += self.batch_size


def paced_game(work, port, tag, flood):
    """Two peers paced as the game is, for 1000 frames; with FLOOD, a
    Flooder on their subjects from the first frame on."""
    server = f"nats://127.0.0.1:{port}"
    code_file = os.path.join(work, tag + ".code")
    common = ["--server", server, "--frames", "1000", "--frame-ms", "10", "--script", "11",
              "--seconds", "90"]
    host = Peer(work, tag + "-host", ["--host", "--code-out", code_file] + common)
    code = host_code(code_file)
    joiner = Peer(work, tag + "-join", ["--join", code] + common)
    flooder = None
    if flood:
        check(host.wait_for_line("playing", 20) and joiner.wait_for_line("playing", 20),
              "the peers play before the flood")
        flooder = Flooder(port, code)
        flooder.start()
    reports = [host.finish(), joiner.finish()]
    if flooder:
        flooder.stop = True
        flooder.join(5)
    return host, joiner, reports, flooder.sent if flooder else 0


def check_flood(work, port):
    _, _, quiet, _ = paced_game(work, port, "calm", False)
    host, joiner, flooded, sent = paced_game(work, port, "flood", True)
    for name, (r, line) in zip(("host", "joiner"), flooded):
        print(f"flood ({sent} messages): {name} {line}", flush=True)
    h, j = read_log(host.log), read_log(joiner.log)
    check(len(h) == 1000 and same_frames(h, j) is None,
          "a flooded game goes on, the same frames on both peers")
    for (r, line), (calm, _) in zip(flooded, quiet):
        dropped = int(r.get("forged", 0)) + int(r.get("truncated", 0)) + \
            int(r.get("malformed", 0)) + int(r.get("oversized", 0))
        check(sent > 10000 and dropped > 1000, f"the flood reached the peer: {sent} {line}")
        # The poll is bounded: never more than the client's inbox (512) in one pass.
        check(0 < int(r.get("most_in_pass", 0)) <= 512, f"one pass handles a bounded amount: {line}")
        # AddressSanitizer keeps freed memory in quarantine (up to 256 MB),
        # so a sanitized peer's peak grows with every message dropped: the
        # bound is the plain build's to check.
        if not os.environ.get("ZENDORAK_SANITIZED"):
            check(int(r.get("max_rss_kb", 0)) <= int(calm.get("max_rss_kb", 0)) + 8192,
                  f"the flood costs no unbounded memory: {calm.get('max_rss_kb')} kB calm, {line}")


SEALED, HELLO, WELCOME, CONFIRM = 0x80, 1, 2, 4
sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
sodium.sodium_init()


def labelled(size, label, *parts):
    """The game's labelled BLAKE2b: each part after its two-byte length."""
    digest = hashlib.blake2b(digest_size=size)
    for part in (label.encode(),) + parts:
        digest.update(len(part).to_bytes(2, "big") + part)
    return digest.digest()


def ristretto(function, *args):
    out = ctypes.create_string_buffer(32)
    ok = getattr(sodium, function)(out, *args) == 0
    return out.raw if ok else None


def generator(nameplate, password):
    return ristretto("crypto_core_ristretto255_from_hash",
                     labelled(64, "zendorak cpace generator", b"zendorak.g2", nameplate, password))


def session_keys(nameplate, joiner_point, host_point, shared):
    secret = labelled(32, "zendorak cpace key", b"zendorak.g2", nameplate, joiner_point,
                      host_point, shared)
    return {name: labelled(32, "zendorak " + name, secret)
            for name in ("host confirms", "joiner confirms", "host to joiner", "joiner to host")}


def opens(payload, key):
    """Whether a sealed message opens with KEY."""
    sealed = payload[7:]
    out = ctypes.create_string_buffer(len(sealed))
    size = ctypes.c_ulonglong()
    return sodium.crypto_aead_chacha20poly1305_ietf_decrypt(
        out, ctypes.byref(size), None, sealed, ctypes.c_ulonglong(len(sealed)), payload[:7],
        ctypes.c_ulonglong(7), bytes(8) + payload[3:7], key) == 0


def check_eavesdrop(work, port):
    listener = Recorder(port, game_subjects("*"))
    listener.start()
    check(listener.ready.wait(10), "the eavesdropper subscribed to every game's subjects")
    short = ["--password-chars", "1"]
    frames = 1500
    host, joiner, (hr, hline), (jr, jline), code = play(work, port, 10, extra_host=short,
                                                        extra_join=short, frames=frames)
    listener.stop = True
    listener.join(2)
    print("eavesdropped: host", hline, "\n              join", jline, flush=True)
    check(hr.get("frames") == str(frames) and jr.get("seed") == hr.get("seed"),
          "a game with a one-character password plays")
    payloads = [payload for subject, payload in listener.heard
                if subject.startswith("zendorak.g2." + code.split("-")[0] + ".")]
    heard = b"\n".join(payloads)
    # The empty requests that ask the server whether the other still listens
    # carry nothing; every game message has its header.
    payloads = [p for p in payloads if len(p) >= 2]
    # Several frames of keys go in one message: fewer messages than frames.
    check(len(payloads) > frames // 4, f"the eavesdropper heard the game ({len(payloads)} messages)")
    # Nothing the game holds secret is there in plain bytes.
    checks_file = os.path.join(work, "s10.checks")
    subprocess.run([PEER, "--replay", os.path.join(work, "s10.replay"), "--checks-out",
                    checks_file], check=True, capture_output=True, timeout=60)
    with open(checks_file) as checks:
        hashes = [bytes.fromhex(line.strip()) for line in checks if line.strip()]
    check(len(hashes) == frames // CHECK_EVERY, f"the state checks were replayed ({len(hashes)})")
    seed = int(hr.get("seed", 0))
    secrets = {"the code": code.encode(), "the code without its dash": code.replace("-", "").encode(),
               "the host's seed half": bytes.fromhex(hr.get("half", "")),
               "the joiner's seed half": bytes.fromhex(jr.get("half", "")),
               "the seed": seed.to_bytes(4, "big"), "the seed, the other way": seed.to_bytes(4, "little")}
    secrets.update({f"state check {i}": h for i, h in enumerate(hashes)})
    for what, secret in secrets.items():
        check(len(secret) >= 4 and secret not in heard, f"{what} is not in the recording")
    # The keys: sealed bytes are as good as random, while plain key runs
    # (mostly nothing held) would pile up on a few values.
    # Pearson's chi-square over the 256 byte values: about 255 give or take
    # 23 for random bytes, thousands for key runs in plain. Bounds on each
    # count alone would fail now and then on honest randomness in a short
    # game (under the sanitizers, say).
    sealed = b"".join(p[7:] for p in payloads if p[1] == SEALED)
    counts = [sealed.count(bytes([value])) for value in range(256)]
    expected = len(sealed) / 256
    chi_square = sum((count - expected) ** 2 / expected for count in counts) if expected else 0
    check(len(sealed) > 20000 and chi_square < 400,
          f"the sealed bytes are evenly spread (chi-square {chi_square:.0f} over "
          f"{len(sealed)} bytes; {min(counts)} to {max(counts)}, {expected:.0f} each)")
    plain = [p for p in payloads if p[1] != SEALED]
    check(len(plain) <= 6, f"only the pairing travels in the open ({len(plain)} messages)")

    # Every password, searched offline over the recording: the points are
    # there, the scalars are not, so no password gives a key that proves
    # itself or opens a message.
    nameplate = code.split("-")[0].encode()
    hello = next(p for p in plain if p[1] == HELLO)
    welcome = next(p for p in plain if p[1] == WELCOME)
    joiner_point, host_point, host_proof = hello[7:39], welcome[39:71], welcome[71:103]
    first_sealed = next(p for p in payloads if p[1] == SEALED)
    singled_out = []
    for password in CODE_ALPHABET:
        g = generator(nameplate, password.encode())
        guesses = [joiner_point, host_point, g, ristretto("crypto_core_ristretto255_add",
                                                          joiner_point, host_point)]
        for shared in guesses:
            keys = session_keys(nameplate, joiner_point, host_point, shared)
            if keys["host confirms"] == host_proof or opens(first_sealed, keys["host to joiner"]) \
                    or opens(first_sealed, keys["joiner to host"]):
                singled_out.append(password)
    check(not singled_out, f"an offline search over the recording singles out {singled_out}")

    # The same derivation as a live joiner of another game agrees with the
    # host: the search above used the game's own arithmetic.
    code_file = os.path.join(work, "live.code")
    live_host = Peer(work, "live-host", ["--host", "--server", f"nats://127.0.0.1:{port}",
                                         "--code-out", code_file, "--seconds", "5"] + short)
    live_code = host_code(code_file)
    live_nameplate, live_password = (part.encode() for part in live_code.split("-"))
    live = Recorder(port, game_subjects(live_code)[:1])
    live.start()
    live.ready.wait(10)
    scalar = ristretto("crypto_core_ristretto255_scalar_reduce", os.urandom(64))
    point = ristretto("crypto_scalarmult_ristretto255", scalar,
                      generator(live_nameplate, live_password))
    live.publish(f"zendorak.g2.{live_code.split('-')[0]}.j",
                 bytes([VERSION, HELLO, 2, 0, 0, 0, 1]) + point + bytes([8]))  # input delay 8
    answer = live.wait_for(WELCOME)
    live.stop = True
    live_host.finish()
    check(answer is not None and answer[7:39] == point, "the live host answered the joiner")
    if answer is not None:
        shared = ristretto("crypto_scalarmult_ristretto255", scalar, answer[39:71])
        keys = session_keys(live_nameplate, point, answer[39:71], shared)
        check(keys["host confirms"] == answer[71:103],
              "the derivation with the joiner's scalar gives the host's proof")


def check_wrong_code(work, port):
    """A joiner with a wrong password: both peers end with the sentence, and
    the host, still showing it, turns away a joiner with the right code."""
    code_file = os.path.join(work, "burnt.code")
    server = f"nats://127.0.0.1:{port}"
    common = ["--server", server, "--frames", "200", "--script", "11"]
    # The host keeps its end on screen for 10 s, as a player who has not
    # dismissed it yet: long enough for the right joiner to knock.
    host = Peer(work, "burnt-host", ["--host", "--code-out", code_file, "--stay-at-end", "10",
                                     "--seconds", "20"] + common)
    code = host_code(code_file)
    last = code[-1]
    wrong = code[:-1] + CODE_ALPHABET[(CODE_ALPHABET.index(last) + 1) % len(CODE_ALPHABET)]
    guesser = Peer(work, "burnt-guess", ["--join", wrong, "--seconds", "20"] + common)
    guess_report, guess_line = guesser.finish()
    right = Peer(work, "burnt-right", ["--join", code, "--seconds", "20"] + common)
    right_report, right_line = right.finish()
    host_report, host_line = host.finish()
    print("wrong code: guess", guess_line, "\n            right", right_line, flush=True)
    check(guess_report.get("phase") == "wrong-code", f"the wrong code ends the joiner: {guess_line}")
    check(right_report.get("phase") == "game-taken",
          f"the burnt code is refused to the right one: {right_line}")
    check(host_report.get("phase") == "wrong-code", f"the wrong code ends the host: {host_line}")


CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTVWXYZ"


def main():
    work = tempfile.mkdtemp(prefix="zendorak-online-")
    server = start_server(work)
    port = server.port
    only = sys.argv[4:]  # names of parts to run alone, when looking into one
    try:
        if not only or "games" in only:
            for seed in (1, 2, 3, 4):
                check_game(work, port, seed, intruder=seed == 1)
        if not only or "bad-link" in only:
            check_bad_link(work, port)
        if not only or "cluster" in only:
            check_cluster(work)
        if not only or "out-of-step" in only:
            check_out_of_step(work, port)
        if not only or "refusals" in only:
            check_refusals(work, port)
        if not only or "wrong-code" in only:
            check_wrong_code(work, port)
        if not only or "eavesdrop" in only:
            check_eavesdrop(work, port)
        if not only or "unreachable" in only:
            check_unreachable(work)
        if not only or "flood" in only:
            check_flood(work, port)
    finally:
        server.stop()
    if failures:
        print(f"online: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("online: every check passed")


main()
