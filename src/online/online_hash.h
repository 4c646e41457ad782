// The online game's one hash: BLAKE2b (libsodium's generic hash) over a
// label and parts, each part preceded by its length so that no two lists of
// parts hash alike.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

using Bytes32 = std::array<std::uint8_t, 32>;

std::span<const std::uint8_t> textBytes(std::string_view text);

// BLAKE2b of the label and the parts, `out.size()` bytes (16 to 64).
void labelledHash(std::span<std::uint8_t> out, std::string_view label,
                  std::initializer_list<std::span<const std::uint8_t>> parts);

Bytes32 labelledHash(std::string_view label,
                     std::initializer_list<std::span<const std::uint8_t>> parts);
