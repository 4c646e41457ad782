#!/usr/bin/python3
"""Codes that lead nowhere, players whose game closed, and players coming
back, through a real nats-server that this test starts on free loopback ports
with the project's own configuration.

  online_comeback_test.py PEER NATS_SERVER CONFIG [no-such-game|closed|frozen|
                                                   rejoin-joiner|rejoin-host|rejoin-stranger...]

  no-such-game    a code never hosted, a host that was killed, and a host still
                  showing the end of its game: the joining player is told
                  within 3 s, with its sentence, one stderr line and status 1;
                  junk a stranger sends on the joining player's subject while a
                  real host is there does not make it give up
  closed          a peer killed with SIGKILL mid-battle: the other shows that
                  its game has closed within 3 s, and ends when it stays away;
                  a stranger's forged no-responders answers change nothing
  frozen          a peer stopped (SIGSTOP), its connection open, for 5 s: the
                  server cannot tell, so the other does not say that its game
                  closed; let go, both play the same frames to the end
  rejoin-joiner   the joining player killed mid-battle and started again with
  rejoin-host     the same code (--join CODE, --host CODE): it catches up
                  without playing the frames at the game's pace, and both play
                  the same frames, state hashes included, to the end
  rejoin-stranger after a kill, one who knows only the public part of the code
                  guesses the password: it is refused, the game waits on, the
                  code is burnt for coming back, and the player it waited for
                  is told the game is taken
"""

import os
import shutil
import signal
import socket
import sys
import tempfile
import time

import online_support
from online_support import check, failures, start_nats_server, wait_for

PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])
CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTVWXYZ"
online_support.say_passed = True  # with what each check measured, as before it was shared
started = []  # every process the test starts, ended when it stops, however it stops


class Server:
    """The shipped configuration on free ports."""

    def __init__(self, work):
        self.process, self.port, _ = start_nats_server(NATS_SERVER, CONFIG, work)
        started.append(self.process)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    @property
    def address(self):
        return f"nats://127.0.0.1:{self.port}"


class Peer(online_support.Peer):
    def __init__(self, work, name, args):
        super().__init__(PEER, work, name, args)
        started.append(self.process)


def common(server, frames, script=5):
    return ["--server", server.address, "--frames", str(frames), "--frame-ms", "10",
            "--script", str(script), "--seconds", "120"]


def start_game(work, server, tag, frames, extra=()):
    """A host and a joining player, once both have played 300 frames."""
    code_file = os.path.join(work, tag + ".code")
    host = Peer(work, tag + "-host",
                ["--host", "--code-out", code_file] + common(server, frames) + list(extra))

    def code():
        if os.path.exists(code_file):
            with open(code_file) as text:
                return text.read().strip()
        return ""
    code = wait_for(code, 10, "the host's code")
    joiner = Peer(work, tag + "-join", ["--join", code] + common(server, frames) + list(extra))
    wait_for(lambda: len(host.frames()) >= 300 and len(joiner.frames()) >= 300, 60,
             "300 frames played")
    return host, joiner, code


def wrong_password(code):
    last = code[-1]
    return code[:-1] + CODE_ALPHABET[(CODE_ALPHABET.index(last) + 1) % len(CODE_ALPHABET)]


def told_closed(peer):
    return peer.first_event(lambda f: f.get("other-gone") == "1")


def raw_client(server):
    sock = socket.create_connection(("127.0.0.1", server.port))
    sock.sendall(b'CONNECT {"verbose":false,"headers":true}\r\nPING\r\n')
    sock.settimeout(10)
    got = b""
    while b"PONG" not in got:
        got += sock.recv(4096)
    return sock


