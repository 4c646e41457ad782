// The battlefield's seed, chosen by neither player alone: each commits to a
// random half by sending its hash, reveals the half only once the other's
// commitment is in, and the seed is a hash of both halves.
#pragma once

#include <cstdint>

#include "online/online_hash.h"

Bytes32 commitmentTo(const Bytes32& seedHalf);

bool revealMatches(const Bytes32& commitment, const Bytes32& seedHalf);

std::uint32_t agreedSeed(const Bytes32& hostHalf, const Bytes32& joinerHalf);
