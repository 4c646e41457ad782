#!/usr/bin/env bash
# The Debian package made from this build tree: cpack builds it into a scratch
# directory; its control fields, its files, the desktop entry and the icon are
# checked; lintian must find neither an error nor a warning in it. The game
# unpacked from it starts in an X server and ends on Esc with status 0. As
# root, dpkg also installs it into a throwaway root of the test's own
# (--root), where its /usr/games/zendorak runs the same way, and removes it
# again. Nothing is ever installed into this machine's own system.
#
# Usage: package_test.sh BUILD_DIR WINDOW_PROBE
set -u

build=${1:?usage: package_test.sh BUILD_DIR WINDOW_PROBE}
probe=${2:?usage: package_test.sh BUILD_DIR WINDOW_PROBE}

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/window_lib.sh"
window_init "window-package"
require_tools cpack dpkg dpkg-deb desktop-file-validate file lintian Xvfb xdotool xprop

readonly icon_path=usr/share/icons/hicolor/64x64/apps/zendorak.png
readonly desktop_path=usr/share/applications/zendorak.desktop
readonly game_path=usr/games/zendorak
readonly doc_dir=usr/share/doc/zendorak

# cpack installs what the build made into a staging directory under -B; it
# builds nothing (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY), so build first.
packages="$scratch/packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$scratch/cpack.log" 2>&1 || {
    show_file "cpack's output" "$scratch/cpack.log"
    fail "cpack could not build the package"
}
debs=("$packages"/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} .deb files, not one"
deb=${debs[0]}
note "built $(basename "$deb")"

field() {
    dpkg-deb -f "$deb" "$1"
}
[[ $(field Package) == zendorak ]] || fail "the package is named '$(field Package)', not zendorak"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
    fail "the package is for '$(field Architecture)', not this machine's $(dpkg --print-architecture)"
[[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the package's version is '$(field Version)'"
depends=$(field Depends)
[[ ", $depends," =~ ,\ libsdl2-2\.0-0[\ ,] ]] || fail "the package does not depend on libsdl2-2.0-0: '$depends'"
[[ ", $depends," =~ ,\ libc6[\ ,] ]] || fail "the package does not depend on libc6: '$depends'"
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "the package has no maintainer or description"
note "Depends: $depends"

lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || {
    show_file "lintian's findings" "$scratch/lintian.log"
    fail "lintian finds errors or warnings in the package"
}
note "lintian: no errors, no warnings"

# Exactly the game, its desktop entry, its icon and its documentation.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf './%s\n' "$desktop_path" "$icon_path" "$game_path" "$doc_dir/copyright" \
    "$doc_dir/changelog.gz" usr/share/man/man6/zendorak.6.gz | sort)
[[ $files == "$expected" ]] || fail "the package holds:
$files
instead of:
$expected"

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb could not unpack the package"
[[ -x $root/$game_path ]] || fail "$game_path is not executable"
desktop-file-validate "$root/$desktop_path" || fail "the desktop entry does not validate"
{ grep -qx "Exec=/$game_path" "$root/$desktop_path" && grep -qx 'Icon=zendorak' "$root/$desktop_path"; } ||
    fail "the desktop entry does not start zendorak with the zendorak icon"
[[ $(file -b "$root/$icon_path") == "PNG image data, 64 x 64, 8-bit/color RGBA, non-interlaced" ]] ||
    fail "the icon is $(file -b "$root/$icon_path")"
# Transparent around the fortress, the pole grey, the wall white, as the
# fortress sprite has them (cells (0, 0), (31, 5), (32, 40)).
if command -v convert >/dev/null; then
    pixels=$(convert "png:$root/$icon_path" -format '%[pixel:p{0,0}] %[pixel:p{31,5}] %[pixel:p{32,40}]' info:)
    [[ $pixels == "srgba(0,0,0,0) srgba(128,128,128,1) srgba(255,255,255,1)" ]] ||
        fail "the icon's pixels are '$pixels', not the fortress's"
fi
note "the package holds the game, a valid desktop entry and the fortress icon"

# start_and_quit PROGRAM: the title shows, Esc ends the game with status 0.
start_and_quit() {
    start_game "$1"
    wait_for 10 "the title screen of $1" text_is 288 5 "ZENDORAK"
    quit_with_escape 5
}

start_x_server 1024x768
start_and_quit "$root/$game_path"
note "the unpacked game starts, shows its title and ends on Esc with status 0"

# dpkg installs into a root of its own, with an empty database: the
# libraries the game needs are this machine's, which that database does not
# list, hence --force-depends. The package has no maintainer scripts, so
# nothing runs inside that root but the game.
dpkg_root="$scratch/dpkg-root"
in_dpkg_root() {
    dpkg --root="$dpkg_root" --force-depends "$@" >"$scratch/dpkg.log" 2>&1
}

if [[ $(id -u) != 0 ]]; then
    note "not root: dpkg does not install the package into a root of its own"
else
    mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
    : >"$dpkg_root/var/lib/dpkg/status"
    in_dpkg_root -i "$deb" || {
        show_file "dpkg's output" "$scratch/dpkg.log"
        fail "dpkg could not install the package into $dpkg_root"
    }
    dpkg-query --root="$dpkg_root" -W -f='${Status}' zendorak | grep -q 'install ok installed' ||
        fail "dpkg does not list zendorak as installed in $dpkg_root"
    [[ -f $dpkg_root/$desktop_path && -f $dpkg_root/$icon_path ]] ||
        fail "the desktop entry or the icon is not in $dpkg_root/usr/share"
    start_and_quit "$dpkg_root/$game_path"
    in_dpkg_root -r zendorak || {
        show_file "dpkg's output" "$scratch/dpkg.log"
        fail "dpkg could not remove the package from $dpkg_root"
    }
    leftovers=$(find "$dpkg_root/usr" -type f 2>/dev/null)
    [[ -z $leftovers ]] || fail "dpkg -r left files behind: $leftovers"
    note "dpkg installed it into a root of its own, the game there ran and ended on Esc, dpkg removed it"
fi
echo "ok: package"
