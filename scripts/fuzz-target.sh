#!/usr/bin/env bash
# Builds one of the libFuzzer targets beside the game's (with ASan and UBSan)
# and fuzzes it for a bounded time:
#   online  the online game's message decoder and NATS parser
#   replay  the replay's decoder, loader and the first frames of playback,
#           from the small corpus kept in tests/fuzz/replay-corpus
# The corpus (a copy of the kept one, if any) and the run's findings live in
# a temporary directory, so the run leaves nothing in the checkout; a
# crashing input is copied to build/fuzz/TARGET-artifacts/.
#   scripts/fuzz-target.sh online|replay [SECONDS]    (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
seconds=${2:-20}
build_dir=build/fuzz
jobs=${JOBS:-$(nproc)}

case $target in
online)
    kept=""
    limits=(-max_len=256 -rss_limit_mb=2048)
    spared="crash, leak or sanitizer report"
    ;;
replay)
    kept=tests/fuzz/replay-corpus
    # The decoder's limits bound what a hostile input may cost (4 MiB of
    # frames, 100 million random draws): one allocation past 64 MiB, or an
    # input taking 10 s, is a finding.
    limits=(-max_len=4096 -rss_limit_mb=1024 -malloc_limit_mb=64)
    spared="crash, leak, sanitizer report or broken round trip"
    ;;
*)
    echo "usage: scripts/fuzz-target.sh online|replay [SECONDS]" >&2
    exit 2
    ;;
esac
name=fuzz-$target
fuzzer="$PWD/$build_dir/tests/fuzz/zendorak_fuzz_$target"

# The fuzzers' scripts may run at once (make test): one configures and builds
# the shared build directory at a time.
mkdir -p build
flock build/fuzz.lock bash -c "cmake --preset fuzzing >/dev/null &&
    cmake --build $build_dir -j $jobs --target zendorak_fuzz_$target"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
if [[ -n $kept ]]; then
    cp "$kept"/* "$work/corpus/"
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# In the temporary directory: whatever the fuzzer writes beside its
# findings stays out of the checkout.
if ! (cd "$work" && "$fuzzer" -max_total_time="$seconds" "${limits[@]}" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    2>"$work/fuzz.log"); then
    tail -n 40 "$work/fuzz.log"
    mkdir -p "$build_dir/$target-artifacts"
    cp "$work"/artifacts/* "$build_dir/$target-artifacts/" 2>/dev/null || true
    echo "$name: FAILED; the input that broke it is in $build_dir/$target-artifacts" >&2
    exit 1
fi
grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/fuzz.log" || true
echo "$name: no $spared in ${seconds} s of fuzzing"
