#!/usr/bin/python3
"""The page and a desktop peer play one online game through a real
nats-server: the desktop's headless peer over TCP, the page in Debian's
headless Chromium over the server's WebSocket port. The two compare a hash of
the game's record and battlefield every 100 frames and stop if one differs, so
a game that plays on to its last frame had the same frames on both.

  online_browser_test.py WEB_BUILD_DIR PEER NATS_SERVER CONFIG SERVER_SCRIPT

Twice: the page joins through a #join=CODE&server=... link, and the page
hosts, showing its code and the link that joins it. Then the page's "Play
anyone" button: the page waits in the quick match's queue until a desktop
quick player comes, and the two play. Then the page goes to a
background tab past the desktop's (shortened) time for a silent player: the
desktop shows that the page's player has paused, never that it left, and the
game goes on when the tab is back; closing the tab tells the desktop at once.
Then the page watches, through a #watch=CODE link, a game that two desktop
peers play, from its middle: it catches up and runs to the same last frame
(its record's hash that frame is the host's).
Then the page served over https with no server named: it offers wss:// to its
own host; and hosting through the public server of SERVER_SCRIPT (TLS on both
ports) at a wss:// address with a path, a desktop peer joining over tls://.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import browser_test as web  # noqa: E402  the page tests' browser, server and keys
import online_tls_test as tls  # noqa: E402  the public server on loopback
from online_support import free_port, start_nats_server  # noqa: E402

ROOT, PEER, NATS_SERVER, CONFIG, SERVER_SCRIPT = (os.path.abspath(arg) for arg in sys.argv[1:6])
QUEUEING, PLAYING, OUT_OF_STEP = 1, 4, 11  # OnlinePhase
FRAMES = 1500


def peer(work, name, arguments, frames=FRAMES):
    out = open(os.path.join(work, name + '.out'), 'w+')
    return subprocess.Popen([PEER, '--frames', str(frames), '--frame-ms', '10', '--script', '11',
                             '--seconds', '120'] + arguments,
                            stdout=out, stderr=subprocess.STDOUT, cwd=work), out


def peer_report(process, out):
    process.wait(timeout=150)
    out.seek(0)
    lines = out.read().strip().splitlines()
    return dict(re.findall(r'(\w+)=(\S+)', lines[-1])) if lines else {}


def page_state(driver):
    return driver.execute_script(
        'return [Module._zendorakOnlineFrames(), Module._zendorakOnlinePhase()];')


def play_in_page(driver):
    """Presses a few keys now and then until the game has run its frames."""
    # The page's exports throw until its WebAssembly has started.
    web.wait_in_page(driver, 'Module._zendorakOnlineFrames() >= 0', 30000)
    deadline = time.time() + 120
    presses = ['Space', 'ArrowLeft', 'Enter', 'ArrowUp', 'Space', 'Enter', 'KeyL']
    turn = 0
    while time.time() < deadline:
        frames, phase = page_state(driver)
        if frames >= FRAMES or phase != PLAYING and frames > 0:
            break
        if frames > 0:
            web.tap(driver, presses[turn % len(presses)], 150)
            turn += 1
        web.pause(driver, 200)
    web.pause(driver, 500)  # the host's last check reaches the page
    return page_state(driver)


def page_joins(url, port, ws_port, work):
    host, out = peer(work, 'host', ['--host', '--server', 'nats://127.0.0.1:%d' % port,
                                    '--code-out', os.path.join(work, 'code')])
    code = ''
    for _ in range(200):
        if os.path.exists(os.path.join(work, 'code')):
            code = open(os.path.join(work, 'code')).read().strip()
            if code:
                break
        time.sleep(0.05)
    with web.chromium() as driver:
        driver.get('%s/page/index.html#join=%s&server=ws://127.0.0.1:%d' % (url, code, ws_port))
        web.install_helpers(driver)
        frames, phase = play_in_page(driver)
        report = peer_report(host, out)
        web.check(frames >= FRAMES and phase == PLAYING,
                  'the page joined by its link and played %d frames in step (%d, phase %d)'
                  % (FRAMES, frames, phase))
        web.check(report.get('phase') == 'playing' and report.get('frames') == str(FRAMES),
                  'the desktop host played them in step: %s' % report)
        messages = [m for m in web.console_messages(driver) if 'zendorak' in m.lower()]
        web.check(not messages, 'the page reported nothing wrong: %s' % messages)


def page_hosts(url, port, ws_port, work):
    with web.chromium() as driver:
        driver.get('%s/page/index.html#host&server=ws://127.0.0.1:%d' % (url, ws_port))
        web.install_helpers(driver)
        web.wait_in_page(driver, "!document.getElementById('share').hidden", 10000)
        code = driver.execute_script("return document.getElementById('share-code').textContent;")
        link = driver.execute_script("return document.getElementById('share-link').href;")
        web.check(re.fullmatch(r'[2-9A-Z]{4}-[2-9A-Z]{4}', code or '') is not None and
                  link.endswith('#join=%s&server=ws://127.0.0.1:%d' % (code, ws_port)),
                  'the hosting page shows its code and the link that joins it: %s' % link)
        joiner, out = peer(work, 'join', ['--join', code, '--server',
                                          'nats://127.0.0.1:%d' % port])
        frames, phase = play_in_page(driver)
        report = peer_report(joiner, out)
        web.check(frames >= FRAMES and phase == PLAYING and report.get('phase') == 'playing'
                  and report.get('frames') == str(FRAMES),
                  'a desktop peer joined the page and both played %d frames in step (%d, %d, %s)'
                  % (FRAMES, frames, phase, report))
        watch = driver.execute_script("return document.getElementById('watch-link').href;")
        web.check(re.search(r'#watch=%s(-[2-9A-Z]{9}){3}&server=ws://127\.0\.0\.1:%d$'
                            % (code[:4], ws_port), watch or '') is not None,
                  'the hosting page offers the link that watches its game: %s' % watch)


def page_watches(url, port, ws_port, work):
    server = ['--server', 'nats://127.0.0.1:%d' % port]
    states = os.path.join(work, 'watched.states')
    host, out = peer(work, 'watched-host', ['--host', '--code-out', os.path.join(work, 'w.code'),
                                            '--watch-code-out', os.path.join(work, 'w.watch'),
                                            '--state-log', states] + server)
    def written(name):
        for _ in range(400):
            if os.path.exists(os.path.join(work, name)):
                return open(os.path.join(work, name)).read().strip()
            time.sleep(0.05)
        return ''

    joiner, joiner_out = peer(work, 'watched-join', ['--join', written('w.code')] + server)
    watch_code = written('w.watch')  # once the game has begun
    deadline = time.time() + 60
    while time.time() < deadline and (not os.path.exists(states) or
                                      open(states).read().count('\n') < FRAMES // 2):
        time.sleep(0.05)
    with web.chromium() as driver:
        driver.get('%s/page/index.html#watch=%s&server=ws://127.0.0.1:%d'
                   % (url, watch_code, ws_port))
        web.install_helpers(driver)
        report = peer_report(host, out)
        peer_report(joiner, joiner_out)
        web.wait_in_page(driver, 'Module._zendorakWatchFrames() >= %d' % FRAMES, 30000)
        web.pause(driver, 300)
        frames, digest = driver.execute_script(
            'return [Module._zendorakWatchFrames(), Module._zendorakWatchRecordHash()];')
        with open(states) as log:
            last = log.read().splitlines()[-1].split()
        web.check(report.get('frames') == str(FRAMES) and frames == FRAMES and
                  int(last[0]) == FRAMES - 1 and int(last[1], 16) & 0xFFFFFFFF == digest,
                  'the page watching from the middle ran to the players\' last frame, the same '
                  '(%d frames, %08x, host %s)' % (frames, int(digest), last))


def page_plays_anyone(url, port, ws_port, work):
    """The page's quick match: it queues, and a desktop quick player pairs with it."""
    with web.chromium() as driver:
        driver.get('%s/page/index.html' % url)
        web.install_helpers(driver)
        driver.execute_script(
            "document.getElementById('online').open = true;"
            "document.getElementById('server').value = 'ws://127.0.0.1:%d';"
            "document.getElementById('quick').click();" % ws_port)
        # The button reloads the page with #quick&server=...
        deadline = time.time() + 10
        while time.time() < deadline and not driver.execute_script(
                "return location.hash.startsWith('#quick&server=') && "
                "document.readyState == 'complete' && !!window.Module && "
                "!!Module._zendorakOnlinePhase;"):
            time.sleep(0.1)
        web.install_helpers(driver)
        web.check(web.wait_in_page(driver, 'Module._zendorakOnlinePhase() == %d' % QUEUEING,
                                   10000), 'the page queued')
        web.pause(driver, 1500)  # alone in the queue a while
        web.check(page_state(driver)[1] == QUEUEING, 'the page waits in the queue alone')
        other, out = peer(work, 'quick', ['--quick', '--server', 'nats://127.0.0.1:%d' % port])
        frames, phase = play_in_page(driver)
        report = peer_report(other, out)
        web.check(frames >= FRAMES and phase == PLAYING and report.get('phase') == 'playing'
                  and report.get('frames') == str(FRAMES) and report.get('player') == '2',
                  'a desktop quick player paired with the waiting page and both played %d '
                  'frames in step (%d, %d, %s)' % (FRAMES, frames, phase, report))


