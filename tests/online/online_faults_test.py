#!/usr/bin/python3
"""Faults in online play, told truthfully, through a real nats-server that
this test starts (and kills) on free loopback ports with the project's own
configuration.

  online_faults_test.py PEER NATS_SERVER CONFIG [server-back|server-gone|bye|refused...]

  server-back  the server is killed mid-battle and started again on the same
               port 25 s later: within 2 s both peers say that the server
               (by its address) is lost, then both resume and play the same
               frames to the end
  server-late  the same, back after 29 s, just inside the 30 s
  server-silent the server is stopped (SIGSTOP) mid-battle, its connections
               open but silent, and let go on 5 s later: within 2 s both
               peers say that it is lost (by their own PINGs), then resume
               and play the same frames to the end
  server-gone  the server killed, back only after 35 s: 30 s after the kill both end
               with the server's sentence; Esc then leaves with one line on
               stderr and status 1
  bye          a peer ended by SIGTERM tells the other, who knows within 3 s
  refused      a server with no connection to spare: its own reason reaches
               the player, and the host's code is never passed on

The downtimes are the thing under test, so they are waited out in full,
measured from the kill; everything else waits for the event it needs.
"""

import os
import shutil
import signal
import socket
import sys
import tempfile
import time

import online_support
from online_support import check, failures, read_log, run_server, wait_for, \
    write_server_config

online_support.say_passed = True  # the delays measured are worth reading in the log
PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:4])


class Server:
    """The shipped configuration with EXTRA added, on ports the kernel
    chooses; started again on the same ports after a kill."""

    def __init__(self, work, name, extra=""):
        self.config = os.path.join(work, name + ".conf")
        self.extra = extra
        self.log = os.path.join(work, name + ".log")
        self.port = self.ws_port = -1
        self.process = None
        self.start()

    def start(self):
        write_server_config(CONFIG, self.config, self.port, self.ws_port, self.extra)
        self.process, ports = run_server(NATS_SERVER, self.config, self.config + "-js", self.log)
        self.port, self.ws_port = ports["client"], ports["websocket"]

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=10)
        return time.time()

    def freeze(self):
        self.process.send_signal(signal.SIGSTOP)
        return time.time()

    def thaw(self):
        self.process.send_signal(signal.SIGCONT)

    def stop(self):
        self.thaw()
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    @property
    def address(self):
        return f"nats://127.0.0.1:{self.port}"


def start_peer(work, name, args):
    return online_support.Peer(PEER, work, name, args)


def start_game(work, server, tag, frames, extra=()):
    code_file = os.path.join(work, tag + ".code")
    if os.path.exists(code_file):  # an earlier game's, not this host's
        os.remove(code_file)
    common = ["--server", server.address, "--frames", str(frames), "--frame-ms", "10",
              "--script", "5", "--seconds", "150"] + list(extra)
    host = start_peer(work, tag + "-host", ["--host", "--code-out", code_file] + common)

    def code():
        if os.path.exists(code_file):
            with open(code_file) as text:
                return text.read().strip()
        return ""
    joiner = start_peer(work, tag + "-join",
                        ["--join", wait_for(code, 10, "the host's code")] + common)
    wait_for(lambda: len(host.frames()) >= 300 and len(joiner.frames()) >= 300, 60,
             "300 frames played")
    return host, joiner


def told_server_lost(peer, server, killed):
    """When the peer first showed the sentence naming the lost server."""
    seen = peer.first_event(lambda f: f.get("server-lost") == "1" and server.address in f["shown"])
    return None if seen is None else seen[0] - killed


def check_server_back(work, downtime=25, silent=False):
    """The server killed and back after DOWNTIME s, or stopped and going on."""
    tag = "silent" if silent else f"back-{downtime}"
    server = Server(work, tag)
    frames = 3000
    host, joiner = start_game(work, server, tag, frames)
    killed = server.freeze() if silent else server.kill()
    for name, peer in (("host", host), ("joiner", joiner)):
        wait_for(lambda p=peer: told_server_lost(p, server, killed) is not None, 5,
                 f"the {name} to say that the server is lost")
        delay = told_server_lost(peer, server, killed)
        check(delay <= 2.0, f"{tag}: the {name} names the lost server within 2 s ({delay:.2f} s)")
    time.sleep(max(0.0, killed + downtime - time.time()))
    if silent:
        server.thaw()
    else:
        server.start()
    results = [peer.finish(150) for peer in (host, joiner)]
    for name, peer, (status, report, errors) in zip(("host", "joiner"), (host, joiner), results):
        check(status == 0 and report.get("phase") == "playing" and
              report.get("frames") == str(frames),
              f"{tag}: the {name} resumed and played on: {status} {report} {errors}")
        left = peer.first_event(lambda f: f.get("phase") not in ("connecting", "awaiting-peer",
                                                                  "agreeing", "playing"))
        check(left is None, f"{tag}: the {name} never reached an end: {left}")
    host_frames, join_frames = read_log(host.log), read_log(joiner.log)
    # The turn, the merged keys and the record's hash; the own keys differ.
    same = [i for i, (a, b) in enumerate(zip(host_frames, join_frames))
            if (a[0], a[2], a[3]) != (b[0], b[2], b[3])]
    check(len(host_frames) == frames and len(join_frames) == frames and not same,
          f"{tag}: both played the same {frames} frames ({len(host_frames)}, {len(join_frames)}, "
          f"first difference {same[:1]})")
    server.stop()


