#!/usr/bin/env bash
# Builds the game with ThreadSanitizer and plays a short session in a real
# window under Xvfb (the window tests' `session` scenario: keys, full screen
# and back, a battle, a shot, Esc), so that both of the game's threads and
# every hand-over between them run under the race detector. Any report fails
# the run. tests/window/tsan.supp sets aside reports from named system
# libraries only, each with its reason; none in the game's own code.
#   scripts/tsan.sh      (the `threads` preset, in build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build_dir=build/tsan  # the `threads` preset's
jobs=${JOBS:-$(nproc)}

start=$(date +%s)
# -O1 keeps the frames quick enough to play while leaving stack traces readable.
cmake --preset threads >/dev/null
cmake --build --preset threads -j "$jobs" --target zendorak zendorak_window_probe

reports="$root/$build_dir/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files of their own, one per process, so that the game's
# standard error stays as empty as the session expects it.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 print_suppressions=1 suppressions=$root/tests/window/tsan.supp log_path=$reports/report"

# ThreadSanitizer lays out memory at fixed places, which high address
# randomisation on recent kernels can collide with; without randomisation it
# always fits. A failed check leaves its picture in the build directory.
status=0
(cd "$build_dir" && setarch "$(uname -m)" -R bash "$root/tests/window/game_test.sh" session \
    "$root/$build_dir/zendorak" "$root/$build_dir/tests/window/zendorak_window_probe") ||
    status=$?

found=$(grep -l -E '^(WARNING|ERROR|FATAL): ThreadSanitizer' "$reports"/report.* 2>/dev/null || true)
if [[ -n $found ]]; then
    for report in $found; do
        echo "--- $report:" >&2
        cat "$report" >&2
    done
    echo "tsan: ThreadSanitizer reported the above" >&2
    exit 1
fi
if ((status != 0)); then
    echo "tsan: the session failed (status $status)" >&2
    exit "$status"
fi
# print_suppressions leaves "COUNT KIND:LIBRARY" lines for what was set aside.
suppressed=$(grep -h -E '^[0-9]+ [a-z_]+:' "$reports"/report.* 2>/dev/null |
    awk '{printf "%s%s %s times", sep, $2, $1; sep = ", "}' || true)
echo "tsan: a real-window session clean under ThreadSanitizer in $(($(date +%s) - start)) s" \
    "(set aside in system libraries: ${suppressed:-none})"
