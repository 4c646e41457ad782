#!/usr/bin/python3
"""Zendorak's page in a real browser: Debian's Chromium, headless, driven by
Selenium through chromedriver, the page served on 127.0.0.1 by a server of
the test's own.

  browser_test.py page WEB_BUILD_DIR
      the page itself: the title in both languages, a battle, aiming, firing,
      leaving, focus, full screen, the end notice, the page's shape and size,
      no WebAssembly, and not one console message.
  browser_test.py frames WEB_BUILD_DIR NATIVE_REPLAY SCRIPTS_DIR
      the same key scripts with the same seeds through the desktop build and
      the browser build of the frame replay: every frame's hash must agree.
  browser_test.py devices WEB_BUILD_DIR
      touch controls, gamepads and sound in the page, the page offline, and
      the page served compressed as `make web` serves it.
  browser_test.py screenshot WEB_BUILD_DIR PNG
      the page at 1280 x 960 in a battle, with a turned barrel, for the README.

Runs with Debian's python3 (/usr/bin/python3), which sees python3-selenium.
"""
import base64
import contextlib
import functools
import gzip
import http.server
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
WIDTH, HEIGHT = 640, 480

failures = []


def check(condition, what):
    print(('ok: ' if condition else 'FAIL: ') + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript'})
    isolated = False

    def log_message(self, *args):
        pass

    def end_headers(self):
        # Every load fetches the files afresh, as the load-time goal wants.
        self.send_header('Cache-Control', 'no-store')
        if self.isolated:
            # A cross-origin isolated page reads its clock to 5 us, not 100.
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()


class IsolatingHandler(QuietHandler):
    isolated = True


@contextlib.contextmanager
def serving(root, isolated=False):
    """Serves ROOT on 127.0.0.1 at a free port for as long as the block runs."""
    handler = functools.partial(IsolatingHandler if isolated else QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield 'http://127.0.0.1:%d' % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()
        thread.join(5)


@contextlib.contextmanager
def chromium(extra_arguments=(), window=(1000, 800)):
    """A headless Chromium of its own, with a fresh profile and no network."""
    profile = tempfile.mkdtemp(prefix='zendorak-chromium-')
    options = Options()
    options.binary_location = CHROMIUM
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic',
                     '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync',
                     '--disable-dev-shm-usage', '--user-data-dir=' + profile,
                     '--window-size=%d,%d' % window, *extra_arguments):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        driver.set_script_timeout(600)
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


# --- the page ---------------------------------------------------------------

# Helpers that run in the page, reading the canvas; installed after each load.
PAGE_HELPERS = r'''
window.zt = {
  canvas: document.getElementById('screen'),
  // Read through a copy of the test's own, so that the game's canvas is left
  // as the game set it up and the browser has no advice to give about it.
  copy: document.createElement('canvas').getContext('2d', { willReadFrequently: true }),
  rgba: function () {
    this.copy.canvas.width = 640;
    this.copy.canvas.height = 480;
    this.copy.drawImage(this.canvas, 0, 0);
    return this.copy.getImageData(0, 0, 640, 480).data;
  },
  count: function (x0, y0, x1, y1, rgb) {
    var data = this.rgba(), n = 0;
    for (var y = y0; y <= y1; ++y) for (var x = x0; x <= x1; ++x) {
      var i = (y * 640 + x) * 4;
      if (((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]) === rgb) ++n;
    }
    return n;
  },
  // Where exact red lies below the health bars: the barrel.
  barrel: function () {
    var data = this.rgba(), at = [];
    for (var y = 40; y < 450; ++y) for (var x = 0; x < 640; ++x) {
      var i = (y * 640 + x) * 4;
      if (data[i] === 255 && data[i + 1] === 0 && data[i + 2] === 0) at.push(x + ',' + y);
    }
    return at.join(' ');
  },
  // A spark: a yellow plus sign, which no line can draw.
  spark: function () {
    var data = this.rgba();
    function yellow(x, y) {
      var i = (y * 640 + x) * 4;
      return data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 0;
    }
    for (var y = 1; y < 479; ++y) for (var x = 1; x < 639; ++x) {
      if (yellow(x, y) && yellow(x - 1, y) && yellow(x + 1, y) && yellow(x, y - 1) &&
          yellow(x, y + 1)) return true;
    }
    return false;
  },
  // Looks at every display frame from now on for sparks, which may live for
  // no more than ten frames.
  watch: function () {
    var seen = this.seen = { spark: false };
    var self = this;
    (function look() {
      if (self.spark()) seen.spark = true;
      if (!seen.spark) requestAnimationFrame(look);
    })();
  },
  base64: function () {
    var data = this.rgba(), text = '';
    for (var i = 0; i < data.length; i += 8192) {
      text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
    }
    return btoa(text);
  },
  // Calls back once test() is true on a display frame, or with false after ms.
  waitFor: function (test, ms, done) {
    var end = performance.now() + ms;
    function look() {
      var result = false;
      try { result = test(); } catch (e) { result = false; }
      if (result) { done(true); } else if (performance.now() > end) { done(false); }
      else { requestAnimationFrame(look); }
    }
    look();
  },
};
'''


def install_helpers(driver):
    driver.execute_script(PAGE_HELPERS)


def wait_in_page(driver, test_source, ms):
    """Whether the JavaScript expression becomes true within ms."""
    return driver.execute_async_script(
        'var done = arguments[arguments.length - 1];'
        'zt.waitFor(function () { return (%s); }, %d, done);' % (test_source, ms))


def pause(driver, ms):
    driver.execute_async_script(
        'var done = arguments[arguments.length - 1]; setTimeout(done, %d);' % ms)


KEY_PROPERTIES = {
    'Escape': ('Escape', 27), 'KeyQ': ('q', 81), 'KeyL': ('l', 76), 'KeyA': ('a', 65),
    'Space': (' ', 32), 'Enter': ('Enter', 13), 'NumpadEnter': ('Enter', 13),
    'ArrowLeft': ('ArrowLeft', 37), 'ArrowUp': ('ArrowUp', 38), 'ArrowRight': ('ArrowRight', 39),
    'ArrowDown': ('ArrowDown', 40), 'Numpad4': ('4', 100),
}


def key(driver, code, down, key_text=None, repeat=False, alt=False):
    """A real, trusted key event through the browser's input pipeline."""
    text, virtual = KEY_PROPERTIES[code]
    event = {'type': 'keyDown' if down else 'keyUp', 'code': code,
             'key': key_text or text, 'windowsVirtualKeyCode': virtual,
             'autoRepeat': repeat, 'modifiers': 1 if alt else 0}
    driver.execute_cdp_cmd('Input.dispatchKeyEvent', event)


def tap(driver, code, held_ms=60, **kwargs):
    key(driver, code, True, **kwargs)
    pause(driver, held_ms)
    key(driver, code, False, **kwargs)


# The game reads held keys once per pass, and a starved page may run no pass
# for a while: a key that must act is held until its effect shows.
def hold_until(driver, code, test_source, ms, **kwargs):
    """Holds the key until the JavaScript expression is true on a display
    frame, or for ms at most; whether it became true."""
    key(driver, code, True, **kwargs)
    shown = wait_in_page(driver, test_source, ms)
    key(driver, code, False, **kwargs)
    return shown


def hold_until_canvas(driver, code, rgba, seconds, **kwargs):
    """Holds the key until the canvas shows exactly these bytes."""
    key(driver, code, True, **kwargs)
    deadline = time.monotonic() + seconds
    shown = canvas_rgba(driver) == rgba
    while not shown and time.monotonic() < deadline:
        pause(driver, 20)
        shown = canvas_rgba(driver) == rgba
    key(driver, code, False, **kwargs)
    return shown


def pass_count(driver):
    return driver.execute_script('return Module._zendorakPassCount();')


def run_passes(driver, count, ms=5000):
    """Waits until the game has run COUNT more passes."""
    return wait_in_page(driver, 'Module._zendorakPassCount() >= %d'
                        % (pass_count(driver) + count), ms)


def canvas_rgba(driver):
    return base64.b64decode(driver.execute_script('return zt.base64();'))


def native_frame(replay, script, work):
    """The desktop build's last frame of SCRIPT, as canvas bytes (RGBA)."""
    path = os.path.join(work, 'frame.raw')
    subprocess.run([replay, '1', script, path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(path, 'rb') as file:
        argb = file.read()
    rgba = bytearray(len(argb))
    rgba[0::4] = argb[2::4]  # red
    rgba[1::4] = argb[1::4]  # green
    rgba[2::4] = argb[0::4]  # blue
    rgba[3::4] = b'\xff' * (len(argb) // 4)
    return bytes(rgba)


def white_pixels(rgba, y0, y1):
    spots = set()
    for y in range(y0, y1 + 1):
        for x in range(WIDTH):
            i = (y * WIDTH + x) * 4
            if rgba[i:i + 3] == b'\xff\xff\xff':
                spots.add((x, y))
    return spots


def console_messages(driver):
    return [entry['message'] for entry in driver.get_log('browser')]


def load_page(driver, url):
    driver.get(url + '/page/index.html')
    install_helpers(driver)
    return wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000)


def check_page(root, replay):
    work = tempfile.mkdtemp(prefix='zendorak-page-')
    title_hu = native_frame(replay, 'hold 1 none', work)
    # The pass that sees L still draws the old texts.
    title_en = native_frame(replay, 'hold 1 l\nhold 1 none', work)
    battle = native_frame(replay, 'hold 1 space\nhold 1 none', work)
    help_line = white_pixels(battle, 455, 479)
    with serving(root) as url, chromium() as driver:
        check(load_page(driver, url), 'the page shows its first frame')
        check(canvas_rgba(driver) == title_hu,
              'the canvas shows the Hungarian title, pixel for pixel as the desktop build')
        check(driver.execute_script('return document.activeElement.id') == 'screen',
              'the canvas has the focus')

        # The picture's shape: the largest 4:3 box that fits, crisp pixels.
        box = driver.execute_script(
            'var r = zt.canvas.getBoundingClientRect();'
            'return [r.width, r.height, innerWidth, innerHeight,'
            ' getComputedStyle(zt.canvas).imageRendering];')
        expected_width = min(box[2], box[3] * 4 / 3)
        check(abs(box[0] - expected_width) <= 1 and abs(box[1] - expected_width * 3 / 4) <= 1,
              'the canvas is the largest 4:3 box in the %dx%d page (%.0fx%.0f)'
              % (box[2], box[3], box[0], box[1]))
        check(box[4] == 'pixelated', 'the canvas is scaled with crisp pixels')

        # L by its place on the keyboard, whatever letter the layout puts there.
        check(hold_until_canvas(driver, 'KeyL', title_en, 3, key_text='\u0434'),
              'L gives the English title')
        run_passes(driver, 5)
        check(canvas_rgba(driver) == title_en, 'and it stays English once L is let go')
        # A repeat without a press is not a press, however many passes see it.
        key(driver, 'KeyL', True, repeat=True)
        check(run_passes(driver, 10), 'the game runs passes while a repeat is held')
        key(driver, 'KeyL', False)
        run_passes(driver, 2)
        check(canvas_rgba(driver) == title_en, 'a repeated key event alone changes nothing')
        check(hold_until_canvas(driver, 'KeyL', title_hu, 3), 'L again: Hungarian')

        # The game's keys stay with the game; other keys go to the page.
        driver.execute_script(
            'window.prevented = {};'
            'addEventListener("keydown", function (e) { prevented[e.code] = e.defaultPrevented; });')

        check(hold_until(driver, 'Space', 'zt.count(2, 2, 102, 12, 0xff0000) === 1111', 3000),
              'Space starts a battle: the first health bar, full and red')
        run_passes(driver, 2)
        rgba = canvas_rgba(driver)
        blue_bar = sum(1 for y in range(2, 13) for x in range(538, 639)
                       if rgba[(y * WIDTH + x) * 4:(y * WIDTH + x) * 4 + 3] == b'\x00\x00\xff')
        check(blue_bar == 1111, 'the second health bar, full and blue')
        ground = sum(1 for i in range(0, len(rgba), 4) if rgba[i:i + 3] == b'\x00\xfe\x00')
        check(ground > 5000, 'green ground (%d pixels)' % ground)
        check(white_pixels(rgba, 455, 479) == help_line,
              'the Hungarian help line, pixel for pixel as the desktop build')

        mark_barrel = 'zt.mark = zt.barrel(); return zt.mark;'
        barrel_moved = 'zt.barrel() !== "" && zt.barrel() !== zt.mark'
        before = driver.execute_script(mark_barrel)
        key(driver, 'ArrowLeft', True)
        turned = wait_in_page(driver, barrel_moved, 3000)
        driver.execute_script(mark_barrel)
        turned_on = wait_in_page(driver, barrel_moved, 3000)
        key(driver, 'ArrowLeft', False)
        check(before and turned and turned_on, 'a held Left turns the barrel, frame after frame')
        run_passes(driver, 2)
        after = driver.execute_script('return zt.barrel();')
        run_passes(driver, 20)
        check(after == driver.execute_script('return zt.barrel();'),
              'let go, the barrel stays where it is')
        check(driver.execute_script('return prevented.ArrowLeft === true && '
                                    'prevented.Space === true'),
              'the game keys do not act on the page')
        key(driver, 'KeyA', True)
        key(driver, 'KeyA', False)
        check(driver.execute_script('return prevented.KeyA === false'),
              'a key the game does not read is left to the page')

        # The keypad's 4 turns the barrel too.
        driver.execute_script(mark_barrel)
        check(hold_until(driver, 'Numpad4', barrel_moved, 3000),
              "the keypad's 4 turns the barrel as Left does")

        # Losing the focus lets go of a held key; a hidden page waits, and
        # does not race to catch up when it shows again.
        driver.execute_script(
            'window.focusLog = [];'
            'addEventListener("blur", function () { focusLog.push("blur"); });'
            'document.addEventListener("visibilitychange", function () {'
            '  focusLog.push(document.hidden ? "hidden" : "shown"); });')
        driver.execute_script(mark_barrel)
        key(driver, 'ArrowLeft', True)
        check(wait_in_page(driver, barrel_moved, 3000), 'Left held again turns the barrel')
        clock = 'return [performance.now(), Module._zendorakPassCount()];'
        before = driver.execute_script(clock)
        first = driver.current_window_handle
        driver.switch_to.new_window('tab')
        time.sleep(1)
        driver.close()
        driver.switch_to.window(first)
        driver.execute_cdp_cmd('Page.bringToFront', {})
        run_passes(driver, 2)
        after = driver.execute_script(clock)
        settled = driver.execute_script('return zt.barrel();')
        run_passes(driver, 20)
        log = driver.execute_script('return focusLog;')
        check('hidden' in log, 'the page was hidden: %s' % log)
        check(settled == driver.execute_script('return zt.barrel();'),
              'after the page was hidden, the held Left is let go')
        passes, seconds = after[1] - before[1], (after[0] - before[0]) / 1000
        check(passes <= seconds * 100 + 2,
              'and the game never ran ahead of 100 passes a second: %d passes in %.2f s'
              % (passes, seconds))
        key(driver, 'ArrowLeft', False)

        # Alt+Enter: into full screen and out again; the game fires nothing,
        # however many passes run while that Enter is down. A shot would hide
        # the barrel for the 17 frames or more of its flight.
        driver.execute_script(mark_barrel)
        driver.execute_script(
            'zt.barrelLeft = false;'
            '(function look() {'
            '  if (zt.barrel() !== zt.mark) zt.barrelLeft = true;'
            '  if (!zt.barrelLeft && !zt.stopLooking) requestAnimationFrame(look);'
            '})();')
        key(driver, 'Enter', True, alt=True)
        check(wait_in_page(driver, 'document.fullscreenElement === zt.canvas', 3000),
              'Alt+Enter puts the canvas in full screen')
        check(run_passes(driver, 30), 'the game runs passes while Alt+Enter is held')
        key(driver, 'Enter', False, alt=True)
        driver.execute_script('zt.stopLooking = true;')
        check(not driver.execute_script('return zt.barrelLeft;') and
              driver.execute_script('return zt.barrel() === zt.mark;'),
              'and fires no shot: the barrel stayed as it was on every frame')
        key(driver, 'Enter', True, alt=True)
        key(driver, 'Enter', False, alt=True)
        check(wait_in_page(driver, 'document.fullscreenElement === null', 3000),
              'Alt+Enter again leaves full screen')

        # Enter fires; the shot ends in a crater or a hit, both throw sparks.
        check(hold_until(driver, 'KeyQ', 'zt.count(0, 0, 639, 479, 0x00fe00) === 0', 2000),
              'Q leaves the battle')
        run_passes(driver, 2)
        check(canvas_rgba(driver) == title_hu, 'Q returns to the Hungarian title')

        # A new battle's first shot, at 45 degrees and power 10, comes down on
        # its own fortress a third of a second later: a hit, with sparks.
        check(hold_until(driver, 'Space', 'zt.barrel() !== ""', 3000), 'Space: a new battle')
        driver.execute_script('zt.watch();')
        # The shot's grey ring is exact #808080, drawn on the screen; the
        # fortresses' grey comes through the copy as 127.
        check(hold_until(driver, 'Enter', 'zt.count(0, 0, 639, 479, 0x808080) >= 20', 3000),
              'Enter fires: the shot flies')
        check(wait_in_page(driver, 'zt.seen.spark', 5000),
              'the shot comes down in a hit that throws sparks')
        check(wait_in_page(driver, 'zt.count(2, 2, 102, 12, 0xff0000) + '
                           'zt.count(538, 2, 638, 12, 0x0000ff) === 1111 * 2 - 11', 2000),
              'one health bar is a pixel shorter')
        check(hold_until(driver, 'KeyQ', 'zt.count(0, 0, 639, 479, 0x00fe00) === 0', 2000),
              'Q leaves that battle too')
        run_passes(driver, 2)

        key(driver, 'Escape', True)
        check(wait_in_page(driver, '!document.getElementById("ended").hidden', 2000),
              'Esc on the title ends the game and the page says so')
        key(driver, 'Escape', False)
        ended = driver.execute_script('return document.getElementById("ended").innerText')
        check('The game has ended.' in ended and 'Play again' in ended,
              'the end notice offers to play again: %r' % ended)
        driver.find_element('id', 'again').click()
        deadline = time.monotonic() + 10
        while driver.execute_script('return !!window.zt') and time.monotonic() < deadline:
            time.sleep(0.05)
        install_helpers(driver)
        check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000) and
              canvas_rgba(driver) == title_hu, 'Play again starts the game afresh')

        messages = console_messages(driver)
        check(not messages, 'not one console message in all that: %s' % messages)

    # No WebAssembly: one sentence rather than a blank page.
    with serving(root) as url, chromium() as driver:
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                               {'source': 'delete window.WebAssembly;'})
        driver.get(url + '/page/index.html')
        pause(driver, 300)
        text = driver.execute_script(
            'var n = document.getElementById("unsupported");'
            'return n.hidden ? "" : n.innerText;')
        check(text == 'Zendorak needs WebAssembly with its vector instructions, which this '
              'browser cannot run.', 'without WebAssembly the page says so: %r' % text)
        check(driver.execute_script('return document.getElementById("screen").hidden'),
              'and shows no empty canvas')
        check(not console_messages(driver), 'and writes nothing to the console')

    # WebAssembly without the vector instructions: the same sentence.
    with serving(root) as url, chromium() as driver:
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                               {'source': 'WebAssembly.validate = function () { return false; };'})
        driver.get(url + '/page/index.html')
        pause(driver, 300)
        check(driver.execute_script('return !document.getElementById("unsupported").hidden'),
              'nor without its vector instructions')
    shutil.rmtree(work, ignore_errors=True)


