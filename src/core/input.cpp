// The key table. The window backend writes it from its own thread while the
// game reads it, so every flag is atomic; a read never blocks.
#include "core/input.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<bool>, keyCount> heldKeys{};
std::array<std::atomic<bool>, keyCount> steeredKeys{};
std::atomic<bool> steering{false};

}  // namespace

bool keyDown(int code) {
    if (!isKeyCode(code)) {
        return false;
    }
    const auto& table = steering.load(std::memory_order_relaxed) ? steeredKeys : heldKeys;
    return table[code].load(std::memory_order_relaxed);
}

bool localKeyDown(int code) {
    return isKeyCode(code) && heldKeys[code].load(std::memory_order_relaxed);
}

void steerKeys(bool steered) {
    for (auto& key : steeredKeys) {
        key.store(false, std::memory_order_relaxed);
    }
    steering.store(steered, std::memory_order_relaxed);
}

bool keysSteered() {
    return steering.load(std::memory_order_relaxed);
}

void setSteeredKey(int code, bool held) {
    if (isKeyCode(code)) {
        steeredKeys[code].store(held, std::memory_order_relaxed);
    }
}

void setKeyHeld(int code, bool held) {
    if (isKeyCode(code)) {
        heldKeys[code].store(held, std::memory_order_relaxed);
    }
}

void releaseAllKeys() {
    for (auto& key : heldKeys) {
        key.store(false, std::memory_order_relaxed);
    }
}
