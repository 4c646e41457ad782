#!/usr/bin/python3
"""The browser page's goals, measured on this machine in headless Chromium.

  measure.py WEB_BUILD_DIR NATIVE_REPLAY

  frame work   the same scripted battle (seed 1, tests/web/scripts/victory.keys)
               through the desktop build and the browser build of the frame
               replay, each pass timed alone; medians and their ratio (goal:
               browser at most 2 x desktop). The page is cross-origin isolated
               so that its clock reads to 5 us.
  game speed   passes the page ran over 10 s of wall time in a battle, in the
               foreground (goal: 100 +- 2 a second).
  page weight  index.html, zendorak.js and zendorak.wasm (goal: 100 KB).
  first frame  from navigation to the first title frame on the canvas, over
               10 loads with nothing cached (goal: median 200 ms).
"""
import os
import statistics
import subprocess
import sys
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
          '(goal: at most 2 x)' % (native_median, browser_median, browser_median / native_median))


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


def page_weight(root):
    names = ('index.html', 'zendorak.js', 'zendorak.wasm')
    sizes = [os.path.getsize(os.path.join(root, 'page', name)) for name in names]
    print('page weight: %s = %d bytes, %.1f KB (goal: at most 100 KB)'
          % (' + '.join('%s %d' % pair for pair in zip(names, sizes)), sum(sizes),
             sum(sizes) / 1024))


def first_frame(driver, url):
    times = []
    for _ in range(10):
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
