#!/usr/bin/python3
"""Spectators end to end, through a real nats-server that this test starts on
free loopback ports with the project's own configuration.

  online_watch_test.py PEER NATS_SERVER CONFIG

PEER is zendorak_online_peer. Two players play a paced game; spectators
with the host's watch code join at its start, in the middle and near its
end, and each runs the same frames as the players (the record's hash every
frame, the world picture's every check). A spectator killed mid-game changes
nothing for the players, and one that publishes what the watch code lets it
forge (Keys sealed with the watch key on both players' subjects, a record
under another key) gets nothing accepted by the players, nor by the other
spectators. The host publishes the same records however many watch."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from online_support import check, failures, report_of, start_nats_server

PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])
FRAMES = int(os.environ.get("ZENDORAK_WATCH_FRAMES", "2000"))
BATCH = 10


def printed_report(path):
    """The report on the last of a peer's printed lines that has one."""
    with open(path) as printed:
        return report_of("\n".join(line for line in printed.read().splitlines() if "=" in line))


def lines_in(path):
    if not os.path.exists(path):
        return 0
    with open(path) as text:
        return text.read().count("\n")


def read_states(path):
    with open(path) as log:
        return [line.split(None, 1) for line in log if line.strip()]


class Peer:
    def __init__(self, work, name, args):
        self.name = name
        self.states = os.path.join(work, name + ".states")
        self.out = os.path.join(work, name + ".out")
        with open(self.out, "w") as out:
            self.process = subprocess.Popen([PEER, "--state-log", self.states] + args,
                                            stdout=out, stderr=subprocess.STDOUT, cwd=work)

    def printed(self, wanted):
        with open(self.out) as printed:
            return wanted in printed.read().splitlines()

    def finish(self):
        self.process.wait(timeout=180)
        return printed_report(self.out)


def wait_until(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    check(False, what)
    return False


def read_code(path):
    wait_until(lambda: os.path.exists(path), 20, f"{path} was written")
    with open(path) as text:
        return text.read().strip()


def main():
    work = tempfile.mkdtemp(prefix="zendorak-watch-")
    server, port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
    address = f"nats://127.0.0.1:{port}"
    try:
        common = ["--server", address, "--frames", str(FRAMES), "--script", "5",
                  "--frame-ms", "5", "--seconds", "120"]
        host = Peer(work, "host", ["--host", "--code-out", os.path.join(work, "code"),
                                   "--watch-code-out", os.path.join(work, "watch")] + common)
        joiner = Peer(work, "join", ["--join", read_code(os.path.join(work, "code"))] + common)
        watch_code = read_code(os.path.join(work, "watch"))
        print("watch code", watch_code, flush=True)

        def spectator(name, extra=()):
            return Peer(work, name, ["--watch", watch_code, "--server", address, "--frames",
                                     str(FRAMES), "--seconds", "150"] + list(extra))

        spectators = {"start": spectator("start")}
        doomed = spectator("killed")
        forger = spectator("forger", ["--forge-at", str(FRAMES // 5)])
        wait_until(lambda: lines_in(doomed.states) >= FRAMES // 4, 60,
                   "the spectator to be killed saw a quarter of the game")
        doomed.process.send_signal(signal.SIGKILL)
        wait_until(lambda: lines_in(host.states) >= FRAMES // 2, 60, "the game reached its middle")
        spectators["middle"] = spectator("middle")
        wait_until(lambda: lines_in(host.states) >= FRAMES - FRAMES // 10, 90,
                   "the game neared its end")
        spectators["end"] = spectator("end")
        (hr, hline), (jr, jline) = host.finish(), joiner.finish()
        print("host", hline, "\njoin", jline, flush=True)
        check(hr.get("frames") == str(FRAMES) and jr.get("frames") == str(FRAMES),
              "both players played every frame")
        check(hr.get("accepted") and int(hr.get("forged", 0)) >= 100
              and int(jr.get("forged", 0)) >= 100,
              "what the forging spectator sent was dropped as forged by both players")
        records = int(hr.get("watch_records", 0))
        check(FRAMES // BATCH <= records <= FRAMES // BATCH + 2,
              f"one record per batch, whoever watches ({records} for {FRAMES} frames)")
        players = read_states(host.states)
        check(players == read_states(joiner.states), "the two players ran the same frames")
        forger.finish()
        for name, peer in list(spectators.items()) + [("forger", forger)]:
            report, line = (peer.finish() if peer.process.poll() is None
                            else printed_report(peer.out))
            print(name, line, flush=True)
            seen = read_states(peer.states)
            check(len(seen) == FRAMES and seen == players,
                  f"the spectator from the {name} ran the players' frames ({len(seen)})")
            if name in ("middle", "end"):
                check(int(report.get("caught_up", 0)) > 0,
                      f"the spectator from the {name} caught up without drawing")
        check(int(printed_report(spectators["start"].out)[0].get("forged", 0)) >= 1,
              "the record under another key was dropped by the other spectators")
    finally:
        server.terminate()
        server.wait(timeout=10)
    if failures:
        print(f"watch: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("watch: every check passed")


main()
