#!/usr/bin/env bash
# Builds the browser page with Debian's emscripten, and with "tests" also the
# frame replay that the browser tests run.
#   scripts/build-web.sh BUILD_DIR [tests]
# The page ends up in BUILD_DIR/page, the replay in BUILD_DIR/replay.
set -euo pipefail

dir=${1:?usage: build-web.sh BUILD_DIR [tests]}
tests=OFF
if [[ ${2:-} == tests ]]; then
    tests=ON
fi
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in emcmake emcc; do
    command -v "$tool" >/dev/null ||
        { echo "build-web.sh: $tool is missing: install the emscripten package" >&2; exit 1; }
done
# Debian's emscripten keeps the Node.js modules of its JavaScript optimiser
# here, where a node that is not Debian's own does not look.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZENDORAK_TESTS="$tests" \
    -DZENDORAK_BENCHMARKS=OFF -DZENDORAK_GAME=OFF -DZENDORAK_SOAK=OFF >/dev/null
# A build of its own, also when make calls this: make's job slots do not
# reach a command that a CMake custom target runs.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build "$dir" -j "${JOBS:-2}"
