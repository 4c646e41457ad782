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
# Each folder of src/ includes only itself and the folders before it in this
# order; online, computer, sound and replay sit side by side and never include one
# another; the backends come last and never include one another. No exceptions.
layers=(core net session battlefield ballistics game online computer sound replay modes)
siblings=(online computer sound replay)
backends=(backends/headless backends/sdl backends/web backends/sockets)
crossings=""
check_folder() {
    local folder=$1
    shift
    local allowed=("$folder" "$@")
    local pattern
    pattern=$(printf '%s/|' "${allowed[@]}")
    crossings+=$'\n'$(grep -rn '#include "' "src/$folder" --include='*.h' --include='*.cpp' |
        grep -Ev "#include \"(${pattern%|})" || true)
}
for i in "${!layers[@]}"; do
    below=()
    for folder in "${layers[@]:0:$i}"; do
        if [[ " ${siblings[*]} " == *" ${layers[$i]} "* && " ${siblings[*]} " == *" $folder "* ]]; then
            continue
        fi
        below+=("$folder")
    done
    check_folder "${layers[$i]}" "${below[@]}"
done
for backend in "${backends[@]}"; do
    check_folder "$backend" "${layers[@]}"
done
unplaced=$(find src -name '*.cpp' -o -name '*.h' | grep -Ev "^src/($(IFS='|'; echo "${layers[*]}|${backends[*]}"))/" || true)
crossings=$(sed '/^$/d' <<<"$crossings")
if [[ -n "$crossings$unplaced" ]]; then
    echo "includes against the layers, or sources outside every layer:"
    printf '%s\n' "$crossings" "$unplaced" | sed '/^$/d'
    exit 1
fi
echo "lint: no findings"