def page_over_https(work):
    """The page from https, its server the public one with TLS on both ports."""
    page_port = free_port()
    server = tls.Server(work, 'public', {'PAGE_PORT': str(page_port)}, SERVER_SCRIPT)
    module = web.page_server_module()

    class Quiet(module.PageHandler):
        def log_message(self, *args):
            pass

    https, url = module.page_server(ROOT, '127.0.0.1', page_port,
                                    os.path.join(server.state, 'server.pem'),
                                    os.path.join(server.state, 'server-key.pem'), Quiet)
    thread = threading.Thread(target=https.serve_forever, daemon=True)
    thread.start()
    # The page's browser trusts the server's own CA as a player's would once
    # told to; here, by taking every certificate.
    try:
        with web.chromium(extra_arguments=('--ignore-certificate-errors',)) as driver:
            driver.get(url + 'page/index.html')
            web.install_helpers(driver)
            web.wait_in_page(driver, "document.getElementById('server').value !== ''", 10000)
            offered = driver.execute_script("return document.getElementById('server').value;")
            web.check(offered == 'wss://127.0.0.1:4223',
                      'a page from https offers wss:// to its own host: %s' % offered)
            address = 'wss://127.0.0.1:%d/nats' % server.ws_port
            driver.get(url + 'page/index.html#host&server=' + address)
            driver.refresh()  # a new hash alone does not load the page again
            web.install_helpers(driver)
            web.wait_in_page(driver, "!document.getElementById('share').hidden", 10000)
            code = driver.execute_script(
                "return document.getElementById('share-code').textContent;")
            link = driver.execute_script("return document.getElementById('share-link').href;")
            web.check(link == '%spage/index.html#join=%s&server=%s' % (url, code, address),
                      'the https page hosts through wss:// with a path: %s' % link)
            joiner, out = peer(work, 'tls-join', [
                '--join', code, '--server', 'tls://127.0.0.1:%d' % server.port,
                '--ca', os.path.join(server.state, 'ca.pem')])
            frames, phase = play_in_page(driver)
            report = peer_report(joiner, out)
            web.check(frames >= FRAMES and phase == PLAYING and report.get('phase') == 'playing'
                      and report.get('frames') == str(FRAMES),
                      'a desktop peer over tls:// and the page over wss:// played %d frames in '
                      'step (%d, %d, %s)' % (FRAMES, frames, phase, report))
    finally:
        https.shutdown()
        https.server_close()
        server.stop()


