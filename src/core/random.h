// The game's random source: MT19937, one uniform double in [0, 1) per draw.
#pragma once

#include <cstdint>

void seedRandom();  // from a high-resolution clock: every run differs
void seedRandomWith(std::uint32_t seed);
double randomUnit();  // next 32-bit output / 2^32

// What puts the random source back where it stood, for replays: the seed it
// was last given and the draws taken from it since.
std::uint32_t randomSeedInUse();
std::uint64_t randomUnitsDrawn();
// Seeds with `seed` and throws `draws` outputs away, as if drawn.
void seedRandomAfterDraws(std::uint32_t seed, std::uint64_t draws);
