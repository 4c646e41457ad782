// The game keys of a frame as one byte: what online messages and replay files
// carry, so each key must keep its own bit and only the game keys have one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/input.h"
#include "core/key_bits.h"

namespace {

struct KeyAndBit {
    int code;
    std::uint8_t bit;
};

constexpr std::array<KeyAndBit, 8> gameKeys{{{key::left, 1},
                                             {key::right, 2},
                                             {key::up, 4},
                                             {key::down, 8},
                                             {key::enter, 16},
                                             {key::q, 32},
                                             {key::space, 64},
                                             {key::l, 128}}};

TEST(KeyBits, EachGameKeyHoldsItsOwnBitAndOtherKeysNone) {
    steerKeys(false);
    releaseAllKeys();
    setKeyHeld(key::escape, true);
    EXPECT_EQ(heldKeyBits(keyDown), 0);
    for (const KeyAndBit& entry : gameKeys) {
        setKeyHeld(entry.code, true);
        EXPECT_EQ(heldKeyBits(keyDown), entry.bit) << "key " << entry.code;
        setKeyHeld(entry.code, false);
    }
    releaseAllKeys();
}

TEST(KeyBits, EveryByteSteersTheKeysThatReadItBackAndLeavesTheLocalOnesAlone) {
    steerKeys(false);
    releaseAllKeys();
    setKeyHeld(key::space, true);
    steerKeys(true);
    setSteeredKey(key::escape, true);
    for (int keys = 0; keys < 256; ++keys) {
        steerKeyBits(static_cast<std::uint8_t>(keys));
        EXPECT_EQ(heldKeyBits(keyDown), keys);
    }
    EXPECT_TRUE(keyDown(key::escape));
    EXPECT_EQ(heldKeyBits(localKeyDown), keybit::space);
    steerKeys(false);
    releaseAllKeys();
}

}  // namespace
