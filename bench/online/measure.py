#!/usr/bin/python3
"""Online play's goals, measured against a real nats-server started here on
free loopback ports with the project's configuration:

- frames that waited for the other player's keys, two headless peers paced
  as the game is (10 ms a frame) through the test's bad link set to a 40 ms
  round trip, then to 100 ms with 20 ms of jitter (goals: 1 % and 3 %), and
  the frames the machine ahead held for a moment to keep even;
- the games one server carries at the game's rate (each player a connection
  running the game's own lockstep at 10 ms a frame, sending its sealed Keys
  messages when the game would) with at least 99.9 % delivered and p50
  under 1 ms at 1000 games, the load generator on the same machine (at the
  highest priority it may have: it stands for players on machines of their
  own), each message timed from its send to when the generator read it, and
  to when it reached the player's socket: the ramp, the messages a frame it
  sent and where it saturates;
- what online play adds to a frame: the medians of the online work per frame
  and of a battle frame, from the Google Benchmark program (goal: 2 %), of
  sealing and opening one frame's message, and of reading again a slice of
  the world that a landing changed;
- pairing: the median time from the joining player connected to both
  playing (the key exchange, its proofs and the seed's commitments and
  reveals, through the server), and the exchange's arithmetic alone.

  measure.py BUILD_DIR CONFIG [waiting] [load] [goal] [frame] [pairing] [load-every-frame]

goal: the 1000 games alone, seven times, and the median of their p50s.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

# The online tests' way of starting the server on ports nobody else can take
# (read from the source tree, and not compiled into it).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests',
                                'online'))
from online_support import start_nats_server  # noqa: E402

BUILD, CONFIG = sys.argv[1:3]
PEER = os.path.join(BUILD, 'tests/online/zendorak_online_peer')
LOAD = os.path.join(BUILD, 'bench/online/zendorak_online_load')
BENCH = os.path.join(BUILD, 'bench/zendorak_bench')
NATS = '/usr/sbin/nats-server'


def report(text):
    return dict(re.findall(r'(\w+)=(\S+)', text.strip().splitlines()[-1]))


def waiting_frames(work, port, one_way_ms, jitter_ms, delay, frames=2000):
    code_file = os.path.join(work, 'code')
    if os.path.exists(code_file):
        os.remove(code_file)
    link = ['--frame-ms', '10', '--link-delay', str(one_way_ms), '--link-jitter', str(jitter_ms),
            '--delay', str(delay), '--frames', str(frames), '--script', '3', '--seconds', '120',
            '--server', 'nats://127.0.0.1:%d' % port]
    host = subprocess.Popen([PEER, '--host', '--code-out', code_file, '--link-seed', '1'] + link,
                            stdout=subprocess.PIPE, text=True)
    while not (os.path.exists(code_file) and open(code_file).read().strip()):
        time.sleep(0.02)
    joiner = subprocess.Popen([PEER, '--join', open(code_file).read().strip(), '--link-seed', '2']
                              + link, stdout=subprocess.PIPE, text=True)
    results = [report(process.communicate()[0]) for process in (host, joiner)]
    waited = max(int(r['waited_frames']) for r in results) / frames * 100
    paced = max(int(r['paced']) for r in results) / frames * 100
    sent = max(int(r.get('sent', frames)) for r in results) / frames
    return waited, paced, sent


def pairing_times(work, port, games=15):
    """Milliseconds from the joining player connected to playing, per game."""
    times = []
    for game in range(games):
        code_file = os.path.join(work, 'pair%d.code' % game)
        common = ['--frames', '1', '--seconds', '20', '--server', 'nats://127.0.0.1:%d' % port]
        host = subprocess.Popen([PEER, '--host', '--code-out', code_file] + common,
                                stdout=subprocess.PIPE, text=True)
        while not (os.path.exists(code_file) and open(code_file).read().strip()):
            time.sleep(0.02)
        joiner = subprocess.Popen([PEER, '--join', open(code_file).read().strip()] + common,
                                  stdout=subprocess.PIPE, text=True)
        joined = report(joiner.communicate()[0])
        host.communicate()
        if joined.get('phase') == 'playing':
            times.append(int(joined['pairing_ms']))
    return sorted(times)


def load(port, games, seconds=5, every_frame=False):
    out = subprocess.run([LOAD, '127.0.0.1', str(port), str(games), str(seconds)]
                         + (['every-frame'] if every_frame else []),
                         capture_output=True, text=True, check=True).stdout
    return report(out)


def scheduling_stalls(seconds=5):
    """How late a bare 0.5 ms sleep wakes on this machine: a virtual machine
    that stalls its processes now and then puts a floor under any p99."""
    worst, over_5ms = 0.0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        before = time.monotonic()
        time.sleep(0.0005)
        took = (time.monotonic() - before) * 1000
        worst = max(worst, took)
        over_5ms += took > 5
    return worst, over_5ms


def frame_cost():
    out = subprocess.run([BENCH, '--benchmark_filter=Online', '--benchmark_repetitions=9',
                          '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    in_ns = {'ns': 1, 'us': 1e3, 'ms': 1e6}
    medians = {b['run_name']: b['cpu_time'] * in_ns[b['time_unit']]
               for b in json.loads(out)['benchmarks'] if b.get('aggregate_name') == 'median'}
    frame = medians['BM_OnlineReferenceBattleFrame']
    online = medians['BM_OnlineWorkPerFrameBothSides'] / 2
    return frame, online, medians


def measure_waiting(work, port):
    print('Frames that waited for the other player (2000 frames, paced at 10 ms):')
    for name, one_way, jitter, goal in (('40 ms round trip', 20, 0, 1),
                                        ('100 +- 20 ms round trip', 50, 10, 3)):
        for delay in (6, 8):
            waited, paced, sent = waiting_frames(work, port, one_way, jitter, delay)
            print('  %-24s input delay %d%s: %5.2f %% (goal <= %d %%); held 1 ms to keep '
                  'even: %.1f %%; messages a frame: %.2f'
                  % (name, delay, ' (the game\'s)' if delay == 8 else '', waited, goal, paced,
                     sent), flush=True)


def measure_load(port, every_frame=False):
    worst, over_5ms = scheduling_stalls()
    print('This machine, idle: a 0.5 ms sleep woke up to %.1f ms late, %d times over 5 ms '
          'in 5 s' % (worst, over_5ms))
    print('One server, each game two connections, each a player running the lockstep%s:'
          % (' and sending every frame (the old way)' if every_frame else ''))
    over_goal, saturated = None, None
    for games in (25, 100, 250, 500, 1000, 1500, 2000):
        r = load(port, games, every_frame=every_frame)
        delivered = int(r['delivered']) / max(1, int(r['sent'])) * 100
        print('  %4d games: p50 %s ms, p99 %s ms (to the socket %s and %s), delivered %s of %s '
              '(%.2f %%), %s messages a frame, %s of %s frames waited, generator late by up to '
              '%s ms' % (games, r['p50_ms'], r['p99_ms'], r['socket_p50_ms'], r['socket_p99_ms'],
                         r['delivered'], r['sent'], delivered, r['messages_a_frame'],
                         r['waited_frames'], r['frames'], r['generator_late_ms']), flush=True)
        if games == 1000:
            met = delivered >= 99.9 and float(r['p50_ms']) < 1
            print('  goal at 1000 games (>= 99.9 %% delivered, p50 under 1 ms): %s'
                  % ('met' if met else 'NOT met'))
        if over_goal is None and float(r['p99_ms']) >= 5:
            over_goal = games
        # Saturated: the typical message queues, or messages are lost.
        if saturated is None and (float(r['p50_ms']) >= 5 or
                                  int(r['delivered']) < 0.99 * int(r['sent'])):
            saturated = games
    print('  the load generator ran at priority %s' % r['priority'])
    print('  p99 at or over 5 ms from %s games' % over_goal if over_goal
          else '  p99 under 5 ms up to 2000 games')
    print('  saturated (p50 at or over 5 ms, or under 99 %% delivered) from %s games'
          % saturated if saturated else '  not saturated up to 2000 games')


def measure_goal(port, runs=7):
    """The goal's point alone, several times: one 5 s run is at the mercy of
    whatever else the machine does in it."""
    results = [load(port, 1000) for _ in range(runs)]
    for r in results:
        print('  p50 %s ms (to the socket %s ms), delivered %.2f %%, messages a frame %s (resent '
              '%.0f %%), frames that waited %s of %s, generator at priority %s'
              % (r['p50_ms'], r['socket_p50_ms'],
                 int(r['delivered']) / max(1, int(r['sent'])) * 100, r['messages_a_frame'],
                 int(r.get('resent', 0)) / max(1, int(r['sent'])) * 100, r['waited_frames'],
                 r['frames'], r['priority']), flush=True)
    p50s = sorted(float(r['p50_ms']) for r in results)
    to_socket = sorted(float(r['socket_p50_ms']) for r in results)
    delivered = min(int(r['delivered']) / max(1, int(r['sent'])) * 100 for r in results)
    print('1000 games, %d runs of 5 s: p50 %s ms (median %.3f ms; to the socket %.3f ms), least '
          'delivered %.2f %%: goal (>= 99.9 %% delivered, p50 under 1 ms) %s'
          % (runs, ', '.join('%.3f' % p for p in p50s), p50s[runs // 2], to_socket[runs // 2],
             delivered, 'met' if delivered >= 99.9 and p50s[runs // 2] < 1 else 'NOT met'),
          flush=True)


def measure_frame():
    frame, online, medians = frame_cost()
    print('Work per frame (medians of 9, CPU): battle frame %.1f us, online %.2f us: %.2f %% '
          'of the frame\'s work, %.3f %% of the frame with its 10 ms pause (goal 2 %%)'
          % (frame / 1000, online / 1000, online / frame * 100,
             online / (frame + 10e6) * 100))
    print('One frame\'s message (medians of 9, CPU): sealed in %.0f ns, opened in %.0f ns; '
          'the key exchange, both sides: %.0f us'
          % (medians['BM_OnlineSealKeysMessage'], medians['BM_OnlineOpenKeysMessage'],
             medians['BM_OnlineKeyExchangeBothSides'] / 1000))
    print('A frame whose slice of the world a landing changed reads it again: %.2f us more'
          % (medians['BM_OnlineChangedWorldSlice'] / 1000))


def main():
    work = tempfile.mkdtemp(prefix='zendorak-bench-online-')
    server, port, _ = start_nats_server(NATS, CONFIG, work)
    parts = sys.argv[3:] or ['waiting', 'load', 'frame', 'pairing']
    try:
        if 'waiting' in parts:
            measure_waiting(work, port)
        if 'load' in parts:
            measure_load(port)
        if 'goal' in parts:
            measure_goal(port)
        if 'load-every-frame' in parts:  # the old way, for comparison
            measure_load(port, every_frame=True)
        if 'frame' in parts:
            measure_frame()
        if 'pairing' in parts:
            times = pairing_times(work, port)
            print('Pairing, joining player connected to both playing (%d games): median %d ms, '
                  '%d to %d ms' % (len(times), times[len(times) // 2], times[0], times[-1]))
    finally:
        server.terminate()
        server.wait(timeout=10)


main()
