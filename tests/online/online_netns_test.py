#!/usr/bin/python3
"""Two desktop peers on two hosts of their own play through a server on a
third, over TLS: each in a network namespace of its own, joined by veth
pairs to a bridge in the server's, on the test network 10.77.0.0/24 that
exists only inside these namespaces. The server is scripts/server.sh's
public one, listening on 10.77.0.1 only, with the certificate it makes for
that address; the peers pass its CA with --ca and must play the same frames.

  online_netns_test.py PEER SERVER_SCRIPT

Needs root and `ip netns`; otherwise it says why and counts as skipped
(exit status 77)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PEER, SERVER_SCRIPT = (os.path.abspath(arg) for arg in sys.argv[1:3])
SKIPPED = 77
FRAMES = 1000
SERVER_ADDRESS = "10.77.0.1"
PLAYERS = {"host": "10.77.0.2", "join": "10.77.0.3"}
tag = "zdk%d" % os.getpid()  # namespace names of this run alone
server_ns = tag + "-server"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, timeout=20)


def can_make_namespaces():
    if os.geteuid() != 0:
        return "not root"
    if shutil.which("ip") is None:
        return "no ip command (iproute2)"
    probe = tag + "-probe"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        return "ip netns is not permitted here: " + made.stderr.strip()
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


def build_network():
    """The server's namespace holds a bridge; each player's a veth end to it."""
    ip("netns", "add", server_ns)
    ip("-n", server_ns, "link", "set", "lo", "up")
    ip("-n", server_ns, "link", "add", "br0", "type", "bridge")
    ip("-n", server_ns, "addr", "add", SERVER_ADDRESS + "/24", "dev", "br0")
    ip("-n", server_ns, "link", "set", "br0", "up")
    for index, (name, address) in enumerate(PLAYERS.items()):
        namespace = "%s-%s" % (tag, name)
        ip("netns", "add", namespace)
        ip("-n", namespace, "link", "set", "lo", "up")
        port = "port%d" % index
        ip("link", "add", "eth0", "netns", namespace, "type", "veth", "peer", "name", port,
           "netns", server_ns)
        ip("-n", server_ns, "link", "set", port, "master", "br0")
        ip("-n", server_ns, "link", "set", port, "up")
        ip("-n", namespace, "addr", "add", address + "/24", "dev", "eth0")
        ip("-n", namespace, "link", "set", "eth0", "up")


def remove_network():
    for namespace in [server_ns] + ["%s-%s" % (tag, name) for name in PLAYERS]:
        subprocess.run(["ip", "netns", "del", namespace], capture_output=True)


def start_server(work):
    state = os.path.join(work, "server")
    output = os.path.join(work, "server.out")
    env = dict(os.environ, DIR=state, LISTEN=SERVER_ADDRESS, NAMES=SERVER_ADDRESS)
    with open(output, "w") as out:
        server = subprocess.Popen(["ip", "netns", "exec", server_ns, "bash", SERVER_SCRIPT,
                                   "public"], stdout=out, stderr=subprocess.STDOUT, env=env)
    deadline = time.time() + 30
    while time.time() < deadline and server.poll() is None:
        with open(output) as out:
            if "Server is ready" in out.read():
                return server, os.path.join(state, "ca.pem")
        time.sleep(0.05)
    server.kill()
    with open(output) as out:
        raise SystemExit("the server did not start:\n" + out.read())


def run_peer(work, name, args):
    log = os.path.join(work, name + ".log")
    result = subprocess.run(["ip", "netns", "exec", "%s-%s" % (tag, name), PEER, "--log", log]
                            + args, capture_output=True, text=True, timeout=150, cwd=work,
                            env=dict(os.environ, TMPDIR=work))
    line = result.stdout.strip().splitlines()[-1] if result.stdout.strip() else ""
    with open(log) as frames:
        logged = [(player, merged, digest) for _, player, _, merged, digest in
                  (entry.split() for entry in frames)]
    return dict(re.findall(r"(\w+)=(\S+)", line)), line, logged


def play(work, ca):
    server = "tls://%s:4222" % SERVER_ADDRESS
    common = ["--server", server, "--ca", ca, "--frames", str(FRAMES), "--script", "5",
              "--frame-ms", "2"]
    code_file = os.path.join(work, "code")
    results = {}

    def host():
        results["host"] = run_peer(work, "host", ["--host", "--code-out", code_file] + common)

    thread = threading.Thread(target=host)
    thread.start()
    deadline = time.time() + 10
    while time.time() < deadline and not (os.path.exists(code_file) and
                                          open(code_file).read().strip()):
        time.sleep(0.02)
    code = open(code_file).read().strip()
    results["join"] = run_peer(work, "join", ["--join", code] + common)
    thread.join(160)
    (hr, hline, h), (jr, jline, j) = results["host"], results["join"]
    print("namespaces: host", hline, "\n            join", jline, flush=True)
    check(hr.get("frames") == str(FRAMES) and jr.get("frames") == str(FRAMES),
          "both players play %d frames through the server's own address" % FRAMES)
    check(len(h) == FRAMES and h == j, "the two hosts' frames are the same")


def main():
    why = can_make_namespaces()
    if why:
        print("online netns: skipped:", why)
        return SKIPPED
    work = tempfile.mkdtemp(prefix="zendorak-netns-")
    server = None
    try:
        build_network()
        server, ca = start_server(work)
        play(work, ca)
    finally:
        if server:
            server.terminate()
            server.wait(timeout=10)
        remove_network()
    if failures:
        print("online netns: %d failed; files kept in %s" % (len(failures), work))
        return 1
    shutil.rmtree(work)
    print("online netns: every check passed")
    return 0


sys.exit(main())