# --- the computer opponent on the page ---------------------------------------

def check_computer_page(root):
    """#computer=hard: the control shows it, the computer plays player 2's
    turn with no key pressed; the control's Two players goes back."""
    with serving(root) as url, chromium() as driver:
        driver.get(url + '/page/index.html#computer=hard')
        install_helpers(driver)
        check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000),
              '#computer=hard: the page shows its first frame')
        check(driver.execute_script('return document.getElementById("opponent").value')
              == 'computer=hard', 'the opponent control shows the computer, hard')
        check(hold_until(driver, 'Space', 'zt.barrel() !== ""', 3000), 'Space starts a battle')
        # Player 1's first shot comes down on their own fortress; a second
        # later the turn passes and the computer, after its pause, turns its
        # barrel and fires.
        check(hold_until(driver, 'Enter', 'zt.count(2, 2, 102, 12, 0xff0000) === 1111 - 11', 5000),
              "player 1's shot comes down on their own fortress")
        pause(driver, 1200)
        before = driver.execute_script('return zt.barrel();')
        check(wait_in_page(driver, 'zt.barrel() !== %r' % before, 4000),
              "the computer turns player 2's barrel with no key pressed")
        # Enter held does nothing on the computer's turn; once the turn has
        # come back, it fires player 1's second shot onto their own fortress.
        key(driver, 'Enter', True)
        check(wait_in_page(driver, 'zt.count(2, 2, 102, 12, 0xff0000) <= 1111 - 22', 15000),
              'the computer fires and the turn comes back: player 1 fires again')
        key(driver, 'Enter', False)
        driver.execute_script(
            'var o = document.getElementById("opponent"); o.value = "";'
            'o.dispatchEvent(new Event("change"));')
        deadline = time.monotonic() + 10
        while driver.execute_script('return !!window.zt') and time.monotonic() < deadline:
            time.sleep(0.05)
        install_helpers(driver)
        check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000) and
              driver.execute_script('return document.getElementById("opponent").value') == '',
              'choosing Two players starts the game afresh without the computer')
        check(not console_messages(driver), 'no console messages: %s' % console_messages(driver))