def events_of(path):
    """(wall-clock seconds, line) for each change the desktop peer logged."""
    if not os.path.exists(path):
        return []
    with open(path) as log:
        return [(int(line.split(' ', 1)[0]) / 1000.0, line.strip()) for line in log]


def wait_for_event(path, text, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [at for at, line in events_of(path) if text in line]
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def page_paused(url, port, ws_port, work):
    gone_ms = 5000  # the desktop's time for a silent player, shortened for the test
    events = os.path.join(work, 'paused.events')
    host, out = peer(work, 'paused', ['--host', '--server', 'nats://127.0.0.1:%d' % port,
                                      '--code-out', os.path.join(work, 'paused.code'),
                                      '--events', events, '--other-gone-ms', str(gone_ms)],
                     frames=100000)
    code_file = os.path.join(work, 'paused.code')
    for _ in range(200):
        if os.path.exists(code_file) and open(code_file).read().strip():
            break
        time.sleep(0.05)
    code = open(code_file).read().strip()
    with web.chromium() as driver:
        driver.get('%s/page/index.html#join=%s&server=ws://127.0.0.1:%d' % (url, code, ws_port))
        web.install_helpers(driver)
        web.wait_in_page(driver, 'Module._zendorakOnlineFrames() >= 200', 30000)
        game_tab = driver.current_window_handle
        # Another tab in front: the browser hides the game's page and stops
        # its display frames.
        driver.switch_to.new_window('tab')
        other_tab = driver.current_window_handle
        hidden = time.time()
        paused = wait_for_event(events, 'other-paused=1', 5)
        web.check(paused is not None and paused - hidden < 3,
                  'the desktop hears that the page has paused (%s)' %
                  (None if paused is None else round(paused - hidden, 2)))
        # The time for a silent player, twice over, is what is under test.
        time.sleep(max(0.0, hidden + 2 * gone_ms / 1000.0 - time.time()))
        lines = [line for _, line in events_of(events)]
        web.check(not [line for line in lines if 'phase=other-left' in line],
                  'the desktop never says that a paused player left: %s' % lines[-3:])
        web.check([line for line in lines if 'szunetelteti' in line or 'paused the game' in line],
                  'the desktop shows the paused line: %s' % lines[-3:])
        driver.switch_to.window(game_tab)
        frames_back = page_state(driver)[0]
        web.wait_in_page(driver, 'Module._zendorakOnlineFrames() >= %d' % (frames_back + 300),
                         30000)
        frames, phase = page_state(driver)
        web.check(phase == PLAYING and frames >= frames_back + 300 and
                  wait_for_event(events, 'other-paused=0', 1) is not None,
                  'the game goes on in step once the tab is back (%d frames, phase %d)'
                  % (frames, phase))
        # The page's tab closes: the desktop is told, not left to wait.
        driver.close()
        closed = time.time()
        driver.switch_to.window(other_tab)
        left = wait_for_event(events, 'phase=other-left', 5)
        web.check(left is not None and left - closed < 3,
                  'closing the page tells the desktop within 3 s (%s)' %
                  (None if left is None else round(left - closed, 2)))
        report = peer_report(host, out)
        web.check(report.get('phase') == 'other-left', 'the desktop ends as told: %s' % report)


def main():
    work = tempfile.mkdtemp(prefix='zendorak-online-page-')
    server, port, ws_port = start_nats_server(NATS_SERVER, CONFIG, work)
    try:
        with web.serving(ROOT) as url:
            page_joins(url, port, ws_port, work)
            page_hosts(url, port, ws_port, work)
            page_plays_anyone(url, port, ws_port, work)
            page_watches(url, port, ws_port, work)
            page_paused(url, port, ws_port, work)
        page_over_https(work)
    finally:
        server.terminate()
        server.wait(timeout=10)
    print('%d failed' % len(web.failures) if web.failures else 'all passed')
    return 1 if web.failures else 0


if __name__ == '__main__':
    sys.exit(main())
