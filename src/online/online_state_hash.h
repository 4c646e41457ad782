// Hashes of the game's state, compared between the two machines of an
// online game to catch any difference in their frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct Image;

// Every field of the record that a frame can change, not the world picture.
std::uint64_t recordHash();

// The pixels of an image, folded into `hash`; nothing for no image.
std::uint64_t imageHash(const Image* image, std::uint64_t hash);

// The record and the world picture at once.
std::uint64_t onlineStateHash();

// What the two machines compare every `frames` frames, with its cost spread
// evenly over them: after each frame one slice of the world picture's rows
// is folded in, and the check itself adds the record. Both machines fold the
// same slices after the same frames, so equal games give equal checks, and a
// difference in the picture that lasts shows in the next check or the one
// after. Only a shot's landing changes the picture, and only a few rows of
// it, so each slice's sums are kept with the stamp of its rows: a slice whose
// rows have not changed since is not read again, and the check comes out the
// same either way.
constexpr std::size_t pixelLanes = 16;

struct SliceSums {
    std::uint64_t rowsStamp = 0;  // 0: not read yet
    std::array<std::uint32_t, pixelLanes> lanes{};
};

struct SpreadStateHash {
    std::uint64_t world = 0;
    std::vector<SliceSums> slices;  // one a frame of the check
};

void foldWorldSlice(SpreadStateHash& spread, std::uint32_t frame, std::uint32_t frames);
std::uint64_t finishStateCheck(SpreadStateHash& spread);
