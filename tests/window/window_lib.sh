# shellcheck shell=bash
# Shared by every script that drives the real game window: an X server of
# their own, the game in it, key presses through XTEST, the window's pixels
# read from the X server by the window probe, and waiting for a state to
# show. Sourced, not run. The caller sets `probe` (the zendorak_window_probe
# program) and calls window_init first.

probe=${probe:-}    # the zendorak_window_probe program, set by the caller
started_pids=()     # everything started here, stopped on exit, newest first
undo_steps=()       # commands that undo a change outside the scratch directory
scratch=""          # scratch directory, removed on exit
test_name="window"  # names the picture kept when a check fails
window=""           # the game window
found_window=""     # what find_window found
game_pid=""
game_status=""
answer=""           # the probe's latest answer
shot_size=""        # width and height of the latest picture
probe_in=""         # the probe's standard input and output, as descriptors
probe_out=""
probe_pid=""

window_init() {
    test_name=$1
    scratch=$(mktemp -d)
    rm -f "$PWD/$test_name-failure.png" "$PWD/$test_name-failure.ppm"
    trap window_cleanup EXIT
    trap 'exit 130' INT TERM HUP  # through the EXIT trap
    # A probe that died shows as a failed write, not as the end of this
    # script. A handler, not '' (ignore): the game and every other program
    # started here must meet SIGPIPE as they would on a desktop.
    trap ':' PIPE
}

