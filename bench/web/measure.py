#!/usr/bin/python3
"""The browser page's goals, measured on this machine in headless Chromium.

  measure.py WEB_BUILD_DIR NATIVE_REPLAY

  frame work   the same scripted battle (seed 1, tests/web/scripts/victory.keys)
               through the desktop build and the browser build of the frame
               replay, each pass timed alone; medians and their ratio (goal:
               browser at most 1.3 x desktop, so that a phone three times
               slower still keeps 100 passes a second). The pass is the game's
               work alone: the page fills its canvas once per display frame,
               not per pass. The page is cross-origin isolated so that its
               clock reads to 5 us.
  game speed   passes the page ran over 10 s of wall time in a battle, in the
               foreground (goal: 100 +- 2 a second).
  page weight  what a first visit transfers, the page served as `make web`
               serves it (scripts/serve-page.py): every response the server
               sent, headers included, until the service worker has kept the
               page, beside the transfer sizes the browser's Performance API
               reports for the page's own requests (goal: 100 KB); then what
               a second visit transfers.
  first frame  from navigation to the first title frame on the canvas, over
               10 loads with nothing cached (goal: median 200 ms).
"""
import contextlib
import functools
import http.server
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'web'))
import browser_test as page  # noqa: E402  the test's server, browser and keys

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'web',
                       'scripts')


def median_of(summary):
    words = summary.split()
    return float(words[words.index('median') + 1])


def frame_work(root, replay, driver, url):
    with open(os.path.join(SCRIPTS, 'victory.keys')) as file:
        script = file.read()
    rows = []
    for _ in range(3):
        native = subprocess.run([replay, '--time', '1', script], check=True,
                                capture_output=True, text=True).stderr
        driver.get(url + '/replay/index.html')
        driver.execute_async_script(
            'var done = arguments[arguments.length - 1];'
            '(function wait() { if (window.replay.ready) done(); else setTimeout(wait, 10); })();')
        isolated = driver.execute_script('return crossOriginIsolated;')
        result = driver.execute_script(
            'return runReplay(arguments[0], arguments[1], true);', '1', script)
        browser = next(line for line in result['errors'] if line.startswith('passes'))
        native_line = next(line for line in native.splitlines() if line.startswith('passes'))
        rows.append((median_of(native_line), median_of(browser)))
        print('  desktop: %s\n  browser: %s (cross-origin isolated: %s)'
              % (native_line, browser, isolated))
    native_median = statistics.median(row[0] for row in rows)
    browser_median = statistics.median(row[1] for row in rows)
    print('frame work: median pass %.1f us on the desktop, %.1f us in the browser: %.2f x '
          '(goal: at most 1.3 x)' % (native_median, browser_median, browser_median / native_median))


def game_speed(driver, url):
    rates = []
    for _ in range(3):
        page.load_page(driver, url)
        page.tap(driver, 'Space')
        page.pause(driver, 500)
        first = driver.execute_script('return [performance.now(), Module._zendorakPassCount()];')
        page.pause(driver, 10000)
        last = driver.execute_script('return [performance.now(), Module._zendorakPassCount()];')
        rate = (last[1] - first[1]) / ((last[0] - first[0]) / 1000)
        rates.append(rate)
        print('  %d passes in %.3f s: %.2f a second' % (last[1] - first[1],
                                                         (last[0] - first[0]) / 1000, rate))
    print('game speed: median %.2f passes a second in a battle (goal: 100 +- 2)'
          % statistics.median(rates))


def page_server():
    """The handler `make web` serves the page with (scripts/serve-page.py)."""
    return page.page_server_module().PageHandler


class CountingWriter:
    """The socket's writer, adding up what goes through it."""

    def __init__(self, writer):
        self.writer = writer
        self.count = 0

    def write(self, data):
        self.count += len(data)
        return self.writer.write(data)

    def __getattr__(self, name):
        return getattr(self.writer, name)


@contextlib.contextmanager
def counted_page(root):
    """Serves ROOT/page as `make web` does; yields its address and the list of
    (request line, status, bytes sent) that fills as requests come in."""
    sent = []

    class Counting(page_server()):
        def setup(self):
            super().setup()
            self.wfile = CountingWriter(self.wfile)

        def log_message(self, *args):
            pass

        def finish(self):
            super().finish()
            if getattr(self, 'requestline', ''):
                sent.append((self.requestline, getattr(self, 'status', 0), self.wfile.count))

        def send_response(self, code, message=None):
            self.status = int(code)
            super().send_response(code, message)

    handler = functools.partial(Counting, directory=os.path.join(root, 'page'))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield 'http://127.0.0.1:%d' % server.server_address[1], sent
    finally:
        server.shutdown()
        server.server_close()
        thread.join(5)


def page_weight(root):
    with counted_page(root) as (url, sent), page.chromium() as driver:
        driver.get(url + '/')
        page.install_helpers(driver)
        shown = page.wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000)
        first_frame_ms = driver.execute_script('return Module.firstFrameMs;')
        kept = page.page_is_kept(driver)
        reported = driver.execute_script(
            'return performance.getEntriesByType("navigation")'
            '.concat(performance.getEntriesByType("resource")).map(function (e) {'
            '  return [e.name, e.transferSize, e.encodedBodySize, e.decodedBodySize]; });')
        time.sleep(0.5)
        first = list(sent)
        del sent[:]
        driver.get(url + '/')
        page.install_helpers(driver)
        page.wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000)
        time.sleep(1)
        second = list(sent)
    print('page weight, first visit (title shown: %s, first frame after %.0f ms, kept by the '
          'service worker: %s):' % (shown, first_frame_ms, kept))
    print('  the browser reports for the page\'s own requests:')
    for name, transfer, encoded, decoded in reported:
        print('    %-40s %6d bytes transferred, body %6d (%6d decoded)'
              % (name[len(url):] or '/', transfer, encoded, decoded))
    print('  what the server sent, page and service worker together:')
    for line, status, count in first:
        print('    %-40s %3d %6d bytes' % (line.rsplit(' ', 1)[0], status, count))
    total = sum(row[2] for row in first)
    print('page weight: a first visit transfers %d bytes, %.1f KB, in %d responses '
          '(goal: at most 100 KB); the page\'s own requests %d bytes by the browser\'s count'
          % (total, total / 1024, len(first), sum(row[1] for row in reported)))
    print('page weight: a second visit transfers %d bytes in %d responses (%s)'
          % (sum(row[2] for row in second), len(second),
             ', '.join('%s %d' % (row[0].split()[1], row[1]) for row in second)))


def first_frame(driver, url):
    times = []
    for _ in range(10):
        # A first visit each time: no service worker, nothing in any cache.
        driver.get('about:blank')
        driver.execute_cdp_cmd('Storage.clearDataForOrigin',
                               {'origin': url, 'storageTypes': 'all'})
        driver.execute_cdp_cmd('Network.clearBrowserCache', {})
        page.load_page(driver, url)
        times.append(driver.execute_script('return Module.firstFrameMs;'))
        time.sleep(0.2)
    print('first frame: %s ms; median %.1f ms (goal: at most 200 ms)'
          % (', '.join('%.0f' % t for t in times), statistics.median(times)))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, replay = sys.argv[1], sys.argv[2]
    page_weight(root)
    with page.serving(root, isolated=True) as url, page.chromium() as driver:
        frame_work(root, replay, driver, url)
        game_speed(driver, url)
        first_frame(driver, url)
    return 0


if __name__ == '__main__':
    sys.exit(main())
