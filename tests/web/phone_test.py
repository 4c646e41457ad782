#!/usr/bin/python3
"""Zendorak's page as a phone shows it: headless Chromium emulating a phone's
screen and touch, held upright and sideways.

  phone_test.py WEB_BUILD_DIR

At each screen size, with the online panel closed and then open: every
visible control (button, input, select, link, panel header) lies on the
screen, is at least 44 CSS px both ways, overlaps no other control and is not
covered by anything, and none lies over the picture. Every touch control's
icon is drawn by the page (an SVG with a non-empty path, no text that a font
must supply) and shows: its screenshot differs from the same button with the
icon hidden. Sideways the picture is as tall as the screen; upright it spans
the width at the top and the game's controls fill the bottom of the screen.

Runs with Debian's python3 (/usr/bin/python3), which sees python3-selenium.
"""
import base64
import os
import sys

from selenium.common.exceptions import WebDriverException

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the server, the browser, check)
from browser_test import check, chromium, failures, install_helpers, serving, \
    wait_in_page  # noqa: E402

# Upright and sideways, from a small phone to a tall one.
SCREENS = [(360, 640), (390, 844), (640, 360), (740, 360), (844, 390)]
SMALLEST = 44  # CSS px: the least a fingertip hits reliably

# Every visible control with its box; the panels' headers count as controls.
CONTROLS = r'''
var found = [];
document.querySelectorAll('button, input, select, a[href], summary').forEach(function (e) {
  // A closed panel keeps its contents laid out, but neither drawn nor hit.
  var r = e.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0 || !e.checkVisibility({ visibilityProperty: true })) return;
  var x = Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1);
  var y = Math.min(Math.max(r.top + r.height / 2, 0), innerHeight - 1);
  var hit = document.elementFromPoint(x, y);
  found.push({
    name: e.id || e.dataset.key || e.tagName.toLowerCase() + ' ' + e.textContent.trim(),
    touch: !!e.closest('#touch'), key: e.dataset.key || '',
    left: r.left, top: r.top, right: r.right, bottom: r.bottom,
    reached: !!hit && (hit === e || e.contains(hit)),
    text: e.closest('#touch') ? e.textContent.trim() : '',
    ink: (function () {
      var box = null;
      e.querySelectorAll('svg path, svg circle, svg rect, svg polygon').forEach(function (p) {
        var b = p.getBBox();
        if (b.width > 0 || b.height > 0) box = box || [b.width, b.height];
      });
      return box;
    })(),
  });
});
var c = document.getElementById('screen').getBoundingClientRect();
return { controls: found, width: innerWidth, height: innerHeight,
         canvas: [c.left, c.top, c.right, c.bottom] };
'''

# Hides what a control shows on its face, keeping its box and background.
BLANK_STYLE = r'''
var style = document.createElement('style');
style.textContent = '.zt-blank { color: transparent !important; }' +
  '.zt-blank * { visibility: hidden !important; }';
document.head.appendChild(style);
'''


# What the page shows once the server has given a hosted game its code.
HOSTING = r'''
var link = location.origin + location.pathname + '#join=ABCD2345&server=ws://127.0.0.1:4223';
document.getElementById('share-code').textContent = 'ABCD2345';
document.getElementById('share-link').textContent = link;
document.getElementById('share-link').href = link;
document.getElementById('share').hidden = false;
'''


def overlap(a, b):
    """Whether two boxes share more than a hair's breadth."""
    return (min(a['right'], b['right']) - max(a['left'], b['left']) > 0.5 and
            min(a['bottom'], b['bottom']) - max(a['top'], b['top']) > 0.5)


def screenshot(driver, box):
    shot = driver.execute_cdp_cmd('Page.captureScreenshot', {
        'format': 'png', 'clip': {'x': box['left'], 'y': box['top'],
                                  'width': box['right'] - box['left'],
                                  'height': box['bottom'] - box['top'], 'scale': 1}})
    return base64.b64decode(shot['data'])


def icon_shows(driver, index, box):
    """Whether touch control INDEX looks different with its icon hidden."""
    button = 'document.querySelectorAll("#touch button")[%d]' % index
    face = screenshot(driver, box)
    driver.execute_script(button + '.classList.add("zt-blank");')
    blank = screenshot(driver, box)
    driver.execute_script(button + '.classList.remove("zt-blank");')
    return face != blank


