#!/usr/bin/env bash
# Installs, through apt-get, the Debian packages that are needed and not
# installed yet, by group: `play` builds and runs the game, `web` adds the
# browser build, `test` the test and benchmark tools and the browser the page's
# tests drive (Chromium, its driver and Selenium), `server` the message server
# of online games. Uses sudo when not run as root.
# `web` also unpacks Debian's libsodium source into /var/cache/zendorak
# (outside the checkout, so that `make clean` keeps it): the page builds the
# library with emscripten from it (cmake/sodium_wasm.cmake).
#   scripts/install-deps.sh play [test] [web] [server]
set -euo pipefail

play_packages=(build-essential cmake pkg-config libsdl2-dev libasound2-dev libssl-dev libsodium-dev)
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang clang-tidy clang-format cppcheck libclang-rt-14-dev
    xvfb xdotool x11-utils openbox imagemagick
    valgrind dpkg-dev file desktop-file-utils lintian
    chromium chromium-driver python3-selenium
    nats-server openssl iproute2
)
web_packages=(emscripten dpkg-dev)
server_packages=(nats-server openssl)

sodium_cache=/var/cache/zendorak/libsodium

[ $# -gt 0 ] || set -- play
packages=()
web=false
for group in "$@"; do
    case $group in
        play) packages+=("${play_packages[@]}") ;;
        test) packages+=("${test_packages[@]}") ;;
        web) packages+=("${web_packages[@]}"); web=true ;;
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
# Every make target runs this: nothing to do must cost next to nothing.
if [ ${#missing[@]} -eq 0 ] && { ! $web || [ -f "$sodium_cache/source/configure.ac" ]; }; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The deb-src twins of the Debian archives that apt already reads, in
# deb822 and one-line form; other archives may carry no sources at all.
write_source_entries() {
    local deb822=/etc/apt/sources.list.d/zendorak-sources.sources
    local oneline=/etc/apt/sources.list.d/zendorak-sources.list
    local files=()
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$deb822" ] && files+=("$file")
    done
    if [ ${#files[@]} -gt 0 ]; then
        awk -v RS= -v ORS='\n\n' '
            /(^|\n)Types:[^\n]*deb( |\n|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?( |\n|$)/ {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
            }' "${files[@]}" | $sudo tee "$deb822" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n -E 's@^deb( +\[[^]]*\])?( +[^ ]+/debian(-security)?/?) @deb-src\1\2 @p' \
            /etc/apt/sources.list | $sudo tee "$oneline" >/dev/null
    fi
}

# apt-get source unpacks into a directory named after the version; the build
# looks for a fixed one, so it is unpacked beside and then moved in whole.
fetch_sodium_source() {
    # grep reads to the end: with -q, apt-cache could die of SIGPIPE and
    # pipefail report a source it does know as missing.
    if ! apt-cache showsrc libsodium 2>/dev/null | grep '^Package: libsodium' >/dev/null; then
        echo "Adding deb-src entries for Debian's libsodium source"
        write_source_entries
        $sudo apt-get update -qq
    fi
    $sudo mkdir -p "${sodium_cache%/*}"
    local work
    work=$($sudo mktemp -d "${sodium_cache%/*}/libsodium.XXXXXX")
    # Open to the user who runs this with sudo; apt downloads as its own
    # user where that user may write.
    $sudo chmod 0755 "$work"
    if id _apt >/dev/null 2>&1; then
        $sudo chown _apt "$work"
    fi
    echo "Fetching Debian's libsodium source into $sodium_cache"
    (cd "$work" && $sudo apt-get source -qq --download-only libsodium)
    # apt-get source has checked the files against the archive's signed
    # index; dpkg-source would only add that it lacks the uploader's key.
    $sudo dpkg-source -q --no-check -x "$work"/libsodium_*.dsc "$work/source" >/dev/null
    $sudo rm -rf "$sodium_cache"
    $sudo mkdir -p "$sodium_cache"
    $sudo mv "$work/source" "$sodium_cache/source"
    $sudo mv "$work"/libsodium_* "$sodium_cache/"
    $sudo rm -rf "$work"
    $sudo chmod -R a+rX "$sodium_cache"
}

if $web && [ ! -f "$sodium_cache/source/configure.ac" ]; then
    fetch_sodium_source
fi