def check_server_gone(work):
    server = Server(work, "gone")
    host, joiner = start_game(work, server, "gone", 100000, ["--dismiss"])
    killed = server.kill()
    time.sleep(max(0.0, killed + 35 - time.time()))
    server.start()  # too late: nothing resumes
    sentence = f"Zendorak: the server {server.address} has gone away"
    for name, peer in (("host", host), ("joiner", joiner)):
        status, report, errors = peer.finish(60)
        check(report.get("phase") == "server-went-away",
              f"the {name} ends with the server gone: {report}")
        check(status == 1 and len(errors) == 1 and errors[0].startswith(sentence),
              f"the {name} leaves on Esc with status 1 and the one line '{sentence}...': "
              f"{status} {errors}")
        ended = peer.first_event(lambda f: f.get("phase") == "server-went-away")
        after = None if ended is None else ended[0] - killed
        check(after is not None and 29.0 <= after <= 33.0,
              f"the {name} gives the server up 30 s after it went ({after})")
        shown = "" if ended is None else ended[1]["shown"]
        check(server.address in shown, f"the {name}'s screen names the server: {shown}")
        left = peer.first_event(lambda f: f.get("phase") == "other-left")
        check(left is None, f"the {name} never says that the other player left: {left}")
    server.stop()


def check_bye(work):
    server = Server(work, "bye")
    host, joiner = start_game(work, server, "bye", 100000)
    joiner.process.send_signal(signal.SIGTERM)
    signalled = time.time()
    status, report, errors = joiner.finish(10)
    check(status == 128 + signal.SIGTERM and report.get("phase") == "finished",
          f"SIGTERM ends the peer as it ends the game: {status} {report} {errors}")
    wait_for(lambda: host.first_event(lambda f: f.get("phase") == "other-left"), 10,
             "the host to hear that the other left")
    told = host.first_event(lambda f: f.get("phase") == "other-left")[0] - signalled
    check(told <= 3.0, f"the host knows within 3 s that the other left ({told:.2f} s)")
    host.process.terminate()
    host.finish(10)
    server.stop()


def check_refused(work):
    # One connection in all, and the test's own client holds it.
    server = Server(work, "refused", "\nmax_connections: 1\n")
    holder = socket.create_connection(("127.0.0.1", server.port))
    holder.sendall(b'CONNECT {"verbose":false}\r\nPING\r\n')
    held = b""
    while b"PONG" not in held and b"-ERR" not in held and (more := holder.recv(4096)):
        held += more
    check(b"PONG" in held, f"the test's own client holds the one connection: {held!r}")
    code_file = os.path.join(work, "refused.code")
    peer = start_peer(work, "refused", ["--host", "--server", server.address, "--code-out",
                                        code_file, "--seconds", "20", "--dismiss"])
    status, report, errors = peer.finish(30)
    check(report.get("phase") == "server-refused", f"the server refused the host: {report}")
    check(not os.path.exists(code_file), "no code was passed on before the server took it")
    check(status == 1 and len(errors) == 1 and "maximum connections exceeded" in errors[0],
          f"the one stderr line gives the server's reason: {status} {errors}")
    shown = peer.first_event(lambda f: "maximum connections exceeded" in f["shown"])
    check(shown is not None, "the screen gives the server's reason")
    holder.close()
    server.stop()


def main():
    work = tempfile.mkdtemp(prefix="zendorak-online-faults-")
    only = sys.argv[4:]
    parts = [("refused", check_refused), ("bye", check_bye), ("server-back", check_server_back),
             ("server-late", lambda work: check_server_back(work, downtime=29)),
             ("server-silent", lambda work: check_server_back(work, downtime=5, silent=True)),
             ("server-gone", check_server_gone)]
    for name, part in parts:
        if not only or name in only:
            print(f"--- {name}", flush=True)
            part(work)
    if failures:
        print(f"online faults: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("online faults: every check passed")


main()
