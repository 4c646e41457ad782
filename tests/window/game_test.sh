#!/usr/bin/env bash
# The real game played through its window in an X server of its own, by real
# key presses (xdotool through XTEST), checked on the window's pixels as the
# X server holds them.
#
#   escape-ends-the-game  the 640 x 480 window shows; Esc on the title screen
#                         ends the game with status 0 and nothing printed
#   no-display            with no display the game ends with status 1 and
#                         says why on exactly one line of standard error
#   title-and-battle      the title in both languages, a battle's screen,
#                         aiming with the arrows and the keypad, a shot fired
#                         with the keypad's Enter and the turn passing, Q
#                         back to the title, Esc ending with status 0
#   close-and-focus       the close request changes nothing; a key held while
#                         the focus goes elsewhere stops acting
#   full-screen           Alt+Enter switches to full screen and back, under
#                         openbox
#   crisp-full-screen-WIDTHxHEIGHT
#                         on a screen of that size, full screen shows the
#                         title and a battle in the largest 4:3 area with
#                         every game pixel the same size, matching the
#                         window's picture
#   display-lost          the X server killed under the running game, on
#                         the title and in a battle, again and again: the
#                         game ends with status 1 and one line, every time
#   full-game             a whole battle played to its result screen by key
#                         presses alone, then back to the title and out
#   computer-full-game    `--computer hard`: player 1 fires straight down
#                         with Enter held, the computer plays its own turns,
#                         until one fortress falls (the first, which takes
#                         every hit)
#   replay-files          a battle against a person, then one against the
#                         computer, each kept with --record and --replay-link
#                         and abandoned with the barrel turned: the file and
#                         the printed link hold the same replay, and
#                         --replay of either shows the battle, the barrel
#                         where it was left, then the title
#   session               a short session touching every path between the
#                         game's two threads: keys, full screen and back, a
#                         battle, a shot, the turn passing, Esc (the
#                         ThreadSanitizer run plays this one)
#
# Usage: game_test.sh SCENARIO ZENDORAK WINDOW_PROBE
set -u

scenario=${1:?usage: game_test.sh SCENARIO ZENDORAK WINDOW_PROBE}
game=${2:?usage: game_test.sh SCENARIO ZENDORAK WINDOW_PROBE}
probe=${3:?usage: game_test.sh SCENARIO ZENDORAK WINDOW_PROBE}

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/window_lib.sh"
window_init "window-$scenario"

[[ -x $game ]] || fail "no game program at $game"
[[ -x $probe ]] || fail "no window probe at $probe"
[[ $scenario == no-display ]] || require_tools Xvfb xdotool xprop

readonly keys_hu="KEZDES: <SZOKOZ>; KILEPES: <ESC>; IN ENGLISH: <L>"
readonly keys_en="BEGIN: <SPACE>; EXIT: <ESC>; MAGYARUL: <L>"
# The Hungarian help line is 81 characters and runs off the 640-pixel screen:
# the 79 cells that fit whole are read.
readonly help_hu="NYIL gombokkal allithato a loves milyensege, ENTER-rel lohetsz, Q-val kilephets"
readonly help_en="ARROW keys to set quality of shoot, ENTER to fire, Q to quit."

# --- what the screens show ---------------------------------------------------

# "ZENDORAK" centred at x = 288 on row 5, in white; nothing else on its rows
# and nothing between the idea line (y 30..37) and the keys line (y 80).
title_hungarian() {
    text_is 288 5 "ZENDORAK" && nothing_lit 0 5 287 12 && nothing_lit 352 5 639 12 &&
        nothing_lit 0 40 639 75 && text_is 5 80 "$keys_hu"
}

# "ZENDORS" is one letter shorter and so starts 4 pixels further right.
title_english() {
    text_is 292 5 "ZENDORS" && nothing_lit 0 5 291 12 && nothing_lit 348 5 639 12 &&
        nothing_lit 0 40 639 75 && text_is 5 80 "$keys_en"
}

battle_hungarian() {
    text_is 2 460 "$help_hu"
}

battle_english() {
    text_is 2 460 "$help_en"
}

aim_shows() {
    read_aim
    [[ $aim_angle != none && $aim_angle != unclear ]]
}

# Ends with aim_* set from a capture where the aiming lines read clearly.
wait_for_aim() {
    wait_for "${2:-5}" "${1:-the aiming lines}" aim_shows
}

