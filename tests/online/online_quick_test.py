#!/usr/bin/python3
"""Quick match end to end, through a real nats-server that this test starts
on free loopback ports with the project's own configuration (JetStream in
a directory of the test's own).

  online_quick_test.py PEER NATS_SERVER CONFIG [ten|leave|stranger...]

ten: ten quick players arriving at seeded random moments, some alone and
some within a few milliseconds of another, make five games: each game's
two players play the same frames, one waited first and plays the first
fortress, nobody is paired twice or writes a second ticket, no two players
ever wait at once for more than a second (so nobody is left waiting while
another waits), and the second of a pair is paired within a second of
arriving.

leave: a player alone in the queue presses Esc and leaves it; the next one
to come waits rather than pairing with it, and pairs with the one after.

stranger: a client of the same server reads the queue's stream and every
game subject it may, and as two players queue it publishes junk notes,
notes that borrow their keys with forged signatures (a ticket, a leave),
and every note it reads again; into the game's subjects, once it sees them,
it replays and garbles what it hears. The two pair with each other, play
the same frames, drop what the stranger sent to them, and neither's seed
half is anywhere in what the stranger recorded."""

import json
import os
import random
import socket
import sys
import threading
import time

from online_support import (QuickPeer, check, longest_shared_wait, run_in_work_dir,
                            start_nats_server, wait_for)

PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])
FRAMES = int(os.environ.get("ZENDORAK_QUICK_FRAMES", "300"))


def quick_peer(work, name, port, script, extra=()):
    """A desktop quick player of this test's peer and frames."""
    return QuickPeer(PEER, FRAMES, work, name, port, script, extra)


def check_pairs(peers, reports, games):
    by_game = {}
    for peer in peers:
        by_game.setdefault(reports[peer.name].get("game"), []).append(peer)
    check(sorted(by_game) == sorted(g for g in by_game if g not in (None, "-")) and
          len(by_game) == games, f"{games} games, got {sorted(by_game)}")
    for game, pair in by_game.items():
        if len(pair) != 2:
            check(False, f"game {game} has {len(pair)} players")
            continue
        first, second = sorted(pair, key=lambda peer: reports[peer.name].get("player"))
        check([reports[p.name].get("player") for p in (first, second)] == ["1", "2"],
              f"game {game}: one player of each fortress")
        check(first.waited()[0] <= second.waited()[0] + 0.05,
              f"game {game}: the one who waited first hosts")
        for peer in pair:
            check(reports[peer.name].get("phase") == "playing" and
                  reports[peer.name].get("frames") == str(FRAMES),
                  f"{peer.name} played {FRAMES} frames: {reports[peer.name]}")
            check(reports[peer.name].get("tickets") == "1",
                  f"{peer.name} wrote one ticket: {reports[peer.name].get('tickets')}")
        check(first.frames() == second.frames() and len(first.frames()) == FRAMES,
              f"game {game}: both played the same frames")
        check(reports[first.name].get("seed") == reports[second.name].get("seed"),
              f"game {game}: one seed")
    return by_game


def check_ten(work):
    server, port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
    peers = []
    try:
        chance = random.Random(20261213)
        for i in range(10):
            # Now alone for a while, now right on another's heels.
            time.sleep(chance.choice([0.0, 0.02, 0.3, 0.8, 1.5]))
            peers.append(quick_peer(work, f"ten{i}", port, i + 1))
        reports = {peer.name: peer.finish() for peer in peers}
    finally:
        server.terminate()
        server.wait(timeout=10)
    for peer in peers:
        print(peer.name, reports[peer.name].get("game"), reports[peer.name].get("player"),
              [(round(at % 100, 2), phase) for at, phase in peer.phases()][:3], flush=True)
    check_pairs(peers, reports, 5)
    waits = [peer.waited() for peer in peers]
    check(all(start is not None and end is not None for start, end in waits),
          "every player queued and left the queue")
    worst = longest_shared_wait(waits)
    print(f"ten: the longest two players waited at once: {worst:.3f} s", flush=True)
    check(worst < 1.0, f"no two wait at once for a second or more ({worst:.3f} s)")


def check_leave(work):
    server, port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
    try:
        alone = quick_peer(work, "alone", port, 1, ["--leave-queue-after", "1000"])
        check(alone.wait_for_line("queued", 10), "the first player queued")
        alone_report = alone.finish(30)
        second = quick_peer(work, "second", port, 2)
        check(second.wait_for_line("queued", 10), "the second player queued")
        # Its ticket read back after the leave: had the one who left still
        # counted, the ticket would have paired the two instead.
        check(second.wait_for_line("still waiting", 10) and
              "agreeing" not in [phase for _, phase in second.phases()],
              "the one who left is nobody's partner")
        third = quick_peer(work, "third", port, 3)
        reports = {peer.name: peer.finish() for peer in (second, third)}
    finally:
        server.terminate()
        server.wait(timeout=10)
    check(alone_report.get("phase") == "finished" and alone_report.get("game") == "-",
          f"Esc left the queue: {alone_report}")
    check_pairs([second, third], reports, 1)
    start, end = second.waited()
    came = third.waited()[0]
    check(start is not None and end is not None and came is not None and end >= came,
          "the second waited alone until the third came")


