/*
 * Keeps one bitset of held keys for each source. A key's flag in the key table is the OR over all
 * sources, and it is recomputed for just the keys a source changes.
 */
#include "core/key_sources.h"

#include <bitset>
#include <map>

#include "core/input.h"

namespace {

// A function-local static, so the map exists on first use whatever the order of static start-up.
std::map<KeySource, std::bitset<keyCount>>& heldBySource() {
    static std::map<KeySource, std::bitset<keyCount>> held;
    return held;
}

// The key table's flag for this key from what every source holds.
void updateKey(int code) {
    bool held = false;
    for (const auto& [source, keys] : heldBySource()) {
        held = held || keys.test(static_cast<std::size_t>(code));
    }
    setKeyHeld(code, held);
}

}  // namespace

void setSourceKeyHeld(KeySource source, int code, bool held) {
    if (!isKeyCode(code)) {
        return;
    }
    heldBySource()[source].set(static_cast<std::size_t>(code), held);
    updateKey(code);
}

void releaseSource(KeySource source) {
    const auto found = heldBySource().find(source);
    if (found == heldBySource().end()) {
        return;
    }
    // Copied before the erase destroys the entry; the copy names the keys to recompute now that
    // this source no longer counts.
    const std::bitset<keyCount> released = found->second;
    heldBySource().erase(found);
    for (int code = 0; code < keyCount; ++code) {
        if (released.test(static_cast<std::size_t>(code))) {
            updateKey(code);
        }
    }
}

void releaseAllSources() {
    heldBySource().clear();
    releaseAllKeys();
}