# The shot in flight: no aiming lines, and the shot's grey ring (exact
# #808080, drawn on the screen; the fortresses' grey is 127 through the copy).
shot_in_flight() {
    read_aim
    [[ $aim_angle == none ]] && count_of 0 0 639 479 '#808080' && ((count >= 20))
}

# angle_near ANGLE TARGET TOLERANCE, on the circle.
angle_near() {
    local difference=$((($1 - $2 + 360) % 360))
    ((difference <= $3 || 360 - difference <= $3))
}

# --- the scenarios -----------------------------------------------------------

# A new battle as it opens: both bars full, the numbers 100, a black sky,
# green ground, the first player's fortress with its barrel at 45 degrees and
# power 10, and the help line.
check_battle_opening() {
    read_health
    [[ "$health1 $health2" == "101 101" ]] ||
        fail "a new battle's health bars are $health1 and $health2 pixels long, not 101 (full)"
    local red_bar blue_bar
    count_of 2 2 102 12 '#ff0000'
    red_bar=$count
    count_of 538 2 638 12 '#0000ff'
    blue_bar=$count
    [[ $red_bar == 1111 && $blue_bar == 1111 ]] ||
        fail "the full health bars do not cover rows 2 to 12 from x 2 to 102 and 538 to 638"
    count_of 0 2 639 12 '#ffffff'
    ((count == 0)) ||
        fail "the white behind a full health bar shows"
    { text_is 2 25 "100" '#ffff00' && text_is 538 25 "100" '#ffff00'; } ||
        fail "the health numbers do not read 100 in the power line's yellow"
    count_of 0 0 639 479 magenta
    ((count == 0)) || fail "the sky's mask colour shows"
    read_aim
    [[ $aim_angle != none && $aim_angle != unclear ]] || fail "no aiming lines in a new battle"
    angle_near "$aim_angle" 45 1 || fail "the first barrel points at $aim_angle degrees, not 45"
    ((aim_power >= 50 && aim_power <= 80)) ||
        fail "the first power line is $aim_power tenths of a pixel long, not about 6.4 (power 10)"
    # The fortress picture's top-left corner lies 32 left of the pivot and 4
    # below it. Above the pivot and left of the barrel there is only sky:
    # black with white stars (254 through the copy).
    local left=$((aim_x - 32)) top=$((aim_y + 4))
    local sky_lit stars
    count_of "$left" 34 $((aim_x - 2)) $((aim_y - 1)) lit
    sky_lit=$count
    count_of "$left" 34 $((aim_x - 2)) $((aim_y - 1)) '#fefefe'
    stars=$count
    ((sky_lit == stars)) || fail "the sky above the fortress is not black with stars"
    # Rows 5 to 9 of the fortress left of its pole are its black background,
    # and its wall (rows 36 to 40) is white.
    nothing_lit "$left" $((top + 5)) $((aim_x - 2)) $((top + 9)) ||
        fail "the fortress's background at ($left, $((top + 5))) is not black"
    count_of "$left" $((top + 36)) $((left + 63)) $((top + 40)) '#fefefe'
    ((count >= 200)) ||
        fail "no white fortress wall at ($left, $((top + 36)))"
    # The fortress stands on level green ground: the row under its picture.
    count_of "$left" $((top + 64)) $((left + 63)) $((top + 64)) '#00fe00'
    ((count == 64)) ||
        fail "the row under the fortress at y $((top + 64)) is not all ground green (0, 254, 0)"
}

# hold_until KEY WHAT CHECK...: holds KEY until a capture passes CHECK (so a
# slow machine, drawing fewer frames while the key is down, gets the same
# result), then lets go and sets aim_* once the aiming lines have stopped:
# the game has seen the key let go.
hold_until() {
    local key=$1 what=$2
    shift 2
    hold "$key"
    wait_for 5 "$what" "$@"
    release "$key"
    resting_aim=""
    wait_for 5 "the aiming lines at rest after letting go of $key" aim_at_rest
}

# True once two readings at least 0.1 s (ten frames) apart show the same
# angle and power.
aim_at_rest() {
    aim_shows || return 1
    [[ "$aim_angle $aim_power" == "$resting_aim" ]] && return 0
    resting_aim="$aim_angle $aim_power"
    sleep 0.1
    return 1
}

