/*
 * Converts between the key table and the one-byte key bits. heldKeyBits packs the eight game keys
 * into a byte, and steerKeyBits writes a byte back into the steered table. Both walk the same
 * pairing of scan code and bit.
 */
#include "core/key_bits.h"

#include <array>

#include "core/input.h"

namespace {

struct KeyBit {
    int code;
    std::uint8_t bit;
};

// These eight pairs are the whole mapping, so any key not listed here is neither recorded nor
// steered.
constexpr std::array<KeyBit, 8> keyBits{{{key::left, keybit::left},
                                         {key::right, keybit::right},
                                         {key::up, keybit::up},
                                         {key::down, keybit::down},
                                         {key::enter, keybit::enter},
                                         {key::q, keybit::q},
                                         {key::space, keybit::space},
                                         {key::l, keybit::l}}};

}  // namespace

std::uint8_t heldKeyBits(bool (*held)(int code)) {
    std::uint8_t keys = 0;
    for (const KeyBit& entry : keyBits) {
        if (held(entry.code)) {
            keys |= entry.bit;
        }
    }
    return keys;
}

void steerKeyBits(std::uint8_t keys) {
    for (const KeyBit& entry : keyBits) {
        setSteeredKey(entry.code, (keys & entry.bit) != 0);
    }
}
