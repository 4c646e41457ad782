#!/usr/bin/python3
"""Online play over TLS, through a real nats-server that scripts/server.sh
starts in its public mode, here on free loopback ports, with certificates
this test makes in a temporary directory.

  online_tls_test.py PEER SERVER_SCRIPT

PEER is zendorak_online_peer. Checks: two desktop peers play a short game
over tls:// with the server's own CA passed by --ca, frame for frame the
same, also when the server restarts in the middle (both connect again over
TLS); nats:// to that server says that TLS is required and which address to
use; no CA, another CA and a certificate for another name are each refused
with OpenSSL's words for the certificate; not one byte goes in plain to a
tls:// address (the first bytes after the server's INFO are a TLS record);
the WebSocket port takes only the page's origins."""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from online_support import check, failures, free_port, read_log, report_of, wait_until_ready

PEER = SERVER_SCRIPT = ""  # the arguments, read by main
FRAMES = 600


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=30)


def make_ca(work, name):
    """A CA of the test's own and its key."""
    ca, key = os.path.join(work, name + ".pem"), os.path.join(work, name + "-key.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-keyout", key, "-out", ca)
    return ca, key


def make_certificate(work, ca, ca_key, alt_name):
    cert, key = os.path.join(work, "named.pem"), os.path.join(work, "named-key.pem")
    csr, ext = os.path.join(work, "named.csr"), os.path.join(work, "named.ext")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-subj", "/CN=server", "-keyout", key, "-out", csr)
    with open(ext, "w") as out:
        out.write(f"subjectAltName={alt_name}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "2", "-extfile", ext, "-out", cert)
    return cert, key


class Server:
    """scripts/server.sh public on loopback, on ports the kernel chooses (the
    same ones when started again): ready once nats-server says so."""

    def __init__(self, work, name, env, script=None):
        self.port = self.ws_port = -1
        self.page_port = int(env.get("PAGE_PORT") or free_port())
        self.state = os.path.join(work, name)
        self.output = os.path.join(work, name + ".out")
        self.env = dict(os.environ, DIR=self.state, LISTEN="127.0.0.1",
                        **dict(env, PAGE_PORT=str(self.page_port)))
        self.script = script or SERVER_SCRIPT
        self.start()

    def start(self):
        env = dict(self.env, PORT=str(self.port), WS_PORT=str(self.ws_port))
        with open(self.output, "w") as out:
            self.process = subprocess.Popen(["bash", self.script, "public"], stdout=out,
                                            stderr=subprocess.STDOUT, env=env)
        ports = wait_until_ready(self.process, self.output, 0)
        self.port, self.ws_port = ports["client"], ports["websocket"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def run_peer(work, name, args):
    log = os.path.join(work, name + ".log")
    result = subprocess.run([PEER, "--log", log] + args, capture_output=True, text=True,
                            timeout=120, cwd=work, env=dict(os.environ, TMPDIR=work))
    report, line = report_of(result.stdout)
    return report, line, log


def check_game(work, server, restart=False):
    """A host and a joiner over tls://, the server's own CA given with --ca;
    with `restart`, the server goes away in the middle of the game and comes
    back on the same ports: both connect again over TLS and play on."""
    ca = os.path.join(server.state, "ca.pem")
    address = f"tls://127.0.0.1:{server.port}"
    code_file = os.path.join(work, "tls.code")
    tag = "restart-" if restart else "tls-"
    frames = FRAMES * 2 if restart else FRAMES
    common = ["--server", address, "--ca", ca, "--frames", str(frames), "--script", "3"]
    if restart:
        common += ["--frame-ms", "10"]
    results = {}

    def play(name, args):
        results[name] = run_peer(work, name, args + common)

    if os.path.exists(code_file):
        os.remove(code_file)
    host = threading.Thread(target=play, args=(tag + "host", ["--host", "--code-out", code_file]))
    host.start()
    deadline = time.time() + 10
    while time.time() < deadline and not (os.path.exists(code_file) and
                                          open(code_file).read().strip()):
        time.sleep(0.02)
    code = open(code_file).read().strip()
    # localhost is in the certificate too: the joiner comes by name.
    joiner = threading.Thread(target=play, args=(tag + "join", [
        "--join", code, "--server", f"tls://localhost:{server.port}"]))
    joiner.start()
    if restart:
        host_log = os.path.join(work, tag + "host.log")
        deadline = time.time() + 60
        while time.time() < deadline and (not os.path.exists(host_log) or
                                          len(open(host_log).readlines()) < FRAMES // 2):
            time.sleep(0.05)
        server.stop()
        server.start()
    joiner.join(130)
    host.join(130)
    (hr, hline, hlog), (jr, jline, jlog) = results[tag + "host"], results[tag + "join"]
    print(tag + "game: host", hline, "\n              join", jline, flush=True)
    check(hr.get("frames") == str(frames) and jr.get("frames") == str(frames),
          f"{tag}game: both peers play {frames} frames over TLS")
    # The turn, the merged keys and the record's hash; the own keys differ.
    h = [(player, merged, digest) for player, _, merged, digest in read_log(hlog)]
    j = [(player, merged, digest) for player, _, merged, digest in read_log(jlog)]
    check(len(h) == frames and h == j, f"{tag}game: the peers' frames are the same over TLS")


def check_refusals(work, server):
    """Each wrong way in ends at once with its own sentence."""
    other_ca, other_key = make_ca(work, "other-ca")
    port = server.port
    cases = [
        ("plain", f"nats://127.0.0.1:{port}", [], "server-refused",
         f"requires TLS: use tls://127.0.0.1:{port}"),
        ("no-ca", f"tls://127.0.0.1:{port}", [], "cannot-reach-server",
         "is not trusted: unable to get local issuer certificate"),
        ("other-ca", f"tls://127.0.0.1:{port}", ["--ca", other_ca], "cannot-reach-server",
         "is not trusted: unable to get local issuer certificate"),
    ]
    for name, address, extra, phase, words in cases:
        start = time.time()
        report, line, _ = run_peer(work, name, ["--join", "ABCD-EFGH", "--server", address,
                                                "--seconds", "20"] + extra)
        check(report.get("phase") == phase and words in line and time.time() - start < 10,
              f"{name}: {phase} saying '{words}' at once: {line}")
    # A certificate from a trusted CA, for another name than the one asked for.
    cert, key = make_certificate(work, other_ca, other_key, "DNS:elsewhere.test")
    named = Server(work, "named", {"CERT": cert, "KEY": key})
    try:
        report, line, _ = run_peer(work, "other-name", [
            "--join", "ABCD-EFGH", "--server", f"tls://127.0.0.1:{named.port}", "--ca", other_ca,
            "--seconds", "20"])
        check(report.get("phase") == "cannot-reach-server" and
              "is not trusted: IP address mismatch" in line,
              f"a certificate for another name is refused: {line}")
    finally:
        named.stop()
    check(not os.path.exists(os.path.join(named.state, "ca.pem")),
          "with CERT and KEY the server makes no CA of its own")


def check_nothing_plain(work):
    """A listener that says INFO with tls_required and keeps what comes back
    before any TLS: it must be a TLS handshake record, never CONNECT."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    received = []

    def serve():
        connection, _ = listener.accept()
        connection.sendall(b'INFO {"server_id":"t","tls_required":true,"max_payload":1024}\r\n')
        connection.settimeout(5)
        try:
            received.append(connection.recv(5))
        except OSError:
            received.append(b"")
        connection.close()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    report, line, _ = run_peer(work, "plain-check", [
        "--join", "ABCD-EFGH", "--server", f"tls://127.0.0.1:{port}", "--seconds", "10"])
    thread.join(10)
    listener.close()
    first = received[0] if received else b""
    check(first[:2] == b"\x16\x03", f"the first bytes to a tls:// address are a TLS record: {first!r}")
    check(report.get("phase") == "cannot-reach-server", f"and the game ends: {line}")


def check_origins(server):
    """The WebSocket port, over TLS, upgrades only the page's own origins."""
    context = ssl.create_default_context(cafile=os.path.join(server.state, "ca.pem"))

    def status(origin):
        with socket.create_connection(("127.0.0.1", server.ws_port), timeout=5) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                tls.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{server.ws_port}\r\n"
                             "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             f"Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n").encode())
                return tls.recv(64).split(b" ")[1]

    page = f"https://127.0.0.1:{server.page_port}"
    check(status(page) == b"101", "the page's own origin opens the WebSocket port")
    check(status("https://elsewhere.example") == b"403", "another origin is turned away")


def main():
    global PEER, SERVER_SCRIPT
    PEER, SERVER_SCRIPT = (os.path.abspath(arg) for arg in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="zendorak-tls-")
    server = Server(work, "public", {"NAMES": "zendorak.test"})
    try:
        names = subprocess.run(["openssl", "x509", "-in", os.path.join(server.state, "server.pem"),
                                "-noout", "-ext", "subjectAltName"], capture_output=True,
                               text=True, check=True).stdout
        check(all(name in names for name in ("DNS:localhost", "IP Address:127.0.0.1",
                                             "DNS:zendorak.test")),
              f"the server's own certificate names this machine and NAMES: {names}")
        check_game(work, server)
        check_game(work, server, restart=True)
        check_refusals(work, server)
        check_nothing_plain(work)
        check_origins(server)
    finally:
        server.stop()
    if failures:
        print(f"online tls: {len(failures)} failed; files kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)
    print("online tls: every check passed")


if __name__ == "__main__":
    main()
