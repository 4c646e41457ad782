#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan and UBSan included) and fuzzes
# the game's key handling for a bounded time. The run starts from a copy of the
# corpus kept in tests/fuzz/corpus and collects what it finds in that copy,
# under the build directory, so a test run never changes the checkout. With
# --grow (make fuzz) the inputs that reach code or behaviour the kept corpus
# does not are then merged into it, so the corpus stays small (commit it). A
# crashing input is left in the build directory as crash-* and fails the run.
#   scripts/fuzz.sh [SECONDS]           (default 60; the kept corpus is only read)
#   scripts/fuzz.sh --grow [SECONDS]    (and merge what is new into tests/fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."

grow=0
if [[ ${1:-} == --grow ]]; then
    grow=1
    shift
fi
seconds=${1:-60}
build_dir=build/fuzz
jobs=${JOBS:-$(nproc)}
kept=tests/fuzz/corpus

start=$(date +%s)
# The two fuzzers' scripts may run at once (make test): one configures and
# builds the shared build directory at a time.
mkdir -p build
flock build/fuzz.lock bash -c "cmake --preset fuzzing >/dev/null &&
    cmake --build --preset fuzzing -j $jobs --target zendorak_fuzz"

fuzzer="$build_dir/tests/fuzz/zendorak_fuzz"
corpus="$build_dir/fuzz-corpus"
artifacts="$build_dir/fuzz-artifacts/"
# Each run starts from the kept corpus alone. libFuzzer writes new inputs into
# its first corpus folder and may replace inputs there by smaller ones, so it
# is handed a copy and never the kept folder itself.
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$kept"/* "$corpus"/
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Inputs are capped at 64 bytes: 30 steps spend any input's frame budget.
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=64 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" 2>"$build_dir/fuzz.log" || {
    tail -n 60 "$build_dir/fuzz.log"
    echo "fuzz: FAILED; the input that broke it is in $artifacts" >&2
    exit 1
}
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::new_units_added)' \
    "$build_dir/fuzz.log" || true

if ((grow)); then
    before=$(find "$kept" -type f | wc -l)
    "$fuzzer" -merge=1 -max_len=64 "$kept" "$corpus" 2>"$build_dir/fuzz-merge.log"
    after=$(find "$kept" -type f | wc -l)
    echo "fuzz: $((after - before)) new inputs kept in $kept ($after in all)" \
        "$( ((after > before)) && echo '- commit them')"
fi
echo "fuzz: no crash, leak, sanitizer report or broken rule in ${seconds} s of fuzzing" \
    "($(($(date +%s) - start)) s with the build)"