window_cleanup() {
    local i
    for ((i = ${#undo_steps[@]} - 1; i >= 0; i--)); do
        eval "${undo_steps[i]}"
    done
    # Newest first: the game and the probe go before the X server they use.
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        kill "${started_pids[i]}" 2>/dev/null
    done
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        wait "${started_pids[i]}" 2>/dev/null
    done
    [[ -n $scratch ]] && rm -rf "$scratch"
}

now_ms() {
    echo $((${EPOCHREALTIME//[!0-9]/} / 1000))
}

# Sets `now` to now_ms's answer without a process of its own: the polling
# loops ask for the time a few times a frame, beside a game they must not slow.
clock_now() {
    now=$((${EPOCHREALTIME//[!0-9]/} / 1000))
}

# Keeps the latest picture of the window beside the test (the ctest working
# directory), as PNG when ImageMagick is there, and ends the script.
fail() {
    echo "FAIL: $*" >&2
    local kept="$PWD/$test_name-failure"
    if [[ -n $shot_size && -n $probe_pid ]] && ask_quietly save "$kept.ppm"; then
        if convert "ppm:$kept.ppm" "png:$kept.png" 2>/dev/null; then
            rm -f "$kept.ppm"
            echo "the last picture of the window is in $kept.png" >&2
        else
            echo "the last picture of the window is in $kept.ppm" >&2
        fi
    fi
    show_file "the game's standard output" "$scratch/game.out"
    show_file "the game's standard error" "$scratch/game.err"
    show_file "the window probe's standard error" "$scratch/probe.err"
    exit 1
}

note() {
    echo "$test_name: $*"
}

show_file() {
    if [[ -s $2 ]]; then
        echo "--- $1:" >&2
        head -n 20 "$2" >&2
    fi
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
    done
}

# Starts an Xvfb on a display number it picks itself (so parallel tests never
# meet) and points DISPLAY at it. SIZE is WIDTHxHEIGHT; 24-bit colour. An X
# server resets itself whenever its last client leaves, and turns away anyone
# who connects meanwhile: with short-lived clients such as xprop coming and
# going while openbox or the game starts, -noreset keeps that from happening.
start_x_server() {
    local size=$1 display_file="$scratch/display" number=""
    : >"$display_file"  # there before the first look, whenever Xvfb opens it
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$display_file" \
        >"$scratch/xvfb.log" 2>&1 &
    started_pids+=($!)
    local now deadline
    clock_now
    deadline=$((now + 10000))
    while clock_now && ((now < deadline)); do
        number=$(tr -dc '0-9' <"$display_file")
        [[ -n $number ]] && break
        sleep 0.05
    done
    if [[ -z $number ]]; then
        show_file "Xvfb's output" "$scratch/xvfb.log"
        fail "Xvfb did not start within 10 s"
    fi
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# Openbox, for what needs a window manager (full screen). Waits until it has
# taken the screen.
start_window_manager() {
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    started_pids+=($!)
    if ! wait_until 10 window_manager_running; then
        show_file "openbox's output" "$scratch/openbox.log"
        fail "openbox did not take the screen within 10 s"
    fi
}

# Openbox names itself on the root window early and loads its theme last; a
# window mapped before that may be missed by its first pass over the screen.
window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
        xprop -root _OB_THEME 2>/dev/null | grep -q '='
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds or time is up.
wait_until() {
    local now deadline
    clock_now
    deadline=$((now + $1 * 1000))
    shift
    until "$@"; do
        clock_now
        ((now < deadline)) || return 1
        sleep 0.02
    done
}

game_running() {
    [[ -n $game_pid ]] && kill -0 "$game_pid" 2>/dev/null
}

not_running() {
    ! game_running
}

# Starts the game, finds its window, gives it the focus and points the probe
# at it. The game's window search waits SECONDS (20 unless given).
start_game() {
    local program=$1 seconds=${2:-20}
    "$program" >"$scratch/game.out" 2>"$scratch/game.err" &
    game_pid=$!
    started_pids+=("$game_pid")
    if ! find_window "$seconds" --name '^Zendorak$'; then
        game_running || fail "the game ended before its window showed"
        xwininfo -root -tree >&2 2>/dev/null || true
        fail "no visible window named Zendorak within $seconds s"
    fi
    window=$found_window
    start_probe
    ask watch "$window"
    focus_game
}

# find_window SECONDS SEARCH...: sets found_window to the first visible window
# that `xdotool search SEARCH` finds within SECONDS. One pass at a time: a
# --sync search gives up when a window vanishes while xdotool walks the tree.
find_window() {
    local now deadline
    clock_now
    deadline=$((now + $1 * 1000))
    shift
    found_window=""
    while true; do
        found_window=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1)
        [[ -n $found_window ]] && return 0
        clock_now
        ((now < deadline)) || return 1
        sleep 0.05
    done
}

focus_game() {
    if window_manager_running; then
        xdotool windowactivate --sync "$window" 2>/dev/null || fail "could not activate the game window"
    else
        xdotool windowfocus --sync "$window" 2>/dev/null || fail "could not focus the game window"
    fi
}

# The game must end within SECONDS with status 0, having printed nothing.
expect_clean_exit() {
    wait_until "$1" not_running || fail "the game was still running $1 s after Esc"
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 0)) || fail "the game ended with status $game_status, not 0"
    [[ ! -s $scratch/game.out && ! -s $scratch/game.err ]] || fail "the game printed something"
}

# A real key press held for exactly MILLISECONDS, for the taps whose length
# is the point (small turns of the barrel). The game reads held keys once per
# frame, and a starved game may draw no frame in that time: a press that must
# act is made with press_until.
press() {
    local key=$1 hold=$2
    xdotool keydown "$key" || fail "xdotool could not press $key"
    sleep "$(printf '0.%03d' "$hold")"
    xdotool keyup "$key" || fail "xdotool could not release $key"
}

hold() {
    xdotool keydown "$1" || fail "xdotool could not press $1"
}

release() {
    xdotool keyup "$1" || fail "xdotool could not release $1"
}

# press_until KEY SECONDS WHAT CHECK...: holds KEY until a picture passes
# CHECK, then lets go; fails with WHAT after SECONDS. However slowly the game
# draws its frames, the key is down for at least one of them.
press_until() {
    local key=$1 seconds=$2 what=$3
    shift 3
    hold "$key"
    wait_for "$seconds" "$what" "$@"
    release "$key"
}

# quit_with_escape [SECONDS]: holds Esc until the game ends (within SECONDS, 5
# unless given) and expects a clean exit: status 0, nothing printed.
quit_with_escape() {
    hold Escape
    wait_until "${1:-5}" not_running
    release Escape
    expect_clean_exit 1
}

# --- the window probe ----------------------------------------------------------

# The probe runs beside the test as a coprocess: one connection to the X
# server for the whole test, and every check on a picture reads the same
# frame without a file or a new process in between.
start_probe() {
    [[ -n $probe_pid ]] && return 0
    [[ -x $probe ]] || fail "no window probe at '$probe'"
    coproc probe_io { exec "$probe" serve 2>"$scratch/probe.err"; }
    # Kept apart: bash unsets the coprocess's variables when it ends.
    probe_in=${probe_io[1]}
    probe_out=${probe_io[0]}
    # shellcheck disable=SC2154  # set by coproc
    probe_pid=$probe_io_PID
    started_pids+=("$probe_pid")
}

# ask_quietly COMMAND...: sends one command to the probe and sets `answer`;
# false when the probe is gone or answers an error.
ask_quietly() {
    answer=""
    [[ -n $probe_pid ]] || return 1
    printf '%s\n' "$*" 2>/dev/null 1>&"$probe_in" || return 1
    IFS= read -r -t 30 answer <&"$probe_out" || return 1
    [[ $answer != error:* ]]
}

# ask COMMAND...: as ask_quietly, but any failure ends the test.
ask() {
    ask_quietly "$@" && return 0
    if [[ -z $answer ]]; then
        fail "the window probe did not answer '$*'"
    fi
    fail "window probe: ${answer#error: } (asked '$*')"
}

# Takes the window's picture, which the checks below then read.
capture() {
    game_running || fail "the game is no longer running"
    if ! ask_quietly capture; then
        game_running || fail "the game is no longer running"
        # The window found first may have been replaced by another of the
        # same name.
        if [[ $answer == "error: the window is gone" ]] && find_window 5 --name '^Zendorak$'; then
            window=$found_window
            ask watch "$window"
        fi
        ask capture
    fi
    shot_size=$answer
}

# wait_for SECONDS WHAT CHECK...: captures until CHECK (a command reading the
# latest picture) succeeds; fails with WHAT after SECONDS.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local now deadline
    clock_now
    deadline=$((now + seconds * 1000))
    while true; do
        capture
        "$@" && return 0
        clock_now
        ((now < deadline)) || fail "$what (not seen within $seconds s)"
        sleep 0.02
    done
}

# Checks on the latest picture.
text_at() {  # X Y LENGTH [KIND]: sets `answer` to the text in the game's font
    ask text "$1" "$2" "$3" "${4:-#ffffff}"
}

text_is() {  # X Y TEXT [KIND]: the cells from (X, Y) read TEXT
    text_at "$1" "$2" "${#3}" "${4:-#ffffff}"
    [[ $answer == "$3" ]]
}

# shellcheck disable=SC2034  # read by the scripts that source this file
count_of() {  # X0 Y0 X1 Y1 KIND: sets `count` to the matching pixels
    ask count "$@"
    count=$answer
}

# shellcheck disable=SC2034
digest_of() {  # X0 Y0 X1 Y1: sets `digest` to a hash of the rectangle
    ask digest "$@"
    digest=$answer
}

nothing_lit() {  # X0 Y0 X1 Y1
    count_of "$@" lit
    [[ $count == 0 ]]
}

# shellcheck disable=SC2034
# Sets aim_angle, aim_power (tenths of a pixel of power line) and the pivot
# from the latest picture; aim_angle is "none" while no aiming lines show and
# "unclear" when sparks hide which end is which.
read_aim() {
    ask aim
    read -r aim_angle aim_power aim_x aim_y <<<"$answer"
}

# shellcheck disable=SC2034
# Sets health1 and health2 from the bars of the latest picture.
read_health() {
    ask health
    read -r health1 health2 <<<"$answer"
}
