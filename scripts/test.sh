#!/usr/bin/env bash
# What `make test` runs: the test build and CTest over it, then the headless
# suite under ASan and UBSan (scripts/sanitize.sh), a real-window session under
# ThreadSanitizer (scripts/tsan.sh) and the three fuzzers (scripts/fuzz.sh,
# scripts/fuzz-online.sh, scripts/fuzz-replay.sh). Most of CTest's time goes
# to waiting on the game's own pace, in real windows and in the browser, so
# while it runs the later stages' builds take the idle cores at the lowest
# priority: by the time their runs begin there is little left to build. A
# failure stops the run, as each step of a make recipe would.
#   scripts/test.sh      (JOBS jobs at a time, nproc unless set)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
start=$(date +%s)

# step NAME COMMAND...: runs the command and says how long it took.
step() {
    local name=$1 from
    shift
    from=$(date +%s)
    "$@"
    echo "test: $name in $(($(date +%s) - from)) s"
}

step "the test build" bash -c "cmake --preset test >/dev/null && cmake --build --preset test -j $jobs"

# The later builds, in a process group of their own so that a failed or
# interrupted run can stop them all.
builds_log=build/later-builds.log
set -m
(
    for preset in sanitizers threads fuzzing; do
        cmake --preset "$preset" >/dev/null
        nice -n 19 cmake --build --preset "$preset" -j "$jobs"
    done
    nice -n 19 cmake --build build/fuzz -j "$jobs" --target zendorak_fuzz_online
) >"$builds_log" 2>&1 &
builds=$!
set +m
online_fuzzer=""
trap 'kill -- -"$builds" ${online_fuzzer:+"$online_fuzzer"} 2>/dev/null || true' EXIT

step "CTest over the test build" ctest --preset test -j "$jobs"

from=$(date +%s)
if ! wait "$builds"; then
    tail -n 40 "$builds_log"
    echo "test: the sanitizers', ThreadSanitizer's or the fuzzers' build failed ($builds_log)" >&2
    exit 1
fi
echo "test: the later builds finished $(($(date +%s) - from)) s after CTest"

step "the sanitizers" scripts/sanitize.sh
# The ThreadSanitizer session mostly waits on its window; the online fuzzer
# (one core, and the fuzz build, not the tsan one) runs beside it.
scripts/fuzz-online.sh 20 >build/fuzz-online.out 2>&1 &
online_fuzzer=$!
step "ThreadSanitizer" scripts/tsan.sh
status=0
wait "$online_fuzzer" || status=$?
cat build/fuzz-online.out
((status == 0)) || exit "$status"
step "the game's fuzzer" scripts/fuzz.sh 60
step "the replay fuzzer" scripts/fuzz-replay.sh 20
echo "test: everything passed in $(($(date +%s) - start)) s"