# --- frame for frame --------------------------------------------------------

# Seed, script file: battles to victory, abandoned battles, random mashing.
RUNS = [
    (1, 'victory.keys'),
    (2, 'abandoned.keys'),
    (3, 'mash.keys'),
    (4, 'abandoned.keys'),
    # The computer opponent: its own random stream and its search give the
    # same frames in both builds.
    (3, 'computer.keys'),
]


def check_frames(root, replay, scripts):
    total = 0
    with serving(root) as url, chromium() as driver:
        for seed, name in RUNS:
            with open(os.path.join(scripts, name)) as file:
                script = file.read()
            # The desktop build plays while the browser does: the two are
            # independent until their lines are compared.
            started = time.monotonic()
            native = subprocess.Popen([replay, str(seed), script], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            # A fresh page for every run: the game's record lives as long as the page.
            driver.get(url + '/replay/index.html')
            driver.execute_async_script(
                'var done = arguments[arguments.length - 1];'
                '(function wait() { if (window.replay.ready) done(); else setTimeout(wait, 10); })();')
            result = driver.execute_script('return runReplay(arguments[0], arguments[1]);',
                                           seed, script)
            native_out, native_err = native.communicate()
            native_seconds = time.monotonic() - started
            check(native.returncode == 0, 'the desktop replay of seed %d, %s ended with status %d'
                  % (seed, name, native.returncode))
            desktop = native_out.split()
            frames = sum(1 for line in desktop if len(line) == 16)
            browser = result['lines']
            first = next((i for i, (a, b) in enumerate(zip(desktop, browser)) if a != b), None)
            same = first is None and len(desktop) == len(browser)
            if same:
                verdict = 'alike in both builds'
            else:
                line = first if first is not None else min(len(desktop), len(browser))
                verdict = ('NOT alike: the builds part at line %d of %d (desktop) and %d '
                           '(browser)' % (line + 1, len(desktop), len(browser)))
            check(same and frames > 0,
                  'seed %d, %s: %d frames %s (browser %.1f s, both builds %.1f s)'
                  % (seed, name, frames, verdict, result['ms'] / 1000, native_seconds))
            summary = native_err.strip()
            check(result['errors'] == [summary], 'both builds tell the same story: %s' % summary)
            if name in ('victory.keys', 'computer.keys'):
                check(' victories 0 ' not in summary + ' ', 'the battle was played to victory')
            if name == 'abandoned.keys':
                check(' abandoned 0' not in summary + ' ', 'battles were abandoned')
            total += frames
        check(not console_messages(driver), 'no console messages')
    check(total >= 20000, '%d frames compared in all' % total)


def take_screenshot(root, path):
    with serving(root) as url, chromium() as driver:
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1280, 'height': 960, 'deviceScaleFactor': 1,
                                'mobile': False})
        load_page(driver, url)
        tap(driver, 'Space')
        pause(driver, 300)
        tap(driver, 'ArrowUp', held_ms=250)
        tap(driver, 'ArrowRight', held_ms=150)
        pause(driver, 300)
        with open(path, 'wb') as file:
            file.write(driver.get_screenshot_as_png())
    print('wrote %s' % path)

