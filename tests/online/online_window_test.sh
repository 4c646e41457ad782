#!/usr/bin/env bash
# The desktop game's online options played through its window, in an X server
# of the test's own (as tests/window/game_test.sh does):
#
#   unreachable  --join with no server listening: the sentence shows on
#                screen and stays; Esc ends the game with status 1 and
#                exactly one line on standard error, nothing on standard
#                output
#   host         --host through a real nats-server on free loopback ports:
#                one line with the code on standard output, the same code
#                on screen; a headless peer joins with it, the battle's
#                frames follow, and when the peer falls silent the waiting
#                line shows
#   tls          the public server of scripts/server.sh on free loopback
#                ports: nats:// to it says on screen that TLS is required
#                and which address to use, tls:// without its CA names the
#                certificate's fault; each stays until Esc, then status 1
#                and one line on standard error
#   refused      --host through a real nats-server whose one connection a
#                headless peer holds: no code on standard output, the
#                server's own reason on screen and, after Esc, on the one
#                line of standard error, status 1
#   leave-signal --host with a headless peer joined: SIGTERM ends the game
#                (status 143) and the peer hears within 3 s that it left
#   leave-close  the same, the window closed as its close button does: the
#                game ends with status 0 and the peer hears within 3 s
#   quick        --quick alone: the screen says it waits, one player there;
#                Esc leaves the queue (status 0, nothing on either output),
#                and a headless quick player that comes next waits rather
#                than pairing with it; a second --quick then pairs with that
#                one at once and the battle's frames follow
#   record       --host --record FILE --replay-link with a headless peer
#                joined: battles begun with Space and abandoned with Q are
#                written to FILE and printed as links after the code; after
#                SIGTERM the file holds the last link's replay, and
#                --replay FILE shows a battle, then Q gives the title and
#                Esc ends the game cleanly
#
# Usage: online_window_test.sh SCENARIO ZENDORAK WINDOW_PROBE PEER NATS_SERVER CONFIG [SERVER_SCRIPT]
set -u

scenario=${1:?usage: online_window_test.sh SCENARIO ZENDORAK WINDOW_PROBE PEER NATS_SERVER CONFIG}
game=${2:?}
probe=${3:?}
peer=${4:?}
nats_server=${5:?}
config=${6:?}
server_script=${7:-}

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/../window/window_lib.sh"
window_init "online-$scenario"
require_tools Xvfb xdotool xprop

readonly yellow="#ffff00"

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_nats_server [LINE]: the shipped server, with LINE added to its
# configuration, on ports the kernel chooses; once it is ready, its client
# port in `port`.
start_nats_server() {
    sed "s/127.0.0.1:4222/127.0.0.1:-1/; s/127.0.0.1:4223/127.0.0.1:-1/" "$config" \
        >"$scratch/nats.conf"
    echo "${1:-}" >>"$scratch/nats.conf"
    "$nats_server" -c "$scratch/nats.conf" -sd "$scratch/js" >"$scratch/nats.log" 2>&1 &
    started_pids+=("$!")
    # Its log, not a probe: a probe would hold a connection for a moment.
    wait_until 30 grep -q "Server is ready" "$scratch/nats.log" ||
        fail "nats-server was not ready within 30 s: $(cat "$scratch/nats.log")"
    port=$(client_port "$scratch/nats.log")
}

# client_port LOG: the port nats-server's LOG says it takes clients on.
client_port() {
    sed -n 's/.*Listening for client connections on .*:\([0-9]*\)$/\1/p' "$1"
}

# start_online_game ARGUMENTS...: the game with these options, its window
# found and watched by the probe.
start_online_game() {
    "$game" "$@" >"$scratch/game.out" 2>"$scratch/game.err" &
    game_pid=$!
    started_pids+=("$game_pid")
    find_window 20 --name '^Zendorak$' || fail "no window named Zendorak within 20 s"
    window=$found_window
    start_probe
    ask watch "$window"
    focus_game
}