angle_at_least() {
    aim_shows && ((aim_angle >= $1))
}

angle_at_most() {
    aim_shows && ((aim_angle <= $1))
}

power_at_least() {
    aim_shows && ((aim_power >= $1))
}

power_at_most() {
    aim_shows && ((aim_power <= $1))
}

# The power line grows by 0.64 pixel per point of power; its length is read
# to about a pixel, so the power keys are held for changes of 4 pixels or more.
check_aiming() {
    local label=$1 left=$2 right=$3 up=$4 down=$5 angle power
    angle=$aim_angle power=$aim_power
    hold_until "$left" "$label: $left turning the barrel up from $angle degrees" \
        angle_at_least $((angle + 10))
    ((aim_power - power <= 15 && power - aim_power <= 15)) ||
        fail "$label: $left changed the power line from $power to $aim_power tenths of a pixel"
    angle=$aim_angle
    hold_until "$right" "$label: $right turning the barrel down from $angle degrees" \
        angle_at_most $((angle - 10))
    angle=$aim_angle power=$aim_power
    hold_until "$up" "$label: $up lengthening the power line from $power tenths of a pixel" \
        power_at_least $((power + 60))
    angle_near "$aim_angle" "$angle" 2 || fail "$label: $up turned the barrel from $angle to $aim_angle"
    power=$aim_power
    hold_until "$down" "$label: $down shortening the power line from $power tenths of a pixel" \
        power_at_most $((power - 40))
    angle_near "$aim_angle" "$angle" 2 || fail "$label: $down turned the barrel from $angle to $aim_angle"
    note "$label turn the barrel and set the power"
}

title_and_battle() {
    start_x_server 1024x768
    start_game "$game"
    capture
    [[ $shot_size == "640 480" ]] || fail "the window is $shot_size, not 640 480"
    wait_for 10 "the Hungarian title screen" title_hungarian
    note "the title screen shows in Hungarian"

    # However long L is held, it switches the language once: every capture
    # taken while it stays down shows English.
    hold l
    wait_for 3 "the English title after L" title_english
    local i
    for i in 1 2 3 4 5; do
        sleep 0.06
        capture
        title_english || fail "the title did not stay English while L was held (capture $i)"
    done
    release l
    press_until l 3 "the Hungarian title after a second L" title_hungarian
    note "L switches the title between Hungarian and English"

    press_until space 5 "a battle with the Hungarian help line after Space" battle_hungarian
    wait_for_aim "the first player's aiming lines"
    check_battle_opening
    note "a new battle shows full health bars, sky, ground, the fortress, the barrel and the help line"

    check_aiming "the arrow keys" Left Right Up Down
    # Keypad keys by their keysyms: with NumLock off, as Xvfb starts, KP_Up
    # is the keypad's 8 sent alone (xdotool's KP_8 would wrap it in NumLock).
    check_aiming "the keypad keys" KP_Left KP_Right KP_Up KP_Down

    # The keypad's Enter fires as the main one does (the full game uses that).
    press_until KP_Enter 3 "the shot in flight after the keypad's Enter" shot_in_flight
    note "the keypad's Enter fires: the shot flies and no aiming lines show"
    # After the shot and the 100-frame delay the turn passes: the second
    # player's barrel, at 135 degrees, shows.
    wait_for 30 "the second player's turn" second_player_aims
    note "the turn passes to the second player (barrel at $aim_angle degrees)"

    press_until q 5 "the title screen after Q" title_hungarian
    quit_with_escape
    note "Q leaves the battle for the title, Esc ends the game with status 0"
}

second_player_aims() {
    aim_shows && angle_near "$aim_angle" 135 1
}