# --- touch controls, gamepads and sound -----------------------------------

KEY_PROPERTIES['KeyM'] = ('m', 77)

# A pad the test holds in its hand: navigator.getGamepads answers with the
# pads in window.testPads, which the test sets as it pleases.
FAKE_GAMEPADS = r"""
window.testPads = [];
navigator.getGamepads = function () { return window.testPads; };
window.testPad = function (index) {
  var pad = { index: index, id: 'test pad', connected: true, mapping: 'standard',
              axes: [0, 0, 0, 0], buttons: [] };
  for (var n = 0; n < 17; ++n) pad.buttons.push({ pressed: false, value: 0 });
  return pad;
};
"""

YELLOW = 0xffff00


def control_centre(driver, key_name):
    return driver.execute_script(
        'var r = document.querySelector("#touch button[data-key=\'" + arguments[0] + "\']")'
        '.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];',
        key_name)


def touch(driver, kind, points):
    """Fingers through the browser's input pipeline: POINTS are (id, x, y)."""
    driver.execute_cdp_cmd('Input.dispatchTouchEvent', {
        'type': kind,
        'touchPoints': [{'x': x, 'y': y, 'id': finger, 'radiusX': 5, 'radiusY': 5}
                        for finger, x, y in points]})


def power_pixels(driver):
    return driver.execute_script('return zt.count(0, 40, 639, 450, %d);' % YELLOW)


