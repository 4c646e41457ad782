#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan and UBSan included) and fuzzes
# the game's key handling for a bounded time, from the corpus kept in
# tests/fuzz/corpus. New inputs collect in the build directory; at the end the
# ones that reach code or behaviour the kept corpus does not are merged into
# it, so the corpus grows with every run and stays small (commit it). A
# crashing input is left in the build directory as crash-* and fails the run.
#   scripts/fuzz.sh [SECONDS]    (default 60; FUZZ_MERGE=0 leaves the corpus alone)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build_dir=build/fuzz
jobs=${JOBS:-$(nproc)}

start=$(date +%s)
cmake --preset fuzzing >/dev/null
cmake --build --preset fuzzing -j "$jobs"

fuzzer="$build_dir/tests/fuzz/zendorak_fuzz"
corpus="$build_dir/fuzz-corpus"
artifacts="$build_dir/fuzz-artifacts/"
# Each run starts from the kept corpus alone; what it finds is merged below.
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Inputs are capped at 64 bytes: 30 steps spend any input's frame budget.
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=64 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" tests/fuzz/corpus 2>"$build_dir/fuzz.log" || {
    tail -n 60 "$build_dir/fuzz.log"
    echo "fuzz: FAILED; the input that broke it is in $artifacts" >&2
    exit 1
}
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::new_units_added)' \
    "$build_dir/fuzz.log" || true

if [ "${FUZZ_MERGE:-1}" != 0 ]; then
    before=$(find tests/fuzz/corpus -type f | wc -l)
    "$fuzzer" -merge=1 -max_len=64 tests/fuzz/corpus "$corpus" 2>"$build_dir/fuzz-merge.log"
    after=$(find tests/fuzz/corpus -type f | wc -l)
    echo "fuzz: $((after - before)) new inputs kept in tests/fuzz/corpus ($after in all)"
fi
echo "fuzz: no crash, leak, sanitizer report or broken rule in ${seconds} s of fuzzing" \
    "($(($(date +%s) - start)) s with the build)"
