#!/usr/bin/env bash
# The game's command line as a shell sees it: --help prints the usage on
# stdout and ends with 0; a bad option gets exactly one line on stderr,
# nothing on stdout and status 2, and opens no window (no DISPLAY is given).
#   options_test.sh GAME
set -uo pipefail
game=${1:?usage: options_test.sh GAME}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0

expect() {
    local want_status=$1 want_out_lines=$2 want_err_lines=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$game" "$@" >"$out" 2>"$err"
    local status=$?
    local out_lines err_lines
    out_lines=$(wc -l <"$out")
    err_lines=$(wc -l <"$err")
    if [[ $status != "$want_status" || ($want_out_lines != any && $out_lines != "$want_out_lines") ||
        $err_lines != "$want_err_lines" ]]; then
        echo "FAIL: zendorak $*: status $status, $out_lines stdout lines, $err_lines stderr lines" \
            "(wanted $want_status, $want_out_lines, $want_err_lines)"
        cat "$out" "$err"
        failures=$((failures + 1))
    fi
}

expect 0 any 0 --help
for listed in --computer --ca --record --replay-link --replay --watch; do
    grep -q -- "$listed" "$out" || { echo "FAIL: --help does not list $listed"; failures=$((failures + 1)); }
done
for bad in "--bogus" "--computer brutal" "--join" "--host --computer" "--server nats://h:1" "play" \
    "--host --ca ca.pem" "--record" "--replay" "--replay not-a-replay" "--replay ZDR" \
    "--replay-link --replay x" "--computer --replay x" "--watch" "--watch not-a-code" \
    "--watch K7QM-X --host"; do
    # shellcheck disable=SC2086 # each case is several words on purpose
    expect 2 0 1 $bad
done
[[ $failures == 0 ]] && echo "options: all as expected"
exit $((failures > 0))