def sounds(driver):
    return driver.execute_script('return Module.soundsPlayed.slice();')


def check_touch(root):
    with serving(root) as url, chromium(window=(640, 360)) as driver:
        driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                               {'enabled': True, 'maxTouchPoints': 5})
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 640, 'height': 360, 'deviceScaleFactor': 1,
                                'mobile': False})
        check(load_page(driver, url), 'with a touch screen the page shows its first frame')
        controls = driver.execute_script(
            'return Array.prototype.map.call(document.querySelectorAll("#touch button"),'
            ' function (b) { var r = b.getBoundingClientRect(); return [b.dataset.key,'
            ' b.getAttribute("aria-label"), r.left, r.top, r.width, r.height,'
            ' getComputedStyle(b).display !== "none"]; });')
        keys = [c[0] for c in controls]
        check(all(k in keys for k in ('ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter',
                                      'KeyQ', 'Space', 'KeyL', 'fullscreen')),
              'touch controls for every key the game reads, and full screen: %s' % keys)
        check(all(c[6] and c[4] >= 44 and c[5] >= 44 for c in controls),
              'every control shows and is at least 44 x 44 CSS px: %s'
              % [(c[0], round(c[4]), round(c[5])) for c in controls])
        check(all(c[2] >= 0 and c[3] >= 0 and c[2] + c[4] <= 640 and c[3] + c[5] <= 360
                  for c in controls), 'all within a 640 x 360 landscape screen')
        canvas = driver.execute_script(
            'var r = zt.canvas.getBoundingClientRect(); return [r.left, r.right];')
        check(all(c[2] + c[4] <= canvas[0] + 1 or c[2] >= canvas[1] - 1 for c in controls),
              'beside the picture, at the thumbs, not over it')
        labels = dict((c[0], c[1]) for c in controls)
        check(labels.get('Enter') == 'Tűz' and labels.get('ArrowLeft') == 'Cső balra',
              'named in the game\'s language, Hungarian first: %s' % labels)
        check(not driver.execute_script('return !!Module.soundStarted;') and not sounds(driver),
              'no sound before the first gesture')

        x, y = control_centre(driver, 'KeyL')
        touch(driver, 'touchStart', [(1, x, y)])
        touch(driver, 'touchEnd', [])
        check(wait_in_page(driver, 'document.querySelector("#touch button[data-key=Enter]")'
                           '.getAttribute("aria-label") === "Fire"', 2000),
              'the language control switches the game and the names to English')
        check(driver.execute_script('return !!Module.soundStarted;'),
              'the first tap starts the page\'s sound')

        x, y = control_centre(driver, 'Space')
        touch(driver, 'touchStart', [(1, x, y)])
        pause(driver, 60)
        touch(driver, 'touchEnd', [])
        check(wait_in_page(driver, 'zt.count(2, 2, 102, 12, 0xff0000) === 1111', 3000),
              'tapping start starts a battle')
        pause(driver, 100)

        # Fire first: 45 degrees at power 10 comes down on the own fortress.
        driver.execute_script('zt.watch();')
        x, y = control_centre(driver, 'Enter')
        touch(driver, 'touchStart', [(1, x, y)])
        pause(driver, 60)
        touch(driver, 'touchEnd', [])
        check(wait_in_page(driver, 'zt.seen.spark', 5000), 'fire fires: the shot lands in sparks')
        check(wait_in_page(driver, 'Module.soundsPlayed.length >= 2', 2000) and
              sounds(driver)[0] == 0 and sounds(driver)[1] in (1, 2),
              'the shot and its landing are heard: %s' % sounds(driver))
        pause(driver, 1300)  # the turn passes to player 2 and back is not needed

        before = driver.execute_script('return zt.barrel();')
        x, y = control_centre(driver, 'ArrowLeft')
        touch(driver, 'touchStart', [(1, x, y)])
        pause(driver, 300)
        during = driver.execute_script('return zt.barrel();')
        pause(driver, 200)
        still = driver.execute_script('return zt.barrel();')
        touch(driver, 'touchEnd', [])
        pause(driver, 100)
        after = driver.execute_script('return zt.barrel();')
        pause(driver, 200)
        check(before and during != before and still != during,
              'a finger held on turn-left turns the barrel, frame after frame')
        check(after == driver.execute_script('return zt.barrel();'),
              'lifted, the barrel stays where it is')

        power = power_pixels(driver)
        x, y = control_centre(driver, 'ArrowUp')
        touch(driver, 'touchStart', [(1, x, y)])
        pause(driver, 300)
        touch(driver, 'touchEnd', [])
        pause(driver, 100)
        raised = power_pixels(driver)
        check(raised > power, 'a finger held on more-power raises the power line (%d to %d '
              'yellow pixels)' % (power, raised))

        # Two fingers at once: turning and less power together.
        left = control_centre(driver, 'ArrowRight')
        down = control_centre(driver, 'ArrowDown')
        before = driver.execute_script('return zt.barrel();')
        touch(driver, 'touchStart', [(1, left[0], left[1])])
        touch(driver, 'touchStart', [(1, left[0], left[1]), (2, down[0], down[1])])
        pause(driver, 300)
        touch(driver, 'touchEnd', [])
        pause(driver, 100)
        check(driver.execute_script('return zt.barrel();') != before and
              power_pixels(driver) < raised, 'two fingers hold turn-right and less-power at once')
        check(driver.execute_script(
            'return document.querySelectorAll("#touch button.held").length === 0;'),
            'and both are let go when both lift')

        # A finger slid off its control lets go, though it still touches.
        x, y = control_centre(driver, 'ArrowLeft')
        touch(driver, 'touchStart', [(1, x, y)])
        pause(driver, 200)
        touch(driver, 'touchMove', [(1, 320, 180)])
        pause(driver, 100)
        slid = driver.execute_script('return zt.barrel();')
        pause(driver, 300)
        check(slid == driver.execute_script('return zt.barrel();'),
              'a finger slid off turn-left onto the picture stops the turning')
        touch(driver, 'touchEnd', [])

        # A drag and a pinch over the page move nothing.
        touch(driver, 'touchStart', [(1, 300, 100), (2, 340, 200)])
        for step in range(1, 6):
            touch(driver, 'touchMove', [(1, 300 - 20 * step, 100 - 10 * step),
                                        (2, 340 + 20 * step, 200 + 20 * step)])
        touch(driver, 'touchEnd', [])
        pause(driver, 200)
        view = driver.execute_script(
            'return [scrollX, scrollY, visualViewport.scale,'
            ' getComputedStyle(document.body).touchAction, String(getSelection())];')
        check(view[0] == 0 and view[1] == 0 and view[2] == 1 and view[3] == 'none' and
              view[4] == '', 'nothing scrolls, zooms or selects: %s' % view)
        messages = console_messages(driver)
        check(not messages, 'no console messages with touch: %s' % messages)

        # Upright, the controls go beneath the picture and still fit.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 360, 'height': 640, 'deviceScaleFactor': 1,
                                'mobile': False})
        pause(driver, 200)
        upright = driver.execute_script(
            'var c = zt.canvas.getBoundingClientRect();'
            'return Array.prototype.map.call(document.querySelectorAll("#touch button"),'
            ' function (b) { var r = b.getBoundingClientRect();'
            ' return [r.width >= 44 && r.height >= 44, r.left >= 0 && r.right <= 360 &&'
            ' r.bottom <= 640, r.top >= c.bottom - 1]; });')
        check(upright and all(all(c) for c in upright),
              'upright at 360 x 640: every control at least 44 px, on the screen, below the '
              'picture')

    with serving(root) as url, chromium() as driver:
        load_page(driver, url)
        check(driver.execute_script('return document.getElementById("touch").hidden;'),
              'without a touch screen no touch control shows')


