// The battlefield's seed, chosen by neither player alone: each commits to a
// random half by sending its hash, reveals the half only once the other's
// commitment is in, and the seed is a hash of both halves.
#pragma once

#include <cstdint>

#include "online/online_sha256.h"

Sha256Digest commitmentTo(const Sha256Digest& seedHalf);

bool revealMatches(const Sha256Digest& commitment, const Sha256Digest& seedHalf);

std::uint32_t agreedSeed(const Sha256Digest& hostHalf, const Sha256Digest& joinerHalf);
