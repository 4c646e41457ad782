#!/usr/bin/env bash
# Builds the online game's libFuzzer target (message decoder and NATS parser,
# with ASan and UBSan) and fuzzes it for a bounded time. Its corpus and
# artifacts live in a temporary directory, so the run leaves nothing in the
# checkout; a crashing input is copied to build/fuzz/online-artifacts/.
#   scripts/fuzz-online.sh [SECONDS]    (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build_dir=build/fuzz
jobs=${JOBS:-$(nproc)}

# The two fuzzers' scripts may run at once (make test): one configures and
# builds the shared build directory at a time.
mkdir -p build
flock build/fuzz.lock bash -c "cmake --preset fuzzing >/dev/null &&
    cmake --build $build_dir -j $jobs --target zendorak_fuzz_online"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if ! "$build_dir/tests/fuzz/zendorak_fuzz_online" -max_total_time="$seconds" -max_len=256 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" 2>"$work/fuzz.log"; then
    tail -n 40 "$work/fuzz.log"
    mkdir -p "$build_dir/online-artifacts"
    cp "$work"/artifacts/* "$build_dir/online-artifacts/" 2>/dev/null || true
    echo "fuzz-online: FAILED; the input that broke it is in $build_dir/online-artifacts" >&2
    exit 1
fi
grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/fuzz.log" || true
echo "fuzz-online: no crash, leak or sanitizer report in ${seconds} s of fuzzing"