def check_gamepads_and_sound(root):
    with serving(root) as url, chromium() as driver:
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': FAKE_GAMEPADS})
        check(load_page(driver, url), 'with a pad, the page shows its first frame')
        driver.execute_script('window.testPads = [testPad(0)];')
        pad = 'testPads[0]'

        def button(index, pressed):
            driver.execute_script('%s.buttons[%d] = { pressed: %s, value: %d };'
                                  % (pad, index, 'true' if pressed else 'false', int(pressed)))

        def stick(x):
            driver.execute_script('%s.axes[0] = %f;' % (pad, x))

        button(9, True)  # start
        pause(driver, 100)
        button(9, False)
        check(wait_in_page(driver, 'zt.count(2, 2, 102, 12, 0xff0000) === 1111', 3000),
              "the pad's start button starts a battle")
        pause(driver, 100)

        def turns(ms=250):
            first = driver.execute_script('return zt.barrel();')
            pause(driver, ms)
            return first != driver.execute_script('return zt.barrel();')

        button(14, True)
        check(turns(), 'the D-pad turns the barrel')
        button(14, False)
        pause(driver, 50)
        check(not turns(), 'let go, it stops')
        stick(-0.7)
        check(turns(), 'the stick leaned past half turns it')
        stick(-0.45)
        check(turns(), 'and goes on turning until the stick falls back below 40 %')
        stick(-0.3)
        pause(driver, 50)
        check(not turns(), 'below that it stops')
        stick(-0.45)
        check(not turns(), 'and does not start again short of half')
        stick(0)

        # A second pad plugged in during play holds keys of its own.
        driver.execute_script('testPads.push(testPad(1));')
        driver.execute_script('testPads[1].axes[0] = 1;')
        check(turns(), 'a second pad plugged in during play turns the barrel too')
        driver.execute_script('testPads.pop();')
        pause(driver, 50)
        check(not turns(), 'unplugged while leaning, it lets go')

        button(14, True)
        check(turns(), 'the first pad again')
        driver.execute_script('testPads = [];')
        pause(driver, 50)
        check(not turns(), 'unplugging it mid-press releases what it held')
        driver.execute_script('testPads = [testPad(0)];')

        check(not driver.execute_script('return !!Module.soundStarted;'),
              'pads are no gesture: the sound has not started')
        tap(driver, 'KeyM')
        tap(driver, 'KeyM')
        check(driver.execute_script('return !!Module.soundStarted && Module.soundMuted === false;'),
              'a key starts the sound; M and M again leave it on')
        driver.execute_script('zt.watch();')
        button(0, True)
        pause(driver, 100)
        button(0, False)
        check(wait_in_page(driver, 'zt.seen.spark', 5000), "the pad's bottom button fires")
        check(wait_in_page(driver, 'Module.soundsPlayed.length >= 2', 2000) and
              sounds(driver)[:1] == [0] and sounds(driver)[1] in (1, 2),
              'the shot and its landing are scheduled as they happen: %s' % sounds(driver))
        heard = len(sounds(driver))
        tap(driver, 'KeyM')
        check(driver.execute_script('return Module.soundMuted === true;'), 'M mutes')
        pause(driver, 1500)  # the turn passes, unheard
        button(0, True)
        pause(driver, 100)
        button(0, False)
        pause(driver, 2000)
        check(len(sounds(driver)) == heard, 'muted, a turn and a shot play nothing: %s'
              % sounds(driver))
        check(not console_messages(driver), 'no console messages with pads and sound')