class Stranger(threading.Thread):
    """Reads the queue's stream and the games' subjects, and publishes junk,
    forgeries and replays into both."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.lock = threading.Lock()
        self.recording = bytearray()
        self.notes = []
        self.echoed = set()
        self.game_subjects = set()
        self.sent = 0
        self.stop = False
        inbox = "_INBOX.stranger%d" % os.getpid()
        # Two subscriptions are all a client gets: the stream's, and every
        # game's host.
        self.send(b'CONNECT {"verbose":false}\r\nSUB %s 1\r\nSUB zendorak.g2.*.h 2\r\n'
                  b"PING\r\n" % inbox.encode())
        self.inbox = inbox

    def send(self, data):
        with self.lock:
            self.sock.sendall(data)

    def publish(self, subject, payload):
        self.send(b"PUB %s %d\r\n%s\r\n" % (subject.encode(), len(payload), payload))
        self.sent += 1

    def read_stream(self):
        config = json.dumps({"stream_name": "ZENDORAK_QUICK",
                             "config": {"deliver_subject": self.inbox, "ack_policy": "none",
                                        "deliver_policy": "all"}}).encode()
        self.send(b"PUB $JS.API.CONSUMER.CREATE.ZENDORAK_QUICK %s %d\r\n%s\r\n" %
                  (self.inbox.encode(), len(config), config))

    def forge(self, note):
        """A note that borrows the writer's key: right shape, wrong signature."""
        return note[:107 - 64] + bytes(random.getrandbits(8) for _ in range(64))

    def run(self):
        pending = b""
        last_junk = 0.0
        self.sock.settimeout(0.02)
        while not self.stop:
            try:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return
                pending += chunk
            except socket.timeout:
                pass
            while True:
                end = pending.find(b"\r\n")
                if end < 0:
                    break
                line = pending[:end].decode(errors="replace")
                if line.startswith("MSG"):
                    words = line.split()
                    size = int(words[-1])
                    if len(pending) < end + 2 + size + 2:
                        break
                    payload = pending[end + 2:end + 2 + size]
                    pending = pending[end + 2 + size + 2:]
                    self.take(words[1], payload)
                else:
                    pending = pending[end + 2:]
                    if line == "PING":
                        self.send(b"PONG\r\n")
            # Junk into the queue all the while, fifty a second (it reads it
            # back as junk). Faster, it would push the players' notes out of
            # the stream: a flood can keep the queue from working, as it can
            # any subject, but never pairs or reads anyone.
            if time.time() - last_junk >= 0.02:
                last_junk = time.time()
                self.publish("zendorak.quick.q",
                             bytes([0]) + bytes(random.getrandbits(8) for _ in range(106)))

    def take(self, subject, payload):
        self.recording += payload
        if payload in self.echoed and subject.startswith("zendorak.g2."):
            return  # its own, heard back
        if subject == "zendorak.quick.q" and len(payload) == 107 and payload[0] == 1:
            if payload in self.echoed:
                return  # its own, read back
            self.notes.append(payload)
            # Again, as it was; with the key borrowed for a ticket and a leave.
            for echo in (payload, bytes([1, 1]) + self.forge(payload)[2:],
                         bytes([1, 3]) + self.forge(payload)[2:]):
                self.echoed.add(echo)
                self.publish(subject, echo)
        elif subject.startswith("zendorak.g2.") and payload not in self.echoed:
            self.game_subjects.add(subject)
            garbled = bytearray(payload)
            if garbled:  # an empty probe has nothing to garble
                garbled[len(garbled) // 2] ^= 0x40
            self.echoed.update((payload, bytes(garbled)))
            for to in (subject, subject[:-1] + "j"):
                self.publish(to, payload)
                self.publish(to, bytes(garbled))


def check_stranger(work):
    server, port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
    stranger = None
    try:
        first = quick_peer(work, "first", port, 1)
        check(first.wait_for_line("queued", 10), "the first player queued")
        stranger = Stranger(port)
        stranger.start()
        stranger.read_stream()
        # The first player's next still-waiting note, read after the stranger
        # has sent its forgeries of the first's ticket: the second comes to a
        # queue already under attack.
        wait_for(lambda: any(note[1] == 2 for note in stranger.notes[1:]), 10,
                 "the first player's still-waiting note after the stranger's forgeries")
        second = quick_peer(work, "second", port, 2)
        reports = {peer.name: peer.finish() for peer in (first, second)}
    finally:
        if stranger is not None:
            stranger.stop = True
            stranger.join(timeout=5)
        server.terminate()
        server.wait(timeout=10)
    print(f"stranger: read {len(stranger.notes)} notes, sent {stranger.sent} messages, "
          f"heard {len(stranger.game_subjects)} game subjects", flush=True)
    check(len(stranger.notes) >= 2, "the stranger read the players' notes")
    check(stranger.game_subjects, "the stranger found the game's subjects")
    check_pairs([first, second], reports, 1)
    dropped = sum(int(reports[name].get(kind, "0")) for name in reports
                  for kind in ("forged", "replayed", "malformed"))
    check(dropped > 0, f"what the stranger sent into the game was dropped ({dropped})")
    for name, report in reports.items():
        half = bytes.fromhex(report.get("half", ""))
        check(len(half) == 32 and half not in stranger.recording,
              f"{name}'s seed half is not in the stranger's recording")


def main():
    only = sys.argv[4:]

    def run(work):
        for name, step in (("ten", check_ten), ("leave", check_leave),
                           ("stranger", check_stranger)):
            if not only or name in only:
                step(work)

    sys.exit(run_in_work_dir("zendorak-quick-", run, "quick match: all checks passed"))


if __name__ == "__main__":
    main()
