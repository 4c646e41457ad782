#!/usr/bin/python3
"""Rematches end to end, through a real nats-server that this test starts on
free loopback ports with the project's own configuration.

  online_rematch_test.py PEER NATS_SERVER CONFIG [rematch|space-then-q|out-of-step|cut|replayed...]

PEER is zendorak_online_peer, its players aiming at each other's fortress
with a few hits to win. Two players finish a battle and both press Space:
the second battle runs on a battlefield of a new seed, the same frames on
both peers to its end, with no message of either dropped as replayed or out
of reach (the sequence numbers run on across battles); the result screen
says which player has asked while the other has not; then Q from one player
leaves, and the other is told. One player's Space against the other's Q:
the first is told the other left, and no rematch starts. A bit flipped in a
rematch battle is caught, and the replay written then plays that battle's
battlefield again (from the title, as a local game reaches it). A
connection cut while the new seed is agreed is won back, and the rematch
plays. The first battle's messages sent again during the rematch are all
dropped as replayed."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from online_support import Recorder, check, failures, game_subjects, report_of, start_nats_server

PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])
# --stay-at-end: an end's sentence is drawn by the pass after the frame that
# ended the game.
AIMED = ["--aim", "--start-health", "26", "--frames", "100000", "--seconds", "120",
         "--stay-at-end", "1"]


class Peer:
    def __init__(self, work, name, args):
        self.log = os.path.join(work, name + ".log")
        self.events = os.path.join(work, name + ".events")
        self.out = os.path.join(work, name + ".out")
        with open(self.out, "w") as out:
            self.process = subprocess.Popen(
                [PEER, "--log", self.log, "--events", self.events] + args, stdout=out,
                stderr=subprocess.STDOUT, env=dict(os.environ, TMPDIR=work), cwd=work)

    def finish(self):
        self.process.wait(timeout=150)
        with open(self.out) as out:
            printed = out.read()
        self.report = report_of(printed)[0]
        lines = printed.strip().splitlines()
        self.battles = [tuple(int(n) for n in m.groups()) for m in
                        (re.fullmatch(r"battle (\d+) seed (\d+) frame (\d+)", l) for l in lines) if m]
        self.links = [line for line in lines if "#replay=" in line]
        self.results = [tuple(int(n) for n in m.groups()) for m in
                        (re.fullmatch(r"result (\d+) frame (\d+)", l) for l in lines) if m]
        with open(self.events) as events:
            self.shown = [line.split(" shown=", 1)[1].strip() for line in events if " shown=" in line]
        with open(self.log) as log:
            self.frames = [tuple(line.split()[1:]) for line in log]
        return self


def pair(work, port, tag, host_args, join_args, during=None):
    server = f"nats://127.0.0.1:{port}"
    code_file = os.path.join(work, tag + ".code")
    host = Peer(work, tag + "-host", ["--host", "--server", server, "--code-out", code_file]
                + AIMED + host_args)
    deadline = time.time() + 10
    while not os.path.exists(code_file) and time.time() < deadline:
        time.sleep(0.02)
    with open(code_file) as text:
        code = text.read().strip()
    listener = None
    if during:
        # Every message of the game: subscribed before the joining player starts.
        listener = Recorder(port, game_subjects(code))
        listener.start()
        if not listener.ready.wait(10):
            raise SystemExit("the server did not take the recorder's subscriptions")
    joiner = Peer(work, tag + "-join", ["--join", code, "--server", server] + AIMED + join_args)
    if during:
        during(host, listener)
    return host.finish(), joiner.finish()


def first_difference(first, second):
    """The first frame where two logs differ (turn, merged keys, hash), or None
    if one is the start of the other. Each peer logs its own keys apart."""
    for i in range(min(len(first), len(second))):
        if (first[i][0], first[i][2], first[i][3]) != (second[i][0], second[i][2], second[i][3]):
            return i
    return None


def check_rematch(work, port):
    # The host asks at once, the joiner 300 frames later; after one rematch
    # the host's Space turns to Q and the joiner goes on waiting.
    host, joiner = pair(work, port, "rematch", ["--at-result", "space", "--rematches", "1",
                                                "--replay-links"],
                        ["--at-result", "space", "--rematches", "1", "--result-wait", "300"])
    print("rematch: host", host.report, host.battles, host.results,
          "\n         join", joiner.report, joiner.battles, joiner.results, flush=True)
    check(len(host.battles) == 2 and host.battles == joiner.battles,
          f"both peers begin the same two battles: {host.battles} {joiner.battles}")
    if len(host.battles) == 2:
        check(host.battles[0][1] != host.battles[1][1], "the rematch has a seed of its own")
        check(host.results[0][1] < host.battles[1][2], "the rematch begins after the first result")
    check(len(host.results) == 2 and host.results == joiner.results,
          f"both peers finish both battles at the same frames: {host.results} {joiner.results}")
    check(host.report.get("rematches") == "1" and joiner.report.get("rematches") == "1",
          "one rematch on each peer")
    # A rematch begins through the title's Space, as a recorded battle must.
    check(len(host.links) == 2 and host.links[0] != host.links[1],
          f"both battles were recorded: {host.links}")
    differ = first_difference(host.frames, joiner.frames)
    check(differ is None, f"the peers' frames differ from frame {differ}")
    last_result = host.results[-1][1] if host.results else len(host.frames)
    check(min(len(host.frames), len(joiner.frames)) > last_result,
          "both peers logged the second battle's end")
    for name, peer in (("host", host), ("joiner", joiner)):
        r = peer.report
        check(r.get("mismatch") == "-" and r.get("replayed") == "0" and
              r.get("out_of_reach") == "0" and r.get("forged") == "0",
              f"the {name} dropped nothing of the other's across battles: {r}")
        check("Visszavago: <SZOKOZ>; a(z) 1. jatekos mar kesz" in peer.shown,
              f"the {name}'s result screen says the first player has asked: {peer.shown}")
    check(host.report.get("phase") == "finished", f"Q left the host's game: {host.report}")
    check(joiner.report.get("phase") == "other-left" and
          joiner.shown[-1].startswith("A masik jatekos kilepett."),
          f"the joiner is told that the host left: {joiner.report} {joiner.shown[-1:]}")


def check_space_then_q(work, port):
    host, joiner = pair(work, port, "decline", ["--at-result", "space", "--rematches", "9"],
                        ["--at-result", "q", "--result-wait", "200"])
    print("space, then q: host", host.report, "\n              join", joiner.report, flush=True)
    check(len(host.results) == 1 and host.results == joiner.results,
          f"one battle finished on both: {host.results} {joiner.results}")
    check(host.report.get("rematches") == "0" and joiner.report.get("rematches") == "0",
          "no rematch began")
    check(joiner.report.get("phase") == "finished", f"Q left the joiner's game: {joiner.report}")
    check(host.report.get("phase") == "other-left", f"the host is told: {host.report}")
    ready = "Visszavago: <SZOKOZ>; a(z) 1. jatekos mar kesz"
    check(ready in host.shown and host.shown[-1].startswith("A masik jatekos kilepett.") and
          host.shown.index(ready) < len(host.shown) - 1,
          f"the host saw its ask, then that the other left: {host.shown}")
    differ = first_difference(host.frames, joiner.frames)
    check(differ is None, f"the peers' frames differ from frame {differ}")


def check_out_of_step(work, port):
    """A bit flipped well into the rematch battle: both stop, and the
    replay the host writes plays that battle as the host did."""
    host, joiner = pair(work, port, "flipped", ["--at-result", "space", "--rematches", "1"],
                        ["--at-result", "space", "--rematches", "1", "--flip-in-rematch",
                         "--flip-at", "150"])
    print("out of step: host", host.report, "\n             join", joiner.report, flush=True)
    check(host.report.get("phase") == "out-of-step" and joiner.report.get("phase") == "out-of-step",
          "the flip in the rematch is caught on both")
    replay = host.report.get("replay", "-")
    check(replay != "-" and os.path.exists(replay), f"the host wrote a replay: {replay}")
    if replay == "-" or not os.path.exists(replay):
        return
    with open(replay) as text:
        words = text.read().split()
    seed = int(words[words.index("seed") + 1]) if "seed" in words else None
    check(seed == host.battles[1][1], f"the replay is of the rematch's battlefield: {seed}")
    # From the title with Space (L first in English), then the battle's frames.
    replayed = subprocess.run([PEER, "--replay", replay], check=True, capture_output=True,
                              text=True, timeout=60).stdout
    frames = int(re.search(r"replayed frames=(\d+)", replayed).group(1))
    start = host.battles[-1][2]
    check(len(host.battles) == 2 and frames == 1 + int(host.report.get("frames", 0)) - start,
          f"the replay holds the rematch battle's frames: {replayed.strip()}")


def check_cut_while_agreeing(work, port):
    """The joiner's connection cut just as the new seed is being agreed, for
    5 s: it is won back, the halves go out again, and the rematch plays."""
    host, joiner = pair(work, port, "cut", ["--at-result", "space", "--rematches", "1"],
                        ["--at-result", "space", "--rematches", "1", "--cut-when-agreeing",
                         "--frame-ms", "10"])
    print("cut while agreeing: host", host.report, host.battles,
          "\n                    join", joiner.report, joiner.battles, flush=True)
    check(joiner.report.get("outages") == "1", "the joiner's connection was cut")
    check(len(host.battles) == 2 and host.battles == joiner.battles and
          len(host.results) == 2 and host.results == joiner.results,
          f"the rematch was agreed and played through the cut: {host.battles} {joiner.battles}")
    differ = first_difference(host.frames, joiner.frames)
    check(differ is None, f"the peers' frames differ from frame {differ}")
    for name, peer in (("host", host), ("joiner", joiner)):
        check(peer.report.get("mismatch") == "-" and peer.report.get("replayed") == "0",
              f"the {name} stayed in step: {peer.report}")


def check_replayed_into_rematch(work, port):
    """Everything sent in the first battle, sent again once the rematch has
    begun: its keys would fit the new lockstep's frames, which start again at
    0, but the sequence numbers run on, so all of it is dropped as replayed."""
    replayed = {}

    def replay_in_rematch(host, listener):
        deadline = time.time() + 100
        while time.time() < deadline and host.process.poll() is None:
            with open(host.out) as out:
                printed = out.read()
            if "battle 1 seed" in printed and "battle 2 seed" not in printed:
                replayed["first"] = len(listener.heard)  # the first battle's, so far
            if "battle 2 seed" in printed:
                break
            time.sleep(0.01)
        old = listener.heard[:replayed.get("first", 0)]
        replayed["count"] = len(old)
        for _ in range(3):
            listener.replay(old)
            time.sleep(0.2)
        listener.stop = True

    host, joiner = pair(work, port, "replayed", ["--at-result", "space", "--rematches", "1",
                                                 "--frame-ms", "5"],
                        ["--at-result", "space", "--rematches", "1", "--frame-ms", "5"],
                        during=replay_in_rematch)
    print(f"replayed into the rematch ({replayed.get('count')} messages): host", host.report,
          "\n                              join", joiner.report, flush=True)
    check(replayed.get("count", 0) > 100, "the first battle's messages were sent again")
    check(len(host.results) == 2 and host.results == joiner.results,
          f"the rematch was played to its end: {host.results} {joiner.results}")
    differ = first_difference(host.frames, joiner.frames)
    check(differ is None, f"the peers' frames differ from frame {differ}")
    for name, peer in (("host", host), ("joiner", joiner)):
        check(int(peer.report.get("replayed", 0)) > 50 and peer.report.get("mismatch") == "-",
              f"the {name} dropped the first battle's messages as replayed: {peer.report}")


def main():
    work = tempfile.mkdtemp(prefix="zendorak-rematch-")
    server, port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
    only = sys.argv[4:]
    try:
        if not only or "rematch" in only:
            check_rematch(work, port)
        if not only or "space-then-q" in only:
            check_space_then_q(work, port)
        if not only or "out-of-step" in only:
            check_out_of_step(work, port)
        if not only or "cut" in only:
            check_cut_while_agreeing(work, port)
        if not only or "replayed" in only:
            check_replayed_into_rematch(work, port)
    finally:
        server.terminate()
        server.wait(timeout=10)
    if failures:
        print(f"online rematch: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("online rematch: every check passed")


main()
