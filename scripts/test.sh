#!/usr/bin/env bash
# What `make test` runs: the test build and CTest over it, then the headless
# suite under ASan and UBSan (scripts/sanitize.sh), a real-window session under
# ThreadSanitizer (scripts/tsan.sh) and the three fuzzers
# (scripts/fuzz.sh, and scripts/fuzz-target.sh for the online and replay ones).
#
# The two whole battles in real windows take the longest by far, and spend it
# waiting on the game's own pace: they start as soon as the game and the
# window probe are built, and everything else runs beside them in lanes of its
# own. The rest of the test build and its CTest run in one; the sanitizers',
# ThreadSanitizer's and the fuzzers' builds in another at the lowest priority,
# each preset's tests starting as soon as its build is done. The fuzzers come
# last, when the builds and the suites no longer take the cores from them.
# Each lane's output is shown when it ends; any failure stops the run.
#   scripts/test.sh      (JOBS jobs at a time, nproc unless set)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
# CTest runs more tests than there are cores: many of them mostly wait.
ctest_jobs=$((jobs * 2))
start=$(date +%s)
mkdir -p build
lanes=()
trap 'kill -- ${lanes[@]/#/-} 2>/dev/null || true' EXIT

# cpu_now: sets cpu to the CPU seconds, user and system, that this shell's
# finished children have spent (in a fresh subshell, from zero). `times`
# must run in this shell itself, never in a command substitution's.
cpu_now() {
    local file
    file=$(mktemp)
    times >"$file"
    cpu=$(awk 'NR == 2 {
        split($1, user, /[ms]/); split($2, sys, /[ms]/)
        printf "%.0f", user[1] * 60 + user[2] + sys[1] * 60 + sys[2] }' "$file")
    rm -f "$file"
}

# step NAME COMMAND...: runs the command and says how long it took, on the
# clock and in CPU seconds.
step() {
    local name=$1 from before
    shift
    from=$(date +%s)
    cpu_now
    before=$cpu
    "$@"
    cpu_now
    echo "test: $name in $(($(date +%s) - from)) s, $((cpu - before)) s of CPU"
}

# lane NAME COMMAND...: runs the command in the background, in a process group
# of its own, its output into build/NAME.log; lanes holds its process id.
lane() {
    local name=$1
    shift
    set -m
    (
        trap - EXIT
        step "$name" "$@"
    ) >"build/$name.log" 2>&1 &
    set +m
    lanes+=($!)
}

# finish NAME PID: waits for the lane and shows what it printed.
finish() {
    local status=0
    wait "$2" || status=$?
    cat "build/$1.log"
    if ((status != 0)); then
        echo "test: $1 failed (build/$1.log)" >&2
        exit "$status"
    fi
}

# The later presets' builds, at the lowest priority, and each one's run.
later() {
    step "the sanitizers' build" bash -c "cmake --preset sanitizers >/dev/null &&
        nice -n 19 cmake --build --preset sanitizers -j $jobs"
    # Much of the sanitized suite waits on servers and peers too: it runs
    # beside the ThreadSanitizer session and the fuzzers' build.
    (step "the sanitizers" scripts/sanitize.sh) >build/sanitizers.log 2>&1 &
    local sanitizers=$! status=0
    step "ThreadSanitizer's build" bash -c "cmake --preset threads >/dev/null &&
        nice -n 19 cmake --build --preset threads -j $jobs --target zendorak zendorak_window_probe"
    step "ThreadSanitizer" scripts/tsan.sh
    step "the fuzzers' build" flock build/fuzz.lock bash -c "cmake --preset fuzzing >/dev/null &&
        nice -n 19 cmake --build --preset fuzzing -j $jobs --target zendorak_fuzz zendorak_fuzz_online zendorak_fuzz_replay"
    wait "$sanitizers" || status=$?
    cat build/sanitizers.log
    return "$status"
}

step "the game and the window probe" bash -c "cmake --preset test >/dev/null &&
    cmake --build --preset test -j $jobs --target zendorak zendorak_window_probe"
lane whole-battles ctest --preset test -L whole-battle -j 2
battles=${lanes[-1]}
lane later-presets later
later_presets=${lanes[-1]}

step "the rest of the test build" cmake --build --preset test -j "$jobs"
step "CTest over the test build, but for the whole battles" \
    ctest --preset test -LE whole-battle -j "$ctest_jobs"
finish later-presets "$later_presets"

# The game's fuzzer has a core of its own; the two shorter ones take the other
# in turn. The game's and the replay's start from their kept corpora, which
# replay every path found so far, so a short run only looks a little further
# (`make fuzz` looks longer); the online one starts from nothing.
lane online-fuzzer bash -c "scripts/fuzz-target.sh online 20 && scripts/fuzz-target.sh replay 10"
online_fuzzer=${lanes[-1]}
step "the game's fuzzer" scripts/fuzz.sh 30
finish online-fuzzer "$online_fuzzer"
finish whole-battles "$battles"
cpu_now
echo "test: everything passed in $(($(date +%s) - start)) s, $cpu s of CPU"
