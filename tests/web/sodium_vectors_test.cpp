// The desktop's libsodium against the vectors the page's must match too
// (sodium_check.cpp runs them on the emscripten build).
#include "sodium_vectors.h"

#include <gtest/gtest.h>

namespace {

// All mismatches, one a line, so that a failure shows each of them.
std::string lines(const std::vector<std::string>& mismatches) {
    std::string text;
    for (const std::string& mismatch : mismatches) {
        text += mismatch + "\n";
    }
    return text;
}

TEST(SodiumVectors, Blake2bMatchesThePublishedDigests) {
    EXPECT_EQ(lines(blake2bMismatches()), "");
}

TEST(SodiumVectors, Ristretto255MatchesRfc9496) {
    EXPECT_EQ(lines(ristretto255Mismatches()), "");
}

TEST(SodiumVectors, AeadsMatchTheirVectorsAndRefuseTampering) {
    EXPECT_EQ(lines(aeadMismatches()), "");
}

TEST(SodiumVectors, RandomExchangesAgreeAndRandomKeysSeal) {
    EXPECT_EQ(lines(randomRoundTripMismatches()), "");
}

}  // namespace
