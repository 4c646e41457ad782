#!/usr/bin/python3
"""The CPU seconds each CTest test spends, for finding what makes `make test`
long: on two cores the run is bound by its CPU seconds, not by its waits.

Runs the tests of a build directory as CTest would (command, environment,
working directory; tests that share a RESOURCE_LOCK one at a time), JOBS at
a time, and prints each test's CPU seconds (user and system, of the test and
every process it waited for) and its seconds on the clock, most CPU first.
A browser's own processes, which their driver does not wait for, are not
counted.

  scripts/test-cpu.py BUILD_DIR [JOBS] [CTEST_ARGS...]
  e.g. scripts/test-cpu.py build/asan 3 -E '^web_'
"""
import json
import os
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor


def listed_tests(build, ctest_args):
    listing = subprocess.check_output(
        ['ctest', '--test-dir', build, '--show-only=json-v1'] + ctest_args)
    tests = []
    for test in json.loads(listing)['tests']:
        properties = {p['name']: p['value'] for p in test.get('properties', [])}
        env = dict(os.environ)
        for setting in properties.get('ENVIRONMENT', []):
            name, _, value = setting.partition('=')
            env[name] = value
        tests.append({
            'name': test['name'],
            'command': test['command'],
            'directory': properties.get('WORKING_DIRECTORY', build),
            'env': env,
            'locks': sorted(properties.get('RESOURCE_LOCK', [])),
        })
    return tests


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    tests = listed_tests(build, sys.argv[3:])
    locks = {}
    for test in tests:
        for name in test['locks']:
            locks.setdefault(name, threading.Lock())

    def run(test):
        held = [locks[name] for name in test['locks']]
        for lock in held:
            lock.acquire()
        try:
            start = time.monotonic()
            process = subprocess.Popen(test['command'], cwd=test['directory'], env=test['env'],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # wait4 gives the usage of the test and of all it waited for.
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            return (test['name'], usage.ru_utime + usage.ru_stime, time.monotonic() - start,
                    process.returncode)
        finally:
            for lock in held:
                lock.release()

    with ThreadPoolExecutor(jobs) as pool:
        results = sorted(pool.map(run, tests), key=lambda result: -result[1])
    print('%.0f s of CPU over %d tests' % (sum(r[1] for r in results), len(results)))
    print('    CPU   clock  test')
    for name, cpu, clock, code in results:
        print('%7.1f %7.1f  %s%s' % (cpu, clock, name, '' if code == 0 else '  (failed)'))


if __name__ == '__main__':
    main()