close_and_focus() {
    start_x_server 1024x768
    start_game "$game"
    wait_for 10 "the Hungarian title screen" title_hungarian

    # The probe waits until the X server has the close request, so the L
    # after it reaches the game later: the English title shows that the game
    # read past the request.
    ask close
    press_until l 3 "the English title after L, after the close request" title_english
    game_running || fail "the game ended on the close request"
    note "the close request leaves the game running, drawing and taking keys"

    press_until space 5 "a battle with the English help line" battle_english
    wait_for_aim
    local start=$aim_angle
    hold Left
    wait_for 3 "the barrel turning while Left is held" barrel_past $((start + 10))
    # Another client takes the focus while Left is still down.
    xmessage -geometry +0+0 "focus thief" >/dev/null 2>&1 &
    started_pids+=($!)
    find_window 10 --class xmessage || fail "the xmessage window did not show"
    local thief=$found_window
    xdotool windowfocus --sync "$thief" || fail "could not give xmessage the focus"
    # The game hears of the focus change through its window's event queue, a
    # moment after the X server made it, and later still on a busy machine:
    # the barrel must come to rest within a second, then stay there.
    resting_angle=""
    wait_for 1 "the barrel coming to rest after the focus moved away with Left held" barrel_at_rest
    local first=$aim_angle first_digest
    digest_of 0 0 639 479
    first_digest=$digest
    sleep 0.4
    wait_for_aim
    digest_of 0 0 639 479
    [[ $aim_angle == "$first" && $digest == "$first_digest" ]] ||
        fail "the barrel went on turning ($first, then $aim_angle degrees) after the focus moved away with Left held"
    release Left
    note "a key held while the focus leaves stops acting (barrel stopped at $first degrees)"

    # Back in focus, the key let go elsewhere is not stuck, and keys act again.
    focus_game
    sleep 0.3
    wait_for_aim
    [[ $aim_angle == "$first" ]] || fail "the barrel moved from $first to $aim_angle degrees after the focus came back"
    hold_until Right "Right turning the barrel down from $first degrees after the focus came back" \
        angle_at_most $((first - 5))
    note "with the focus back, keys act again"

    press_until q 5 "the title screen after Q" title_english
    quit_with_escape
}

# True once two readings at least 0.1 s (ten frames) apart show the same angle.
barrel_at_rest() {
    aim_shows || return 1
    [[ $aim_angle == "$resting_angle" ]] && return 0
    resting_angle=$aim_angle
    sleep 0.1
    return 1
}

barrel_past() {
    aim_shows && ((aim_angle >= $1))
}

window_size() {
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    echo "$WIDTH $HEIGHT"
}

window_size_is() {
    [[ $(window_size) == "$1" ]]
}

# The window's thread switches on the key's event itself, not on a frame's
# look at the key table, so a short press is never missed.
alt_enter() {
    hold Alt_L
    press Return 60
    release Alt_L
}

# In full screen the 640 x 480 picture fills the 1024 x 768 screen, scaled by
# 1.6: the title's cells (288..351, 5..12) land on 460..563, 8..20.
full_screen_title() {
    [[ $shot_size == "1024 768" ]] && count_of 460 8 563 20 lit && ((count > 0)) &&
        nothing_lit 0 64 1023 120
}

full_screen() {
    require_tools openbox
    start_x_server 1024x768
    start_window_manager
    start_game "$game"
    wait_for 10 "the Hungarian title screen" title_hungarian
    window_size_is "640 480" || fail "the window is $(window_size), not 640 480"

    alt_enter
    wait_until 5 window_size_is "1024 768" ||
        fail "after Alt+Enter the window is $(window_size), not the screen's 1024 768"
    wait_for 3 "the title filling the screen" full_screen_title
    note "Alt+Enter switches to full screen: the window is 1024 x 768"

    local before
    digest_of 0 0 1023 40
    before=$digest
    press_until l 3 "the title changing after L in full screen" title_band_changed "$before"
    game_running || fail "the game ended in full screen"

    alt_enter
    wait_until 5 window_size_is "640 480" ||
        fail "after a second Alt+Enter the window is $(window_size), not 640 480"
    wait_for 3 "the English title, unscaled, back in the window" title_english
    note "a second Alt+Enter brings the 640 x 480 window back; L pressed in full screen took effect"

    press_until space 5 "a battle after Space, back in the window" battle_english
    press_until q 5 "the title screen after Q" title_english
    quit_with_escape
}

title_band_changed() {
    digest_of 0 0 1023 40
    [[ $digest != "$1" ]]
}

# --- full screen's scaling ---------------------------------------------------------

# The latest picture, in full screen, against the one kept from the window:
# the probe's `sharp` check; `answer` says why when it fails.
full_picture_sharp() {
    capture
    [[ $shot_size == "$1" ]] && ask_quietly sharp
}

