// Hashes of the game's state, compared between the two machines of an
// online game to catch any difference in their frames.
#pragma once

#include <cstdint>

struct Image;

// Every field of the record that a frame can change, not the world picture.
std::uint64_t recordHash();

// The pixels of an image, folded into `hash`; nothing for no image.
std::uint64_t imageHash(const Image* image, std::uint64_t hash);

// The record and the world picture: what the two machines compare.
std::uint64_t onlineStateHash();
