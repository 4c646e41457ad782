#!/usr/bin/python3
"""A replay link carried between the desktop build and the page, both ways,
in Debian's Chromium driven by Selenium (see browser_test.py).

  replay_link_test.py WEB_BUILD_DIR NATIVE_REPLAY

The desktop build records a battle against the computer as a link. Played
back by the desktop build and by the browser build of the frame replay, every
frame hashes alike, and alike the frames the desktop recorded. The page opened
at #replay=... plays it to the same result screen, F held, and offers the same
link. Then a battle played in the page with real keys, its link played back by
the desktop build, ends on the page's last battle frame, pixel for pixel.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as page  # noqa: E402  (the page's helpers)

check = page.check

# Player 1 shoots at their own fortress and the computer at it too: the
# quicker end. 20 frames of the title first, which the replay leaves out.
RECORDED_SCRIPT = '''computer 0 hard
record 0
hold 20 none
hold 1 space
gun 40000 1
hold 50 none
'''
TITLE_FRAMES = 20


def desktop(replay, seed, script, work=None):
    """The desktop build's output lines, and its last frame as canvas bytes."""
    arguments = [replay, str(seed), script]
    if work:
        arguments.append(os.path.join(work, 'frame.raw'))
    result = subprocess.run(arguments, check=True, capture_output=True, text=True)
    frame = None
    if work:
        with open(arguments[-1], 'rb') as file:
            argb = file.read()
        rgba = bytearray(len(argb))
        rgba[0::4] = argb[2::4]
        rgba[1::4] = argb[1::4]
        rgba[2::4] = argb[0::4]
        rgba[3::4] = b'\xff' * (len(argb) // 4)
        frame = bytes(rgba)
    return result.stdout.splitlines(), frame


def browser_lines(driver, url, script):
    driver.get(url + '/replay/index.html')
    driver.execute_async_script(
        'var done = arguments[arguments.length - 1];'
        '(function wait() { if (window.replay.ready) done(); else setTimeout(wait, 10); })();')
    result = driver.execute_script('return runReplay(1, arguments[0]);', script)
    return result['lines']


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), None)
    if at is None and len(a) != len(b):
        at = min(len(a), len(b))
    return at


def offered_link(driver):
    return driver.execute_script(
        'var a = document.getElementById("replay-link");'
        'return document.getElementById("replay").hidden ? "" : a.href;')


def fast_key(driver, down):
    driver.execute_cdp_cmd('Input.dispatchKeyEvent', {
        'type': 'keyDown' if down else 'keyUp', 'code': 'KeyF', 'key': 'f',
        'windowsVirtualKeyCode': 70})


def desktop_to_page(url, driver, replay, work):
    lines, _ = desktop(replay, 3, RECORDED_SCRIPT)
    links = [line.split()[1] for line in lines if line.startswith('replay ')]
    if not check(len(links) == 1, 'the desktop recorded one battle (%d)' % len(links)):
        return
    text = links[0]
    at = lines.index('replay ' + text)
    # The link is printed as the battle's last frame ends, before its hash.
    recorded = lines[TITLE_FRAMES:at] + [lines[at + 1]]
    print('the link: %d characters for %d frames' % (len(text), len(recorded)))

    played, result_frame = desktop(replay, 99, 'replay 0 %s\nhold 5 none' % text, work)
    played = played[:len(recorded)]
    check(played == recorded, 'the desktop build plays its recording back frame for frame '
          '(first difference: %s)' % first_difference(played, recorded))
    in_browser = browser_lines(driver, url, 'replay 0 %s' % text)
    check(in_browser == played,
          'the browser build plays the desktop link back frame for frame, %d frames '
          '(first difference: %s)' % (len(played), first_difference(in_browser, played)))

    driver.get(url + '/page/index.html#replay=' + text)
    page.install_helpers(driver)
    check(page.wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000),
          'the page opens the link')
    fast_key(driver, True)
    started = time.monotonic()
    deadline = started + 300
    while not offered_link(driver) and time.monotonic() < deadline:
        page.pause(driver, 200)
    fast_key(driver, False)
    link = offered_link(driver)
    check(link.endswith('#replay=' + text),
          'F held, the page plays the battle to its end in %.0f s and offers the same link'
          % (time.monotonic() - started))
    page.run_passes(driver, 5)
    check(page.canvas_rgba(driver) == result_frame,
          "the page's result screen, pixel for pixel as the desktop build's")


def page_to_desktop(url, driver, replay, work):
    page.load_page(driver, url)
    check(page.hold_until(driver, 'Space', 'zt.count(2, 2, 102, 12, 0xff0000) === 1111', 3000),
          'Space starts a battle in the page')
    page.tap(driver, 'ArrowUp', held_ms=300)
    page.tap(driver, 'ArrowLeft', held_ms=200)
    page.tap(driver, 'Enter', held_ms=100)
    # The shot lands, the turn passes, the view settles: the frame stays.
    deadline = time.monotonic() + 60
    still = False
    shown = page.canvas_rgba(driver)
    while not still and time.monotonic() < deadline:
        page.run_passes(driver, 50)
        now = page.canvas_rgba(driver)
        still, shown = now == shown, now
    check(still, 'the battle in the page comes to rest after the shot')
    check(not offered_link(driver), 'no link while the battle goes on')
    page.hold_until(driver, 'KeyQ', 'document.getElementById("replay").hidden === false', 3000)
    link = offered_link(driver)
    if not check('#replay=' in link, 'Q abandons the battle, and the page offers its link'):
        return
    text = link.split('#replay=', 1)[1]
    # All but the frame of Q: the battle as the page last showed it.
    lines, frame = desktop(replay, 7, 'replay 1 %s' % text, work)
    check(frame == shown, "the desktop build plays the page's link to the page's last "
          'battle frame, pixel for pixel')
    whole, _ = desktop(replay, 7, 'replay 0 %s' % text)
    in_browser = browser_lines(driver, url, 'replay 0 %s' % text)
    check(whole == in_browser and len(whole) > 100,
          "the page's link plays alike in both builds, %d frames (first difference: %s)"
          % (len(whole), first_difference(whole, in_browser)))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, replay = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix='zendorak-replay-link-')
    try:
        with page.serving(root) as url, page.chromium() as driver:
            desktop_to_page(url, driver, replay, work)
            page_to_desktop(url, driver, replay, work)
            messages = page.console_messages(driver)
            check(not messages, 'no console messages: %s' % messages)
    except page.WebDriverException as error:
        page.failures.append('the browser: %s' % error.msg)
        print('FAIL: the browser: %s' % error.msg)
    finally:
        subprocess.run(['rm', '-rf', work], check=False)
    print('%d failed' % len(page.failures) if page.failures else 'all passed')
    return 1 if page.failures else 0


if __name__ == '__main__':
    sys.exit(main())