def check_no_such_game(work):
    server = Server(work)
    sentence = "Zendorak: no game is waiting with the code "

    def knock(name, code):
        # The end stays on screen a second, then Esc, as a player would.
        peer = Peer(work, name, ["--join", code, "--stay-at-end", "1", "--dismiss"]
                    + common(server, 100))
        status, report, errors = peer.finish(30)
        told = peer.first_event(lambda f: f.get("phase") == "no-such-game")
        after = None if told is None else told[0] - peer.started
        check(report.get("phase") == "no-such-game" and after is not None and after <= 3.0,
              f"{name}: told that no game waits within 3 s ({after}, {report.get('phase')})")
        check(status == 1 and len(errors) == 1 and errors[0].startswith(sentence + code),
              f"{name}: one stderr line '{sentence}{code}...' and status 1: {status} {errors}")
        shown = peer.first_event(lambda f: "nem var jatek" in f["shown"])
        check(shown is not None and shown[1].get("phase") == "no-such-game",
              f"{name}: the screen says so")

    knock("never-hosted", "7K3Q-MX9P")

    code_file = os.path.join(work, "killed.code")
    host = Peer(work, "killed-host", ["--host", "--code-out", code_file] + common(server, 100))
    code = wait_for(lambda: os.path.exists(code_file) and open(code_file).read().strip(), 10,
                    "the host's code")
    host.process.kill()
    host.process.wait()
    knock("host-killed", code)

    # A game played and left by its joining player: the host stays on its
    # end screen, connected and listening, but takes no one.
    host, joiner, code = start_game(work, server, "ended", 100000, ["--stay-at-end", "30"])
    joiner.process.send_signal(signal.SIGTERM)
    joiner.finish(10)
    wait_for(lambda: host.first_event(lambda f: f.get("phase") == "other-left"), 10,
             "the host to see the other leave")
    knock("host-at-its-end", code)
    host.process.terminate()
    host.finish(40)

    # Junk on the joining player's subject from the first moment: the real
    # host still answers, and the two play.
    code_file = os.path.join(work, "junk.code")
    host = Peer(work, "junk-host", ["--host", "--code-out", code_file] + common(server, 300))
    code = wait_for(lambda: os.path.exists(code_file) and open(code_file).read().strip(), 10,
                    "the host's code")
    stranger = raw_client(server)
    subject = f"zendorak.g2.{code.split('-')[0]}.h".encode()
    # The last: a Refuse of the game's own version, cut short.
    welcome = bytes([online_support.PROTOCOL_VERSION, 3, 1, 0, 0, 0, 1, 1, 0])
    junk = b"".join([b"PUB %s 5\r\nhello\r\n" % subject,
                     b"HPUB %s 16 16\r\nNATS/1.0 503\r\n\r\n\r\n" % subject,
                     b"PUB %s 9\r\n%s\r\n" % (subject, welcome)] * 50)
    joiner = Peer(work, "junk-join", ["--join", code] + common(server, 300))
    wait_for(lambda: joiner.first_event(lambda f: f.get("phase") == "awaiting-peer"), 10,
             "the joining player to ask")
    stranger.sendall(junk)
    results = [host.finish(60), joiner.finish(60)]
    stranger.close()
    check(all(status == 0 and report.get("frames") == "300" for status, report, _ in results),
          f"junk from a stranger does not turn a joining player away: {results}")
    server.stop()


def check_closed(work):
    server = Server(work)
    # The other is given up after 8 s away, so that the test need not wait 30.
    host, joiner, _ = start_game(work, server, "closed", 100000, ["--other-gone-ms", "8000"])
    # A stranger answers "no responders" on the host's subject all along:
    # while the other plays, the host believes none of it.
    stranger = raw_client(server)
    subject = b"zendorak.g2.%s.j" % open(os.path.join(work, "closed.code")).read().split("-")[0] \
        .encode()
    stranger.sendall(b"HPUB %s 16 16\r\nNATS/1.0 503\r\n\r\n\r\n" % subject * 200)
    played = len(host.frames())
    wait_for(lambda: len(host.frames()) >= played + 200, 30, "200 more frames")
    check(told_closed(host) is None, "forged no-responders answers tell the host nothing")
    joiner.process.kill()
    killed = time.time()
    joiner.process.wait()
    stranger.close()
    wait_for(lambda: told_closed(host), 10, "the host to see that the other's game closed")
    at, fields = told_closed(host)
    check(at - killed <= 3.0 and fields.get("phase") == "playing",
          f"the host shows within 3 s that the other's game closed ({at - killed:.2f} s)")
    check("has closed" in fields["shown"] or "bezarult" in fields["shown"],
          f"with its sentence: {fields['shown']}")
    status, report, _ = host.finish(30)
    left = host.first_event(lambda f: f.get("phase") == "other-left")
    after = None if left is None else left[0] - killed
    check(report.get("phase") == "other-left" and after is not None and 7.0 <= after <= 10.0,
          f"the host ends once the other stays away ({after}, {report.get('phase')})")
    server.stop()


