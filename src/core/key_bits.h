// The game keys of one frame as one byte, a bit each: online messages and
// replay files carry the same bits, so a game played online replays as one.
#pragma once

#include <cstdint>

namespace keybit {
constexpr std::uint8_t left = 1;
constexpr std::uint8_t right = 2;
constexpr std::uint8_t up = 4;
constexpr std::uint8_t down = 8;
constexpr std::uint8_t enter = 16;
constexpr std::uint8_t q = 32;
constexpr std::uint8_t space = 64;
constexpr std::uint8_t l = 128;
}  // namespace keybit

// The bits of the game keys that `held` reports held: keyDown for what the
// game reads, localKeyDown for this machine's own keys.
std::uint8_t heldKeyBits(bool (*held)(int code));

// Steers each game key as its bit says; other keys are left as they are.
void steerKeyBits(std::uint8_t keys);
