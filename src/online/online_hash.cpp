// Labelled BLAKE2b.
#include "online/online_hash.h"

#include <sodium.h>

// Views the text's own bytes without copying them, so the span is only good while the text's
// storage lives.
std::span<const std::uint8_t> textBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds libsodium's unkeyed generic hash with the label, then each part, each preceded by its size
// as two big-endian bytes. So ("ab", "c") hashes 00 02 'a' 'b' 00 01 'c', and ("a", "bc") hashes
// 00 01 'a' 00 02 'b' 'c', which differ.
void labelledHash(std::span<std::uint8_t> out, std::string_view label,
                  std::initializer_list<std::span<const std::uint8_t>> parts) {
    crypto_generichash_state state;
    // The output length is a BLAKE2b parameter, so a 16-byte hash is not the first half of a
    // 32-byte hash of the same input.
    crypto_generichash_init(&state, nullptr, 0, out.size());
    auto addWithLength = [&state](std::span<const std::uint8_t> part) {
        const std::array<std::uint8_t, 2> length = {static_cast<std::uint8_t>(part.size() >> 8),
                                                    static_cast<std::uint8_t>(part.size())};
        crypto_generichash_update(&state, length.data(), length.size());
        crypto_generichash_update(&state, part.data(), part.size());
    };
    addWithLength(textBytes(label));
    for (std::span<const std::uint8_t> part : parts) {
        addWithLength(part);
    }
    crypto_generichash_final(&state, out.data(), out.size());
}

Bytes32 labelledHash(std::string_view label,
                     std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes32 out{};
    labelledHash(out, label, parts);
    return out;
}