# crisp_full_screen WIDTHxHEIGHT: the title and a battle, each taken in the
# window and then in full screen on a screen of that size.
crisp_full_screen() {
    local size=$1 full=${1/x/ }
    require_tools openbox
    start_x_server "$size"
    start_window_manager
    start_game "$game"
    wait_for 10 "the Hungarian title screen" title_hungarian
    local screen
    for screen in "the title" "a battle"; do
        if [[ $screen == "a battle" ]]; then
            press_until space 5 "a battle after Space" battle_hungarian
            wait_for_aim "the first player's aiming lines"
        fi
        capture
        ask keep
        alt_enter
        wait_until 5 window_size_is "$full" ||
            fail "after Alt+Enter the window is $(window_size), not the screen's $full"
        wait_until 5 full_picture_sharp "$full" ||
            fail "$screen in full screen at $size: ${answer#error: }"
        note "$screen in full screen at $size: $answer"
        alt_enter
        wait_until 5 window_size_is "640 480" ||
            fail "after a second Alt+Enter the window is $(window_size), not 640 480"
    done
    press_until q 5 "the title screen after Q" title_hungarian
    quit_with_escape
}

# --- the display going away ----------------------------------------------------

# The X server is killed under the game, by SIGTERM or SIGKILL, on the title
# screen or in a battle, a moment after the screen shows; every time the game
# must end with status 1 and exactly one line on standard error, as it does
# when no window opens, and no crash.
display_lost() {
    local try tries=12 server where signal lines
    for ((try = 1; try <= tries; try++)); do
        start_x_server 1024x768
        server=${started_pids[-1]}
        start_game "$game"
        wait_for 10 "the Hungarian title screen" title_hungarian
        where="the title screen"
        if ((try % 2 == 0)); then
            press_until space 5 "a battle after Space" battle_hungarian
            where="a battle"
        fi
        signal=$((try % 4 < 2 ? 15 : 9))
        sleep "0.$((try * 7 % 10))"
        kill -"$signal" "$server"
        wait_until 10 not_running || fail "try $try: the game still ran 10 s after its X server died"
        wait "$game_pid"
        game_status=$?
        game_pid=""
        # The probe watched through the same server.
        kill "$probe_pid" 2>/dev/null
        wait "$probe_pid" 2>/dev/null
        probe_pid=""
        wait "$server" 2>/dev/null
        ((game_status == 1)) ||
            fail "try $try ($where, signal $signal): the game ended with status $game_status, not 1"
        [[ ! -s $scratch/game.out ]] || fail "try $try: the game wrote to standard output"
        mapfile -t lines <"$scratch/game.err"
        [[ ${#lines[@]} == 1 && ${lines[0]} == "Zendorak: "* ]] ||
            fail "try $try ($where): standard error should hold the game's one line, not ${#lines[@]} lines starting '${lines[0]:-}'"
    done
    note "$tries times the X server died under the game: status 1 and one line every time"
    note "the line: ${lines[0]}"
}

# --- a whole battle ------------------------------------------------------------

# CTest's time limit for each of the two whole-battle scenarios, set once in
# tests/window/CMakeLists.txt; the battle itself gets a minute less, so that a
# slow one fails with its shot count rather than being killed.
readonly whole_battle_seconds=$((${ZENDORAK_WHOLE_BATTLE_TIMEOUT:-900} - 60))

# aim_down KEY: turns the barrel to within 8 degrees of straight down (270)
# with KEY held, then short taps either way; the shot then falls back onto
# the player's own fortress. Taps, as a capture may come many frames late.
aim_down() {
    hold_until "$1" "the barrel turning down with $1 held" barrel_down 40
    local tap hold_ms
    for tap in $(seq 30); do
        angle_near "$aim_angle" 270 8 && return 0
        # Some three quarters of a frame per degree still to go: short of
        # the mark rather than past it.
        hold_ms=$(((aim_angle - 270) * 8))
        hold_ms=$((hold_ms < 0 ? -hold_ms : hold_ms))
        hold_ms=$((hold_ms > 300 ? 300 : hold_ms < 20 ? 20 : hold_ms))
        if ((aim_angle < 270)); then
            press Left "$hold_ms"
        else
            press Right "$hold_ms"
        fi
        sleep 0.05
        wait_for_aim
    done
    fail "the barrel stayed at $aim_angle degrees after $tap taps towards 270"
}

barrel_down() {
    aim_shows && angle_near "$aim_angle" 270 "$1"
}

# Behind the coloured part of each bar the rest of its 101 pixels shows
# white, on all 11 rows. A rising spark may cover a few of those pixels.
check_bar_backgrounds() {
    local white1 white2 expected1=$(((101 - health1) * 11)) expected2=$(((101 - health2) * 11))
    count_of $((health1 + 2)) 2 102 12 '#ffffff'
    white1=$count
    count_of $((health2 + 538)) 2 638 12 '#ffffff'
    white2=$count
    ((white1 <= expected1 && white1 >= expected1 - 10 && white2 <= expected2 &&
        white2 >= expected2 - 10)) ||
        fail "the white behind the health bars shows $white1 and $white2 pixels, not $expected1 and $expected2"
}

result_screen() {
    text_is 5 80 "The winner is the: "
}

# play_to_the_result STARTED: with Enter held, watches the turns until the
# result screen shows. No aiming lines while a shot flies, lines again during
# the 100-frame delay that follows: each return of the lines ends a shot.
# After a shot that changed neither health bar, Left turns the shooter's
# barrel a few degrees during that delay, so that the next shot digs
# elsewhere (on the computer's turns it does nothing). Every 25 shots the
# white behind the bars is checked. Sets shots, misses and last_health.
# Fails when no shot ends for 30 s, or when there is no result
# whole_battle_seconds after STARTED (now_ms's milliseconds).
play_to_the_result() {
    local started=$1 flying=0 last_turn now
    shots=0 misses=0 last_health="101 101"
    clock_now
    last_turn=$now
    while true; do
        capture
        if result_screen; then
            break
        fi
        read_aim
        clock_now
        if [[ $aim_angle == none ]]; then
            flying=1
        elif [[ $aim_angle != unclear ]] && ((flying)); then
            flying=0
            shots=$((shots + 1))
            last_turn=$now
            read_health
            if [[ "$health1 $health2" == "$last_health" ]]; then
                misses=$((misses + 1))
                press Left 40
            fi
            last_health="$health1 $health2"
            if ((shots % 25 == 0)); then
                note "$shots shots, health bars $last_health pixels long"
                check_bar_backgrounds
            fi
        fi
        ((now - last_turn < 30000)) || fail "no shot ended for 30 s ($shots shots so far)"
        ((now - started < whole_battle_seconds * 1000)) ||
            fail "no result after $whole_battle_seconds s ($shots shots, health $last_health)"
        # A flight lasts 17 frames or more: polls some 100 ms apart see each.
        sleep 0.05
    done
    release Return
    note "$shots shots seen ($misses hit neither fortress); last health bars $last_health"
}

# Both players fire straight down at their own fortresses, Enter held all the
# while, so each turn's shot leaves in the first frame of the turn
# (play_to_the_result watches the turns). The first fortress below 25 health
# loses.
full_game() {
    start_x_server 1024x768
    start_game "$game"
    local started
    started=$(now_ms)
    wait_for 10 "the Hungarian title screen" title_hungarian
    press_until l 3 "the English title after L" title_english
    press_until space 5 "a battle with the English help line" battle_english

    aim_down Right
    note "player 1 aims straight down ($aim_angle degrees)"
    press_until Return 3 "the first shot in flight" shot_in_flight
    wait_for 30 "the second player's turn" second_player_aims
    aim_down Left
    note "player 2 aims straight down ($aim_angle degrees)"
    hold Return

    local shots misses last_health winner=""
    play_to_the_result "$started"

    # The loser is the fortress that fell below 25; if both stood at 25, the
    # one whose player shot last (the second of the pair to shoot).
    read -r health1 health2 <<<"$last_health"
    if ((health1 > 26)); then
        winner=1
    elif ((health2 > 26)); then
        winner=2
    fi
    local line expected="The winner is the: ${winner:-?}. player! Exit: <Q>"
    text_at 5 80 ${#expected}
    line=$answer
    if [[ -n $winner ]]; then
        [[ $line == "$expected" ]] || fail "the result line reads '$line', not '$expected'"
    else
        [[ $line =~ ^"The winner is the: "[12]". player! Exit: <Q>"$ ]] ||
            fail "the result line reads '$line'"
    fi
    { nothing_lit 0 0 639 79 && nothing_lit 0 88 639 479 &&
        nothing_lit $((5 + ${#expected} * 8)) 80 639 87; } ||
        fail "the result screen shows more than its one line"
    note "the result screen reads: $line"

    local peak
    peak=$(awk '/^VmHWM:/ {print $2, $3}' "/proc/$game_pid/status" 2>/dev/null)
    press_until q 5 "the title screen after Q on the result screen" title_english
    quit_with_escape
    note "whole game: $((($(now_ms) - started) / 1000)) s; peak resident memory (VmHWM) $peak"
}

# --- against the computer --------------------------------------------------------

# Player 1 fires straight down at their own fortress with Enter held all the
# while (turning a little after a shot that hit nothing, as in full-game);
# the computer aims at the same fortress on its turns, and player 1's held
# Enter and arrows do nothing there. The first fortress falls: player 2 wins.
computer_full_game() {
    start_x_server 1024x768
    printf '#!/bin/sh\nexec "%s" --computer hard\n' "$game" >"$scratch/computer-game"
    chmod +x "$scratch/computer-game"
    start_game "$scratch/computer-game"
    local started
    started=$(now_ms)
    wait_for 10 "the Hungarian title screen" title_hungarian
    press_until l 3 "the English title after L" title_english
    press_until space 5 "a battle with the English help line" battle_english
    aim_down Right
    note "player 1 aims straight down ($aim_angle degrees)"
    hold Return
    wait_for 30 "the computer's turn, its barrel still where a battle starts it" \
        second_player_aims
    wait_until 10 computer_turned || fail "the computer's barrel did not move within 10 s"
    note "the computer turned its barrel to $aim_angle degrees"

    local shots misses last_health
    play_to_the_result "$started"
    local line expected="The winner is the: 2. player! Exit: <Q>"
    text_at 5 80 ${#expected}
    line=$answer
    [[ $line == "$expected" ]] || fail "the result line reads '$line', not '$expected'"
    press_until q 5 "the title screen after Q on the result screen" title_english
    quit_with_escape
    note "a battle against the computer played to its end in $((($(now_ms) - started) / 1000)) s"
}

# The barrel away from where a battle starts player 2's, with no key of player
# 2's pressed: the computer is turning it.
computer_turned() {
    capture
    aim_shows && ! angle_near "$aim_angle" 135 2
}

# --- the window itself ---------------------------------------------------------

# Esc is held until the game ends, so the frame loop sees it however its
# frames fall.
escape_ends_the_game() {
    start_x_server 640x480
    start_game "$game" 10
    capture
    [[ $shot_size == "640 480" ]] || fail "the window is $shot_size, not 640 480"
    quit_with_escape
    note "the 640 x 480 window shows; Esc on the title screen ends the game with status 0"
}

no_display() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$game" \
        >"$scratch/game.out" 2>"$scratch/game.err" &
    game_pid=$!
    started_pids+=("$game_pid")
    wait_until 10 not_running || fail "with no display the game was still running after 10 s"
    wait "$game_pid"
    game_status=$?
    game_pid=""
    ((game_status == 1)) || fail "with no display the game ended with status $game_status, not 1"
    [[ ! -s $scratch/game.out ]] || fail "with no display the game wrote to standard output"
    local lines
    mapfile -t lines <"$scratch/game.err"
    [[ ${#lines[@]} == 1 && -n ${lines[0]} ]] ||
        fail "with no display standard error should hold exactly one line, not ${#lines[@]}"
    note "with no display the game says why on one line and ends with status 1"
}

# --- battles kept and played back ----------------------------------------------

# game_with NAME OPTIONS...: a program at $scratch/NAME that starts the game
# with these options.
game_with() {
    local name=$1 option
    shift
    {
        printf '#!/bin/sh\nexec "%s"' "$game"
        for option in "$@"; do
            printf " '%s'" "$option"
        done
        printf '\n'
    } >"$scratch/$name"
    chmod +x "$scratch/$name"
}

barrel_at() {
    aim_shows && angle_near "$aim_angle" "$1" 1
}

replay_files() {
    start_x_server 640x480
    local kind file link angle source
    local -a lines
    for kind in person computer; do
        file="$scratch/$kind.zdr"
        if [[ $kind == person ]]; then
            game_with record --record "$file" --replay-link
        else
            game_with record --computer hard --record "$file" --replay-link
        fi
        start_game "$scratch/record"
        wait_for 10 "the Hungarian title screen" title_hungarian
        press_until space 5 "a battle after Space" battle_hungarian
        wait_for_aim "the first player's aiming lines"
        press_until Left 5 "Left turning the barrel up" angle_at_least $((aim_angle + 10))
        resting_aim=""
        wait_for 5 "the barrel at rest" aim_at_rest
        angle=$aim_angle
        # A second at rest, so that the replay shows that angle long enough
        # for a capture to see it.
        sleep 1
        press_until q 5 "the title screen after Q" title_hungarian
        hold Escape
        wait_until 5 not_running || fail "the game was still running 5 s after Esc"
        release Escape
        wait "$game_pid"
        game_status=$?
        game_pid=""
        ((game_status == 0)) || fail "the recording game ended with status $game_status, not 0"
        [[ ! -s $scratch/game.err ]] || fail "the recording game wrote to stderr: $(cat "$scratch/game.err")"
        mapfile -t lines <"$scratch/game.out"
        [[ ${#lines[@]} == 1 && ${lines[0]} == "http://127.0.0.1:8000/#replay="* ]] ||
            fail "standard output should be the battle's one link, not: $(cat "$scratch/game.out")"
        link=${lines[0]}
        [[ -s $file ]] || fail "no replay written to $file"
        [[ ${link#*#replay=} == "$(basenc --base64url -w 0 <"$file" | tr -d =)" ]] ||
            fail "the printed link does not hold the replay of the file"
        note "against the $kind: the battle kept in $(stat -c %s "$file") bytes, and as a ${#link}-character link"

        for source in "$file" "$link"; do
            game_with replay --replay "$source"
            start_game "$scratch/replay"
            wait_for 10 "the replayed battle" battle_hungarian
            wait_for 20 "the barrel replayed to $angle degrees" barrel_at "$angle"
            wait_for 20 "the title once the replay's Q has abandoned the battle" title_hungarian
            quit_with_escape
        done
        note "--replay of the file and of the link: the battle, the barrel at $angle degrees, the title"
    done
}

# --- every path between the two threads, briefly --------------------------------

# Key events reach the game's key table from the main thread, finished frames
# go the other way, Alt+Enter and the focus change the window under a running
# game, and Esc ends the game thread while the main thread waits for it.
session() {
    require_tools openbox
    start_x_server 1024x768
    start_window_manager
    # A sanitized game draws its frames several times slower: every wait
    # below is generous, and every key is held until it has acted.
    start_game "$game"
    wait_for 20 "the Hungarian title screen" title_hungarian
    press_until l 10 "the English title after L" title_english

    alt_enter
    wait_until 10 window_size_is "1024 768" ||
        fail "after Alt+Enter the window is $(window_size), not the screen's 1024 768"
    wait_for 10 "the title filling the screen" full_screen_title
    alt_enter
    wait_until 10 window_size_is "640 480" ||
        fail "after a second Alt+Enter the window is $(window_size), not 640 480"
    wait_for 10 "the English title, unscaled, back in the window" title_english
    note "Alt+Enter switches to full screen and back"

    press_until space 10 "a battle after Space" battle_english
    wait_for_aim "the first player's aiming lines" 10
    press_until Left 10 "Left turning the barrel up from $aim_angle degrees" \
        angle_at_least $((aim_angle + 5))
    press_until Return 10 "the shot in flight after Enter" shot_in_flight
    wait_for 60 "the second player's turn" second_player_aims
    note "a battle: the barrel turned, the shot flew, the turn passed"

    press_until q 10 "the title screen after Q" title_english
    quit_with_escape 10
    note "Esc ended the game with status 0, nothing printed"
}

case $scenario in
escape-ends-the-game) escape_ends_the_game ;;
no-display) no_display ;;
title-and-battle) title_and_battle ;;
close-and-focus) close_and_focus ;;
full-screen) full_screen ;;
crisp-full-screen-*) crisp_full_screen "${scenario#crisp-full-screen-}" ;;
display-lost) display_lost ;;
full-game) full_game ;;
computer-full-game) computer_full_game ;;
session) session ;;
replay-files) replay_files ;;
*) fail "unknown scenario '$scenario'" ;;
esac
echo "ok: $scenario"