def check_layout(driver, screen, state):
    width, height = screen
    where = '%d x %d, %s' % (width, height, state)
    found = driver.execute_script(CONTROLS)
    controls = found['controls']
    canvas = dict(zip(('left', 'top', 'right', 'bottom'), found['canvas']))

    outside = [c['name'] for c in controls if c['left'] < -0.5 or c['top'] < -0.5 or
               c['right'] > width + 0.5 or c['bottom'] > height + 0.5]
    check(not outside, '%s: every control lies on the screen %s' % (where, outside or ''))
    small = ['%s %.0fx%.0f' % (c['name'], c['right'] - c['left'], c['bottom'] - c['top'])
             for c in controls if c['right'] - c['left'] < SMALLEST - 0.5 or
             c['bottom'] - c['top'] < SMALLEST - 0.5]
    check(not small, '%s: every control is at least %d px both ways %s'
          % (where, SMALLEST, small or ''))
    clashes = ['%s/%s' % (a['name'], b['name']) for i, a in enumerate(controls)
               for b in controls[i + 1:] if overlap(a, b)]
    check(not clashes, '%s: no two controls overlap %s' % (where, clashes or ''))
    covered = [c['name'] for c in controls if not c['reached']]
    check(not covered, '%s: nothing lies over a control %s' % (where, covered or ''))
    on_picture = [c['name'] for c in controls if overlap(c, canvas)]
    check(not on_picture, '%s: no control lies over the picture %s' % (where, on_picture or ''))

    # The picture: as tall as the screen sideways; upright across the top,
    # with the game's controls filling the bottom of the screen for the thumbs.
    play = [c for c in controls if c['key'] in ('ArrowUp', 'ArrowLeft', 'ArrowRight',
                                                 'ArrowDown', 'Enter', 'Space', 'KeyQ')]
    if state != 'closed':
        return
    if width > height:
        check(abs(canvas['bottom'] - canvas['top'] - height) <= 1,
              '%s: the picture is as tall as the screen (%.0f px)'
              % (where, canvas['bottom'] - canvas['top']))
    else:
        check(abs(canvas['right'] - canvas['left'] - width) <= 1 and abs(canvas['top']) <= 1,
              '%s: the picture spans the width at the top' % where)
        lowest = max((c['bottom'] for c in play), default=0)
        highest = min((c['top'] for c in play), default=0)
        check(len(play) == 7 and highest >= height / 2 and lowest >= height - 24,
              '%s: the game\'s controls fill the bottom of the screen (from %.0f to %.0f px)'
              % (where, highest, lowest))


def check_icons(driver, screen):
    where = '%d x %d' % screen
    controls = [c for c in driver.execute_script(CONTROLS)['controls'] if c['touch']]
    check(len(controls) >= 10, '%s: the touch controls show (%d)' % (where, len(controls)))
    texts = ['%s %r' % (c['name'], c['text']) for c in controls if c['text']]
    check(not texts, '%s: no touch control\'s icon is a character a font must supply %s'
          % (where, texts or ''))
    drawn = [c['name'] for c in controls if not c['ink']]
    check(not drawn, '%s: every touch control\'s icon is a drawn path %s' % (where, drawn or ''))
    driver.execute_script(BLANK_STYLE)
    blank = [c['name'] for index, c in enumerate(controls) if not icon_shows(driver, index, c)]
    check(not blank, '%s: every touch control\'s icon shows on its face %s'
          % (where, blank or ''))


def check_phone(root):
    with serving(root) as url, chromium() as driver:
        driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled',
                               {'enabled': True, 'maxTouchPoints': 5})
        for screen in SCREENS:
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': screen[0], 'height': screen[1],
                                    'deviceScaleFactor': 1, 'mobile': True})
            driver.get(url + '/page/index.html')
            install_helpers(driver)
            check(wait_in_page(driver, 'Module.firstFrameMs >= 0', 10000),
                  '%d x %d: the page shows its first frame' % screen)
            check_icons(driver, screen)
            check_layout(driver, screen, 'closed')
            driver.execute_script('document.getElementById("online").open = true;')
            wait_in_page(driver, 'true', 100)  # one display frame for the new layout
            check_layout(driver, screen, 'online panel open')
            # Hosting: the panel shows the game's code and the link to send.
            driver.execute_script(HOSTING)
            wait_in_page(driver, 'true', 100)
            check_layout(driver, screen, 'hosting')
        messages = browser_test.console_messages(driver)
        check(not messages, 'no console messages: %s' % messages)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for program in (browser_test.CHROMIUM, browser_test.CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print('FAIL: %s is missing: install the chromium and chromium-driver packages'
                  % program)
            return 1
    try:
        check_phone(sys.argv[1])
    except WebDriverException as error:
        failures.append('the browser: %s' % error.msg)
        print('FAIL: the browser: %s' % error.msg)
    print('%d failed' % len(failures) if failures else 'all passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
