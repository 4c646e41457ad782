#!/usr/bin/python3
"""Two desktop peers on two hosts of their own play through a server on a
third, over TLS: each in a network namespace of its own, joined by veth
pairs to a bridge in the server's, on the test network 10.77.0.0/24 that
exists only inside these namespaces. The server is scripts/server.sh's
public one, listening on 10.77.0.1 only, with the certificate it makes for
that address; the peers pass its CA with --ca and must play the same frames.

With the page's build, a third game: a desktop peer on a fourth host and
the page in headless Chromium on a fifth. The server's host also serves the
page over https (scripts/serve-page.py with the server's certificate), as a
player would put it beside the server; the page joins the desktop's game by
its link and reaches the server over wss:// at that host's address, and
both play a battle through it. Their state checks every 100 frames stop a
game that goes out of step, so both playing to the end had the same frames.

  online_netns_test.py PEER SERVER_SCRIPT [WEB_BUILD_DIR]
  online_netns_test.py --page-player URL FRAMES  (run inside the page's host)

Needs root and `ip netns`; otherwise it says why and counts as skipped
(exit status 77)."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_PLAYER = sys.argv[1:2] == ["--page-player"]
if not PAGE_PLAYER:
    PEER, SERVER_SCRIPT = (os.path.abspath(arg) for arg in sys.argv[1:3])
    WEB_ROOT = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
SKIPPED = 77
FRAMES = 1000
PAGE_FRAMES = 1500
PLAYING = 4  # OnlinePhase::Playing
SERVER_ADDRESS = "10.77.0.1"
PAGE_PORT = 8000
PLAYERS = {"host": "10.77.0.2", "join": "10.77.0.3", "desktop": "10.77.0.4",
           "browser": "10.77.0.5"}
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


def start_in_server_host(work, name, command, ready, env=None):
    """Starts COMMAND in the server's namespace; waits for READY in its output."""
    output = os.path.join(work, name + ".out")
    with open(output, "w") as out:
        process = subprocess.Popen(["ip", "netns", "exec", server_ns] + command, stdout=out,
                                   stderr=subprocess.STDOUT, env=env)
    deadline = time.time() + 30
    while time.time() < deadline and process.poll() is None:
        with open(output) as out:
            if ready in out.read():
                return process
        time.sleep(0.05)
    process.kill()
    with open(output) as out:
        raise SystemExit("the %s did not start:\n%s" % (name, out.read()))


def start_server(work):
    state = os.path.join(work, "server")
    env = dict(os.environ, DIR=state, LISTEN=SERVER_ADDRESS, NAMES=SERVER_ADDRESS,
               PAGE_PORT=str(PAGE_PORT))
    server = start_in_server_host(work, "server", ["bash", SERVER_SCRIPT, "public"],
                                  "Server is ready", env)
    return server, state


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


def page_player(url, frames):
    """In the page's host: Chromium plays the page at URL, pressing a key now
    and then, until it has run FRAMES frames or left the game; prints what
    it saw as one JSON line."""
    sys.path.insert(0, os.path.join(HERE, "..", "web"))
    import browser_test as web  # the page tests' browser and keys

    # The server's certificate is its own CA's, which a player's browser
    # would be told to trust; this one takes it as it comes.
    with web.chromium(extra_arguments=("--ignore-certificate-errors",)) as driver:
        driver.get(url)
        web.install_helpers(driver)
        state = "return [Module._zendorakOnlineFrames(), Module._zendorakOnlinePhase()];"
        # The page's exports throw until its WebAssembly has started.
        web.wait_in_page(driver, "Module._zendorakOnlineFrames() >= 0", 30000)
        presses = ["Space", "ArrowLeft", "Enter", "ArrowUp", "Space", "Enter", "KeyL"]
        turn = 0
        deadline = time.time() + 120
        played, phase = 0, 0
        while time.time() < deadline:
            played, phase = driver.execute_script(state)
            if played >= frames or phase != PLAYING and played > 0:
                break
            if played > 0:
                web.tap(driver, presses[turn % len(presses)], 150)
                turn += 1
            web.pause(driver, 200)
        web.pause(driver, 500)  # the desktop's last check reaches the page
        played, phase = driver.execute_script(state)
        messages = [m for m in web.console_messages(driver) if "zendorak" in m.lower()]
        print(json.dumps({"frames": played, "phase": phase, "messages": messages}), flush=True)


def play_page(work, state, web_root):
    """A desktop peer hosts; the page, served by the server's host, joins."""
    page_server = start_in_server_host(
        work, "page server",
        ["/usr/bin/python3", "-u", os.path.join(HERE, "..", "..", "scripts", "serve-page.py"),
         os.path.join(web_root, "page"), str(PAGE_PORT), "--listen", SERVER_ADDRESS,
         "--cert", os.path.join(state, "server.pem"),
         "--key", os.path.join(state, "server-key.pem")], "Serving")
    try:
        code_file = os.path.join(work, "page.code")
        desktop = {}

        def host():
            desktop["result"] = run_peer(work, "desktop", [
                "--host", "--code-out", code_file, "--server", "tls://%s:4222" % SERVER_ADDRESS,
                "--ca", os.path.join(state, "ca.pem"), "--frames", str(PAGE_FRAMES),
                "--frame-ms", "10", "--script", "11", "--seconds", "150"])

        thread = threading.Thread(target=host)
        thread.start()
        deadline = time.time() + 10
        while time.time() < deadline and not (os.path.exists(code_file) and
                                              open(code_file).read().strip()):
            time.sleep(0.02)
        code = open(code_file).read().strip()
        # No server named: a page from https reaches its own host over wss://.
        url = "https://%s:%d/index.html#join=%s" % (SERVER_ADDRESS, PAGE_PORT, code)
        browser = subprocess.run(
            ["ip", "netns", "exec", tag + "-browser", "/usr/bin/python3",
             os.path.abspath(__file__), "--page-player", url, str(PAGE_FRAMES)],
            capture_output=True, text=True, timeout=200, cwd=work,
            env=dict(os.environ, TMPDIR=work))
        thread.join(200)
        lines = browser.stdout.strip().splitlines()
        page = json.loads(lines[-1]) if lines and lines[-1].startswith("{") else {}
        report, line, logged = desktop.get("result", ({}, "", []))
        print("namespaces: page", page, "\n            desktop", line, flush=True)
        if not page:
            print(browser.stdout, browser.stderr, flush=True)
        check(page.get("frames", 0) >= PAGE_FRAMES and page.get("phase") == PLAYING,
              "the page played %d frames in step through wss://%s:4223" % (PAGE_FRAMES,
                                                                           SERVER_ADDRESS))
        check(report.get("phase") == "playing" and report.get("frames") == str(PAGE_FRAMES) and
              len(logged) == PAGE_FRAMES,
              "the desktop played them in step through tls://%s:4222" % SERVER_ADDRESS)
        check(not page.get("messages"), "the page reported nothing wrong: %s"
              % page.get("messages"))
    finally:
        page_server.terminate()
        page_server.wait(timeout=10)


def main():
    if PAGE_PLAYER:
        page_player(sys.argv[2], int(sys.argv[3]))
        return 0
    why = can_make_namespaces()
    if why:
        print("online netns: skipped:", why)
        return SKIPPED
    work = tempfile.mkdtemp(prefix="zendorak-netns-")
    server = None
    try:
        build_network()
        server, state = start_server(work)
        play(work, os.path.join(state, "ca.pem"))
        if WEB_ROOT:
            play_page(work, state, WEB_ROOT)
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
