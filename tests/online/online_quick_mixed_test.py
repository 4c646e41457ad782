#!/usr/bin/python3
"""The quick match with desktop and page players mixed, through a real
nats-server that this test starts on free loopback ports: ten players arrive
at seeded random moments, three of them pages in Debian's headless Chromium
(each a browser of its own, over the server's WebSocket port, its address
#quick&server=...), the rest desktop quick players (the test peer over TCP).

  online_quick_mixed_test.py WEB_BUILD_DIR PEER NATS_SERVER CONFIG

They make five games. Every player is in exactly one of them and wrote one
ticket; each game's two players agreed one seed and hold one fortress each,
the one who waited first the first; no two players ever wait at once for a
second or more; and each pair played the same frames: a page's record hash,
read as its frames run, is its partner's after the same frame (a desktop
logs it after every frame), and a desktop pair's frame logs are equal.
"""
import contextlib
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import browser_test as web  # noqa: E402  the page tests' browser, server and keys
import online_support  # noqa: E402
from online_support import (QuickPeer, check, longest_shared_wait,  # noqa: E402
                            queueing_span, start_nats_server)

ROOT, PEER, NATS_SERVER, CONFIG = (os.path.abspath(arg) for arg in sys.argv[1:5])
FRAMES = int(os.environ.get('ZENDORAK_QUICK_FRAMES', '300'))
PLAYERS, PAGES = 10, 3  # a headless Chromium costs a core's share: three at most
QUEUEING, PLAYING = 1, 4  # OnlinePhase
# A page's phase is read on its display frames, so its changes are seen up
# to a frame late, more on a starved machine: who waited first is judged
# within this much when a page is one of the two.
PAGE_LATENESS = 0.25

# Installed before the page's own scripts: on every display frame it notes
# each change of the online phase with the wall clock, and the record's hash
# after each frame count it sees while playing.
RECORDER = r'''
window.zq = { phase: -1, frames: 0, most: 0, phases: [], hashes: {}, seed: 0, player: 0,
              tickets: 0 };
(function look() {
  try {
    var phase = Module._zendorakOnlinePhase(), frames = Module._zendorakOnlineFrames();
    if (phase !== zq.phase) { zq.phases.push([Date.now() / 1000, phase]); zq.phase = phase; }
    zq.frames = frames;
    if (phase === 4 /* Playing */ && frames > 0 && !(frames in zq.hashes)) {
      zq.hashes[frames] = Module._zendorakWatchRecordHash();
      zq.most = Math.max(zq.most, frames);
    }
    zq.seed = Module._zendorakOnlineSeed();
    zq.player = Module._zendorakOnlinePlayer();
    zq.tickets = Module._zendorakOnlineTickets();
  } catch (e) {}  // the page's exports throw until its WebAssembly has started
  requestAnimationFrame(look);
})();
'''


class PagePlayer(threading.Thread):
    """A page that plays anyone, pressing a few keys now and then until its
    game has run its frames; what its recorder saw, after."""

    def __init__(self, name, driver, address):
        super().__init__(name=name, daemon=True)
        self.driver = driver
        self.address = address
        self.seen = None
        self.error = None
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': RECORDER})

    def run(self):
        try:
            self.driver.get(self.address)
            self.play()
            self.seen = self.driver.execute_script('return zq;')
        except Exception as error:  # noqa: BLE001  told in the checks, not lost in a thread
            self.error = error

    def play(self):
        presses = ['Space', 'ArrowLeft', 'Enter', 'ArrowUp', 'Space', 'Enter', 'KeyL']
        turn = 0
        deadline = time.time() + 180
        while time.time() < deadline:
            frames, phase = self.driver.execute_script('return [zq.frames, zq.phase];')
            if frames >= FRAMES or frames > 0 and phase != PLAYING:
                return
            if phase == PLAYING:
                web.tap(self.driver, presses[turn % len(presses)], 150)
                turn += 1
            web.pause(self.driver, 200)

    def player(self):
        """What the checks need: seed, fortress, tickets, whether it played its
        frames, its wait and its record's hash after each frame seen."""
        seen = self.seen or {}
        return {'name': self.name, 'page': True, 'seed': int(seen.get('seed', 0)),
                'player': seen.get('player', 0), 'tickets': seen.get('tickets', 0),
                'played': seen.get('most', 0) >= FRAMES,
                'waited': queueing_span([tuple(change) for change in seen.get('phases', [])],
                                        QUEUEING),
                'hashes': {int(frame): int(digest) for frame, digest in
                           seen.get('hashes', {}).items()},
                'what': 'page %s: %s' % (self.name, {key: seen.get(key) for key in
                                                     ('phase', 'frames', 'most', 'seed',
                                                      'player', 'tickets')})}


def states_of(work, name):
    """Where a desktop player logs its record's hash after every frame."""
    return os.path.join(work, name + '.states')


