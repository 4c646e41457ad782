#!/usr/bin/env bash
# clang-tidy and cppcheck over src/, then the layers of its folders; any
# finding fails. The `test` preset's build directory holds the
# compile_commands.json that describes the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build/test
cmake --preset test >/dev/null

mapfile -t sources < <(find src -name '*.cpp' | sort)
echo "clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet

echo "cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
    --enable=warning,style,performance,portability --inline-suppr \
    --suppress=missingIncludeSystem --suppress=unusedFunction \
    -I src src
echo "layers"
# Each folder includes only those below it: platform, battlefield, ballistics,
# game. Of game/, the two middle folders include only the record.
crossings=$(
    grep -rn '#include "' src/platform | grep -v '#include "platform/' || true
    grep -rn '#include "\(ballistics\|game\)/' src/battlefield | grep -v '"game/game_session.h"' || true
    grep -rn '#include "game/' src/ballistics | grep -v '"game/game_session.h"' || true
)
if [[ -n "$crossings" ]]; then
    echo "includes against the layers:"
    echo "$crossings"
    exit 1
fi
echo "lint: no findings"
