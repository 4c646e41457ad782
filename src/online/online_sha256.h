// SHA-256 and HMAC-SHA-256, small and dependency-free: the online game
// derives its subjects from a hash of the session code and tags every
// message with an HMAC keyed by it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> message);

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// A key's two padded blocks, hashed once: every later tag with the key then
// costs two or three compressions instead of four or five.
struct HmacKey {
    std::array<std::uint32_t, 8> inner{};
    std::array<std::uint32_t, 8> outer{};
};

HmacKey prepareHmacKey(std::span<const std::uint8_t> key);
Sha256Digest hmacSha256(const HmacKey& key, std::span<const std::uint8_t> message);

// Tests: whether the processor's SHA instructions may be used (they are by
// default, where the processor has them); answers whether it has them.
bool allowSha256Instructions(bool allowed);

// The bytes of a text, for hashing words and codes.
std::span<const std::uint8_t> textBytes(std::string_view text);