def page_is_kept(driver, cache_prefix='zendorak-'):
    """Whether, within 30 s, a service worker controls the page and one cache
    named with CACHE_PREFIX holds its files."""
    return driver.execute_async_script(r"""
        var prefix = arguments[0], done = arguments[arguments.length - 1];
        var end = performance.now() + 30000;
        function kept() {
          return caches.keys().then(function (names) {
            var ours = names.filter(function (n) { return n.indexOf('zendorak-') === 0; });
            if (ours.length !== 1 || ours[0].indexOf(prefix) !== 0 ||
                !navigator.serviceWorker.controller) return false;
            return caches.open(ours[0]).then(function (cache) { return cache.keys(); })
              .then(function (files) { return files.length >= 7; });
          });
        }
        (function look() {
          kept().catch(function () { return false; }).then(function (ok) {
            if (ok) done(true); else if (performance.now() > end) done(false);
            else setTimeout(look, 50);
          });
        })();""", cache_prefix)


def check_offline(root):
    copy = tempfile.mkdtemp(prefix='zendorak-offline-')
    shutil.copytree(os.path.join(root, 'page'), os.path.join(copy, 'page'))
    with chromium() as driver:
        with serving(copy) as url:
            check(load_page(driver, url), 'online, the page shows its first frame')
            manifest = driver.execute_async_script(
                'var done = arguments[arguments.length - 1];'
                'fetch(document.querySelector("link[rel=manifest]").href)'
                '.then(function (r) { return r.json(); }).then(done, function () { done(null); });')
            check(manifest and manifest.get('display') == 'fullscreen' and
                  manifest.get('orientation') == 'landscape' and
                  sorted(i['sizes'] for i in manifest.get('icons', [])) == ['192x192', '512x512'],
                  'a manifest: full screen, landscape, icons of 192 and 512 pixels')
            icon = driver.execute_async_script(
                'var done = arguments[arguments.length - 1]; var image = new Image();'
                'image.onload = function () { done([image.width, image.height]); };'
                'image.onerror = function () { done(null); }; image.src = "icon-192.png";')
            check(icon == [192, 192], 'its icon loads as a 192 x 192 picture: %s' % icon)
            check(page_is_kept(driver), 'a service worker keeps the page after one visit')

            # An updated page: new files and a worker with a new cache name.
            index = os.path.join(copy, 'page', 'index.html')
            with open(index) as file:
                html = file.read()
            with open(index, 'w') as file:
                file.write(html.replace('<title>', '<meta name="test-update" content="2">\n<title>'))
            worker = os.path.join(copy, 'page', 'service-worker.js')
            with open(worker) as file:
                code = file.read()
            with open(worker, 'w') as file:
                # A name no hash can start: the old cache must never pass for the new.
                file.write(code.replace("cacheName = 'zendorak-", "cacheName = 'zendorak-update-"))
            driver.get(url + '/page/index.html')
            check(page_is_kept(driver, 'zendorak-update-'),
                  'a visit to an updated page brings its new worker, and the old files go')
            driver.get(url + '/page/index.html')
            check(driver.execute_script(
                'return !!document.querySelector("meta[name=test-update]");'),
                'the next visit shows the updated page')

        # The server is gone and the network is off.
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.emulateNetworkConditions',
                               {'offline': True, 'latency': 0, 'downloadThroughput': -1,
                                'uploadThroughput': -1})
        driver.refresh()
        install_helpers(driver)
        check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000) and
              driver.execute_script('return zt.count(0, 0, 639, 479, 0xffffff) > 100;'),
              'offline, a reload shows the title')
        tap(driver, 'Space')
        check(wait_in_page(driver, 'zt.count(2, 2, 102, 12, 0xff0000) === 1111', 3000),
              'and a battle starts')
        messages = console_messages(driver)
        check(not messages, 'no console messages offline: %s' % messages)
    shutil.rmtree(copy, ignore_errors=True)


