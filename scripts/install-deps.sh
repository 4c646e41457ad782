#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages that are needed and not
# installed yet, by group: `play` builds and runs the game, `web` adds the
# browser build, `test` the test and benchmark tools and the browser the page's
# tests drive (Chromium, its driver and Selenium), `server` the message server
# of online games. Uses sudo when not run as root.
#   scripts/install-deps.sh play [test] [web] [server]
set -euo pipefail

play_packages=(build-essential cmake pkg-config libsdl2-dev libasound2-dev libsodium-dev)
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang clang-tidy clang-format cppcheck libclang-rt-14-dev
    xvfb xdotool x11-utils openbox imagemagick
    valgrind dpkg-dev file desktop-file-utils lintian
    chromium chromium-driver python3-selenium
    nats-server
)
web_packages=(emscripten)
server_packages=(nats-server)

[ $# -gt 0 ] || set -- play
packages=()
for group in "$@"; do
    case $group in
        play) packages+=("${play_packages[@]}") ;;
        test) packages+=("${test_packages[@]}") ;;
        web) packages+=("${web_packages[@]}") ;;
        server) packages+=("${server_packages[@]}") ;;
        *) echo "install-deps.sh: unknown group '$group' (play, test, web, server)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