def check_frozen(work):
    server = Server(work)
    frames = 2000
    host, joiner, _ = start_game(work, server, "frozen", frames)
    joiner.process.send_signal(signal.SIGSTOP)
    time.sleep(5)  # the stop is the thing under test
    check(told_closed(host) is None, "a stopped game whose connection is open is not called closed")
    joiner.process.send_signal(signal.SIGCONT)
    results = [host.finish(120), joiner.finish(120)]
    check(all(status == 0 and report.get("frames") == str(frames)
              for status, report, _ in results), f"both play on to the end: {results}")
    h, j = host.frames(), joiner.frames()
    check(len(h) == frames and h == j, "both played the same frames")
    server.stop()


def check_rejoin(work, who):
    server = Server(work)
    frames = 3000
    tag = "rejoin-" + who
    host, joiner, code = start_game(work, server, tag, frames)
    # Mid-battle, well past the first checks.
    wait_for(lambda: len(host.frames()) >= 700 and len(joiner.frames()) >= 700, 60,
             "700 frames played")
    closed, survivor = (joiner, host) if who == "joiner" else (host, joiner)
    closed.process.kill()
    killed = time.time()
    closed.process.wait()
    wait_for(lambda: told_closed(survivor), 10, "the other to see the game closed")
    command = ["--join", code] if who == "joiner" else ["--host", code]
    back = Peer(work, tag + "-back", command + common(server, frames))
    caught = wait_for(lambda: back.printed("caught-up"), 20, "the player to catch up")
    caught_up = int(caught.split()[1])
    caught_in = time.time() - back.started
    check(time.time() - killed <= 30, f"back within 30 s ({time.time() - killed:.1f} s)")
    # Played at the game's pace those frames would take 10 ms each.
    check(caught_up >= 700 and caught_in < caught_up * 0.010 / 2,
          f"{caught_up} frames caught up in {caught_in:.2f} s, not played one by one")
    results = [survivor.finish(120), back.finish(120)]
    check(all(status == 0 and report.get("phase") == "playing" and
              report.get("frames") == str(frames) for status, report, _ in results),
          f"both play to the end: {results}")
    stayed, came = survivor.frames(), back.frames()
    check(min(came) == caught_up and max(came) == frames - 1,
          f"the one back logs frames {min(came)} to {max(came)}")
    differ = [n for n in range(caught_up, frames) if stayed.get(n) != came.get(n)]
    check(not differ, f"the same turn, keys and state hash at every frame after coming back "
                      f"(first difference at {differ[:1]})")
    before = closed.frames()
    differ = [n for n in range(min(len(before) - 1, caught_up)) if stayed.get(n) != before.get(n)]
    check(not differ, f"and the same before the crash (first difference at {differ[:1]})")
    server.stop()


def check_rejoin_stranger(work):
    server = Server(work)
    host, joiner, code = start_game(work, server, "stranger", 100000,
                                    ["--other-gone-ms", "15000"])
    joiner.process.kill()
    killed = time.time()
    joiner.process.wait()
    wait_for(lambda: told_closed(host), 10, "the host to see the game closed")
    guess = Peer(work, "stranger-guess", ["--join", wrong_password(code)] + common(server, 100))
    _, guessed, _ = guess.finish(30)
    check(guessed.get("phase") == "wrong-code", f"the guess is refused: {guessed}")
    right = Peer(work, "stranger-right", ["--join", code] + common(server, 100))
    _, late, _ = right.finish(30)
    check(late.get("phase") == "game-taken", f"the code is burnt for coming back: {late}")
    check(host.process.poll() is None and told_closed(host) is not None,
          "the host still waits for its player")
    _, report, _ = host.finish(30)
    ended = host.first_event(lambda f: f.get("phase") not in ("connecting", "awaiting-peer",
                                                              "agreeing", "playing"))
    check(report.get("phase") == "other-left" and ended is not None and
          ended[1]["phase"] == "other-left" and ended[0] - killed >= 14.0,
          f"the host ends only as the other stays away: {report.get('phase')} {ended}")
    server.stop()


def main():
    work = tempfile.mkdtemp(prefix="zendorak-online-comeback-")
    only = sys.argv[4:]
    parts = [("no-such-game", check_no_such_game), ("closed", check_closed),
             ("frozen", check_frozen),
             ("rejoin-joiner", lambda work: check_rejoin(work, "joiner")),
             ("rejoin-host", lambda work: check_rejoin(work, "host")),
             ("rejoin-stranger", check_rejoin_stranger)]
    try:
        for name, part in parts:
            if not only or name in only:
                print(f"--- {name}", flush=True)
                part(work)
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
    if failures:
        print(f"online comeback: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("online comeback: every check passed")


main()