# centred_text_is Y TEXT COLOUR: TEXT centred on the screen's width at row Y.
centred_text_is() {
    text_is $(((640 - 8 * ${#2}) / 2)) "$1" "$2" "$3"
}

unreachable() {
    start_x_server 640x480
    start_online_game --join 7K3Q-MX9P --server "nats://127.0.0.1:$(free_port)"
    wait_for 10 "the unreachable server's sentence" \
        centred_text_is 224 "A szerver nem erheto el." "$yellow"
    # Staying is a matter of time: nothing happens that could be waited for.
    # Every picture over a second, four of the end screen's redraws, holds it.
    local now stay_until
    clock_now
    stay_until=$((now + 1000))
    while clock_now && ((now < stay_until)); do
        capture
        centred_text_is 224 "A szerver nem erheto el." "$yellow" || fail "the sentence did not stay"
        sleep 0.02
    done
    hold Escape
    wait_until 5 not_running || fail "the game was still running 5 s after Esc"
    release Escape
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 1)) || fail "the game ended with status $game_status, not 1"
    [[ ! -s $scratch/game.out ]] || fail "the game wrote to standard output"
    local lines
    mapfile -t lines <"$scratch/game.err"
    [[ ${#lines[@]} == 1 && ${lines[0]} == "Zendorak: cannot reach the server"* ]] ||
        fail "standard error should be one line naming the reason, not: $(cat "$scratch/game.err")"
    note "an unreachable server: the sentence stays until Esc, then status 1 and one line"
}

host() {
    local port
    start_nats_server
    start_x_server 640x480
    start_online_game --host --server "nats://127.0.0.1:$port"
    wait_until 5 test -s "$scratch/game.out" || fail "no code printed"
    local lines
    mapfile -t lines <"$scratch/game.out"
    [[ ${#lines[@]} == 1 && ${lines[0]} =~ ^Zendorak:\ the\ code\ of\ this\ game\ is\ ([2-9A-Z]{4}-[2-9A-Z]{4})$ ]] ||
        fail "standard output should be the one code line, not: $(cat "$scratch/game.out")"
    local code=${BASH_REMATCH[1]}
    wait_for 10 "the code on screen" centred_text_is 216 "A jatek kodja: $code" "$yellow"
    # The peer plays a few hundred frames, then its program ends without a
    # word: the server tells the host that nobody listens there any more.
    "$peer" --join "$code" --server "nats://127.0.0.1:$port" --frames 400 --script 3 \
        >"$scratch/peer.out" 2>&1 &
    started_pids+=("$!")
    # The title after the first frames, or a battle: the code is gone.
    wait_for 20 "the game's frames once the peer joined" \
        eval '! centred_text_is 216 "A jatek kodja: $code" "$yellow"'
    wait_for 20 "the closed line once the peer's program ended" \
        centred_text_is 236 "A masik jatekos jateka bezarult; ugyanazzal a koddal visszaterhet..." \
        "$yellow"
    note "--host prints its code once and shows it; the game runs with a peer, then sees it closed"
}

# ends_with_line LINE: Esc ends the game on its end screen, with status 1,
# nothing on standard output and LINE alone on standard error.
ends_with_line() {
    hold Escape
    wait_until 5 not_running || fail "the game was still running 5 s after Esc"
    release Escape
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 1)) || fail "the game ended with status $game_status, not 1"
    [[ ! -s $scratch/game.out ]] || fail "the game wrote to standard output"
    local lines
    mapfile -t lines <"$scratch/game.err"
    [[ ${#lines[@]} == 1 && ${lines[0]} == "$1" ]] ||
        fail "standard error should be '$1', not: $(cat "$scratch/game.err")"
}

tls() {
    [[ -n $server_script ]] || fail "no server script given"
    local port
    DIR="$scratch/server" LISTEN=127.0.0.1 PORT=-1 WS_PORT=-1 \
        bash "$server_script" public >"$scratch/server.out" 2>&1 &
    started_pids+=("$!")
    wait_until 20 grep -qs "Server is ready" "$scratch/server.out" ||
        fail "the public server did not start: $(cat "$scratch/server.out")"
    port=$(client_port "$scratch/server.out")
    start_x_server 640x480
    start_online_game --join ABCD-EFGH --server "nats://127.0.0.1:$port"
    wait_for 10 "the sentence that TLS is required" \
        centred_text_is 216 "A szerver csak TLS-sel fogad, igy csatlakozz:" "$yellow"
    centred_text_is 232 "tls://127.0.0.1:$port" "#ffffff" || fail "the tls:// address is not under it"
    ends_with_line "Zendorak: the server nats://127.0.0.1:$port requires TLS: use tls://127.0.0.1:$port"
    note "nats:// to a TLS-only server: the sentence and the address to use"

    start_online_game --join ABCD-EFGH --server "tls://127.0.0.1:$port"
    wait_for 10 "the sentence of a certificate not trusted" \
        centred_text_is 216 "A szerver tanusitvanya nem megbizhato:" "$yellow"
    centred_text_is 232 "127.0.0.1: unable to get local issuer certificate" "#ffffff" ||
        fail "the host and the certificate's fault are not under it"
    ends_with_line "Zendorak: the certificate of the server tls://127.0.0.1:$port is not trusted: unable to get local issuer certificate"
    note "tls:// without the server's CA: the host and the certificate's fault"
}

refused() {
    local port
    start_nats_server "max_connections: 1"
    # The peer passes its code on only once the server has taken it: then
    # the one connection is held.
    "$peer" --host --server "nats://127.0.0.1:$port" --code-out "$scratch/peer.code" \
        --seconds 60 >"$scratch/peer.out" 2>&1 &
    started_pids+=("$!")
    wait_until 10 test -s "$scratch/peer.code" || fail "the peer did not get the connection"
    start_x_server 640x480
    start_online_game --host --server "nats://127.0.0.1:$port"
    wait_for 10 "the refusal's sentence" \
        centred_text_is 216 "A szerver visszautasitotta a kapcsolatot." "$yellow"
    centred_text_is 232 "maximum connections exceeded" "#ffffff" || fail "the server's reason is not shown"
    # No code on standard output: the server never took the connection.
    ends_with_line "Zendorak: the server nats://127.0.0.1:$port refused the connection: maximum connections exceeded"
    note "a refusing server: its own reason on screen and on stderr, no code, status 1"
}

# leave HOW EXPECTED_STATUS: the game leaves by a signal or by its window.
leave() {
    local how=$1 expected=$2 port
    start_nats_server
    start_x_server 640x480
    start_online_game --host --server "nats://127.0.0.1:$port"
    wait_until 5 test -s "$scratch/game.out" || fail "no code printed"
    local code
    code=$(sed -n 's/^Zendorak: the code of this game is //p' "$scratch/game.out")
    "$peer" --join "$code" --server "nats://127.0.0.1:$port" --frames 100000 --frame-ms 10 \
        --script 3 --events "$scratch/peer.events" >"$scratch/peer.out" 2>&1 &
    started_pids+=("$!")
    wait_until 20 grep -qs "phase=playing" "$scratch/peer.events" || fail "the peer did not join"
    local signalled
    signalled=$(now_ms)
    if [[ $how == signal ]]; then
        kill -TERM "$game_pid"
    else
        ask close
    fi
    wait_until 5 grep -qs "phase=other-left" "$scratch/peer.events" ||
        fail "the peer was not told that the game left"
    local told
    told=$(awk '/phase=other-left/ { print $1; exit }' "$scratch/peer.events")
    ((told - signalled <= 3000)) || fail "the peer was told $((told - signalled)) ms after the $how"
    wait_until 5 not_running || fail "the game was still running 5 s after the $how"
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == expected)) || fail "the game ended with status $game_status, not $expected"
    note "leaving by the $how tells the other player before the game ends"
}

# quick: the queue seen, left with Esc, then joined.
quick() {
    local port
    start_nats_server
    start_x_server 640x480
    start_online_game --quick --server "nats://127.0.0.1:$port"
    wait_for 10 "the queue on screen" \
        centred_text_is 216 "Varakozas barkire, aki jatszana..." "$yellow"
    wait_for 10 "one player waiting" \
        centred_text_is 232 "Varakozok ezen a szerveren: 1" "#ffffff"
    hold Escape
    wait_until 5 not_running || fail "the game was still running 5 s after Esc"
    release Escape
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 0)) || fail "Esc in the queue ended the game with status $game_status, not 0"
    [[ ! -s $scratch/game.out && ! -s $scratch/game.err ]] ||
        fail "leaving the queue printed: $(cat "$scratch/game.out" "$scratch/game.err")"
    "$peer" --quick --server "nats://127.0.0.1:$port" --frames 300 --script 3 \
        --events "$scratch/peer.events" >"$scratch/peer.out" 2>&1 &
    started_pids+=("$!")
    wait_until 10 grep -qx queued "$scratch/peer.out" || fail "the quick peer did not queue"
    # Its ticket read back after the game's leave: had the game still
    # counted, the ticket would have paired the two instead.
    wait_until 10 grep -qx "still waiting" "$scratch/peer.out" ||
        fail "the quick peer did not wait in the queue"
    ! grep -q "phase=agreeing" "$scratch/peer.events" ||
        fail "the quick peer was paired with the game that had left the queue"
    start_online_game --quick --server "nats://127.0.0.1:$port"
    wait_until 10 grep -qs "phase=playing" "$scratch/peer.events" ||
        fail "the second --quick did not pair with the waiting peer"
    wait_for 20 "the game's frames once paired" \
        eval '! centred_text_is 216 "Varakozas barkire, aki jatszana..." "$yellow"'
    note "--quick shows the queue, Esc leaves it, and the next two are paired"
}

# A battle on screen, in either language: the peer's keys may switch it.
some_battle() {
    text_is 2 460 "NYIL gombokkal" "#ffffff" || text_is 2 460 "ARROW keys" "#ffffff"
}

some_title() {
    text_is 288 5 "ZENDORAK" "#ffffff" || text_is 292 5 "ZENDORS" "#ffffff"
}

record() {
    local port
    start_nats_server
    start_x_server 640x480
    local file="$scratch/online.zdr"
    start_online_game --host --server "nats://127.0.0.1:$port" --record "$file" --replay-link
    wait_until 5 test -s "$scratch/game.out" || fail "no code printed"
    local code
    code=$(sed -n 's/^Zendorak: the code of this game is //p' "$scratch/game.out")
    "$peer" --join "$code" --server "nats://127.0.0.1:$port" --frames 100000 --frame-ms 10 \
        --script 3 --events "$scratch/peer.events" >"$scratch/peer.out" 2>&1 &
    started_pids+=("$!")
    wait_until 20 grep -qs "phase=playing" "$scratch/peer.events" || fail "the peer did not join"
    local tries=0
    until [[ -s $file ]] || ((tries++ >= 60)); do
        press space 150
        sleep 0.3
        press q 150
    done
    [[ -s $file ]] || fail "no battle was written to $file"
    kill -TERM "$game_pid"
    wait_until 5 not_running || fail "the game was still running 5 s after SIGTERM"
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 143)) || fail "the game ended with status $game_status, not 143"
    local -a links
    mapfile -t links < <(grep '^http://127.0.0.1:8000/#replay=' "$scratch/game.out")
    ((${#links[@]} >= 1)) || fail "no link printed: $(cat "$scratch/game.out")"
    [[ ${links[-1]#*#replay=} == "$(basenc --base64url -w 0 <"$file" | tr -d =)" ]] ||
        fail "the last link printed does not hold the replay of the file"
    note "${#links[@]} online battles kept; the last in $(stat -c %s "$file") bytes"

    "$game" --replay "$file" >"$scratch/game.out" 2>"$scratch/game.err" &
    game_pid=$!
    started_pids+=("$game_pid")
    find_window 20 --name '^Zendorak$' || fail "no window for the replay within 20 s"
    window=$found_window
    ask watch "$window"
    focus_game
    wait_for 10 "the online battle replayed" some_battle
    press_until q 20 "the title after Q" some_title
    quit_with_escape 5
    note "--replay of an online battle's file shows the battle; Q, then Esc, end it cleanly"
}

case $scenario in
unreachable) unreachable ;;
quick) quick ;;
host) host ;;
tls) tls ;;
refused) refused ;;
leave-signal) leave signal 143 ;;
leave-close) leave close 0 ;;
record) record ;;
*) fail "unknown scenario '$scenario'" ;;
esac
echo "ok: $scenario"