# --- the page served compressed, as `make web` serves it ---

def page_server_module():
    """scripts/serve-page.py, loaded as a module."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                        'serve-page.py')
    found = importlib.util.spec_from_file_location('serve_page', path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def check_compressed_page(root):
    server_module = page_server_module()
    for header, takes in (('gzip, deflate, br', True), ('GZIP', True), ('br;q=1, gzip;q=0.5', True),
                          ('*', True), ('gzip;q=0', False), ('gzip; q=0.000', False),
                          ('*, gzip;q=0', False), ('gzip;q=0, *', False), ('*;q=0', False),
                          ('deflate, br', False), ('', False), (None, False)):
        check(server_module.takes_gzip(header) == takes,
              'Accept-Encoding %r %s gzip' % (header, 'lets through' if takes else 'refuses'))
    directory = os.path.join(root, 'page')

    class Quiet(server_module.PageHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(
        ('127.0.0.1', 0), functools.partial(Quiet, directory=directory))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    url = 'http://127.0.0.1:%d' % server.server_address[1]
    try:
        def fetch(name, headers):
            request = urllib.request.Request(url + name, headers=headers)
            try:
                with urllib.request.urlopen(request) as response:
                    return response.status, dict(response.headers), response.read()
            except urllib.error.HTTPError as error:
                return error.code, dict(error.headers), b''

        with open(os.path.join(directory, 'zendorak.wasm'), 'rb') as file:
            wasm = file.read()
        status, headers, body = fetch('/zendorak.wasm', {'Accept-Encoding': 'gzip'})
        check(status == 200 and headers.get('Content-Encoding') == 'gzip' and
              headers.get('Content-Type') == 'application/wasm' and
              int(headers.get('Content-Length')) == len(body) < len(wasm) and
              gzip.decompress(body) == wasm,
              'the wasm goes out compressed to a browser that takes gzip')
        status, headers, body = fetch('/zendorak.wasm', {'Accept-Encoding': 'identity'})
        check(status == 200 and 'Content-Encoding' not in headers and body == wasm,
              'and as it is to one that does not')
        status, headers, body = fetch('/', {'Accept-Encoding': 'gzip'})
        with open(os.path.join(directory, 'index.html'), 'rb') as file:
            check(status == 200 and headers.get('Content-Type') == 'text/html' and
                  gzip.decompress(body) == file.read(), 'the page itself goes out compressed')
        for since, status_then in (('Sun, 13 Dec 2099 00:00:00 GMT', 304),
                                   ('Thu, 01 Jan 1970 00:00:00 GMT', 200)):
            status, _, body = fetch('/zendorak.js', {'Accept-Encoding': 'gzip',
                                                     'If-Modified-Since': since})
            check(status == status_then and (status == 200) == bool(body),
                  'a browser holding a copy from %s gets %d' % (since, status_then))
        status, headers, _ = fetch('/icon-192.png', {'Accept-Encoding': 'gzip'})
        check(status == 200 and 'Content-Encoding' not in headers,
              'a file without a compressed copy goes out as it is')
        status, _, _ = fetch('/no-such-file', {'Accept-Encoding': 'gzip'})
        check(status == 404, 'a missing file is missing')

        with chromium() as driver:
            driver.get(url + '/')
            install_helpers(driver)
            check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000),
                  'served compressed, the page shows its first frame')
            sizes = driver.execute_script(
                'var e = performance.getEntriesByName(new URL("zendorak.wasm", location).href)[0];'
                'return e && [e.encodedBodySize, e.decodedBodySize];')
            check(sizes and sizes[0] < sizes[1] == len(wasm),
                  'the browser unpacked a compressed wasm: %s' % sizes)
            check(page_is_kept(driver), 'and a service worker keeps the page')
            messages = console_messages(driver)
            check(not messages, 'no console messages: %s' % messages)
    finally:
        server.shutdown()
        server.server_close()
        thread.join(5)


# --- end of the page served compressed ---


def check_devices(root):
    check_touch(root)
    check_gamepads_and_sound(root)
    check_offline(root)
    check_compressed_page(root)



def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'screenshot':
        take_screenshot(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) < 3 or sys.argv[1] not in ('page', 'frames', 'devices'):
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[2]
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print('FAIL: %s is missing: install the chromium and chromium-driver packages'
                  % program)
            return 1
    try:
        if sys.argv[1] == 'page':
            check_page(root, sys.argv[3])
            check_computer_page(root)
        elif sys.argv[1] == 'devices':
            check_devices(root)
        else:
            check_frames(root, sys.argv[3], sys.argv[4])
    except WebDriverException as error:
        failures.append('the browser: %s' % error.msg)
        print('FAIL: the browser: %s' % error.msg)
    print('%d failed' % len(failures) if failures else 'all passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
