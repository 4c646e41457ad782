#!/usr/bin/env bash
# Builds the headless test suite and the soak run with AddressSanitizer (its
# leak check included) and UndefinedBehaviorSanitizer, then runs both through
# CTest. Any report stops the program that made it, so it fails the run. The
# flags and the sanitizers' options are those of the `sanitizers` preset.
#   scripts/sanitize.sh        (builds in build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}

start=$(date +%s)
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers -j "$jobs"
# More tests than cores: the online ones mostly wait on servers and peers.
ctest --preset sanitizers -j "$((jobs * 2))"
echo "sanitize: tests and soak clean under ASan, LSan and UBSan in $(($(date +%s) - start)) s"