def desktop_player(peer, work):
    """What the checks need of a desktop quick player, once it has ended."""
    report = peer.finish(150)
    with open(states_of(work, peer.name)) as states:
        hashes = {int(words[0]) + 1: int(words[1], 16) & 0xFFFFFFFF
                  for words in (line.split() for line in states)}
    return {'name': peer.name, 'page': False, 'seed': int(report.get('seed', '0')),
            'player': int(report.get('player', '0')), 'tickets': int(report.get('tickets', '0')),
            'played': report.get('phase') == 'playing' and report.get('frames') == str(FRAMES)
            and report.get('game', '-') != '-',
            'waited': peer.waited(), 'hashes': hashes, 'frames': peer.frames(),
            'what': 'desktop %s: %s' % (peer.name, {key: report.get(key) for key in
                                                    ('phase', 'frames', 'seed', 'player',
                                                     'tickets', 'game')})}


def kind(who):
    return 'page' if who['page'] else 'desktop'


def check_games(players):
    for who in players:
        check(who['played'] and who['tickets'] == 1,
              'played its %d frames and wrote one ticket: %s' % (FRAMES, who['what']))
    games = {}
    for who in players:
        games.setdefault(who['seed'], []).append(who)
    check(len(games) == PLAYERS // 2 and 0 not in games and
          all(len(pair) == 2 for pair in games.values()),
          'five games of two, each player in one: %s' %
          {seed: [who['name'] for who in pair] for seed, pair in games.items()})
    for seed, pair in games.items():
        if len(pair) != 2:
            continue
        first, second = sorted(pair, key=lambda who: who['player'])
        names = '%s and %s' % (first['name'], second['name'])
        print('game %d: a %s hosts a %s' % (seed, kind(first), kind(second)), flush=True)
        check([first['player'], second['player']] == [1, 2],
              'game %d: %s hold one fortress each' % (seed, names))
        late = PAGE_LATENESS if first['page'] or second['page'] else 0.05
        check(None not in (first['waited'][0], second['waited'][0]) and
              first['waited'][0] <= second['waited'][0] + late,
              'game %d: %s, who waited first, hosts (%s, %s)'
              % (seed, first['name'], first['waited'][0], second['waited'][0]))
        both = sorted(set(first['hashes']) & set(second['hashes']))
        same = [frame for frame in both if first['hashes'][frame] == second['hashes'][frame]]
        check(len(both) >= 20 and same == both,
              'game %d: %s had the same record after each of %d frames compared (%d differ)'
              % (seed, names, len(both), len(both) - len(same)))
        if not first['page'] and not second['page']:
            check(first['frames'] == second['frames'] and len(first['frames']) == FRAMES,
                  'game %d: %s played the same frames' % (seed, names))


def arrive(work, port, address, drivers):
    """The ten players, each at a seeded random moment: now alone for a while,
    now right on another's heels. The desktop players and the pages."""
    # With a page's load taking from 0.2 s to 1 s, this seed has a desktop
    # host a page and a page host a desktop, and two desktops arrive at once.
    chance = random.Random(38)
    pages_at = set(chance.sample(range(PLAYERS), PAGES))
    peers, pages = [], []
    for i in range(PLAYERS):
        time.sleep(chance.choice([0.0, 0.02, 0.3, 0.8, 1.5]))
        if i in pages_at:
            page = PagePlayer('page%d' % i, drivers[len(pages)], address)
            page.start()
            pages.append(page)
        else:
            name = 'desk%d' % i
            peers.append(QuickPeer(PEER, FRAMES, work, name, port, i + 1,
                                   ['--state-log', states_of(work, name)]))
    return peers, pages


def check_mixed(work):
    server, port, ws_port = start_nats_server(NATS_SERVER, CONFIG, work)
    try:
        with web.serving(ROOT) as url, contextlib.ExitStack() as browsers:
            # The browsers start before anyone arrives: a page's arrival is its load.
            drivers = [browsers.enter_context(web.chromium()) for _ in range(PAGES)]
            address = '%s/page/index.html#quick&server=ws://127.0.0.1:%d' % (url, ws_port)
            started = time.time()
            peers, pages = arrive(work, port, address, drivers)
            players = [desktop_player(peer, work) for peer in peers]
            for page in pages:
                page.join(200)
                check(not page.is_alive() and page.error is None,
                      'page %s played on to its end (%s)' % (page.name, page.error))
                players.append(page.player())
            print('mixed: all ten played in %.1f s' % (time.time() - started), flush=True)
    finally:
        server.terminate()
        server.wait(timeout=10)
    for who in sorted(players, key=lambda who: who['waited'][0] or 0):
        print(who['name'], who['seed'], who['player'],
              [None if at is None else round(at % 100, 2) for at in who['waited']], flush=True)
    check_games(players)
    waits = [who['waited'] for who in players]
    check(all(None not in wait for wait in waits), 'every player queued and left the queue')
    worst = longest_shared_wait(waits)
    check(worst < 1.0, 'no two wait at once for a second or more (%.3f s)' % worst)


def main():
    online_support.say_passed = True
    return online_support.run_in_work_dir('zendorak-quick-mixed-', check_mixed,
                                          'mixed quick match: all checks passed')


if __name__ == '__main__':
    sys.exit(main())
