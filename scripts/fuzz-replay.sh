#!/usr/bin/env bash
# Builds the replay's libFuzzer target (decoder, loader and the first frames
# of playback, with ASan and UBSan) and fuzzes it for a bounded time from the
# small corpus kept in tests/fuzz/replay-corpus. The corpus is copied into a
# temporary directory and the run's findings stay there, so the run leaves
# nothing in the checkout; a crashing input is copied to
# build/fuzz/replay-artifacts/.
#   scripts/fuzz-replay.sh [SECONDS]    (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build_dir=build/fuzz
jobs=${JOBS:-$(nproc)}

# The fuzzers' scripts may run at once (make test): one configures and builds
# the shared build directory at a time.
mkdir -p build
flock build/fuzz.lock bash -c "cmake --preset fuzzing >/dev/null &&
    cmake --build $build_dir -j $jobs --target zendorak_fuzz_replay"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp tests/fuzz/replay-corpus/* "$work/corpus/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The decoder's limits bound what a hostile input may cost (4 MiB of frames,
# 100 million random draws): one allocation past 64 MiB, or an input taking
# 10 s, is a finding.
if ! (cd "$work" && "$OLDPWD/$build_dir/tests/fuzz/zendorak_fuzz_replay" \
    -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    2>"$work/fuzz.log"); then
    tail -n 40 "$work/fuzz.log"
    mkdir -p "$build_dir/replay-artifacts"
    cp "$work"/artifacts/* "$build_dir/replay-artifacts/" 2>/dev/null || true
    echo "fuzz-replay: FAILED; the input that broke it is in $build_dir/replay-artifacts" >&2
    exit 1
fi
grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/fuzz.log" || true
echo "fuzz-replay: no crash, leak, sanitizer report or broken round trip in ${seconds} s of fuzzing"
