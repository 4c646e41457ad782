// Commit and reveal of the seed halves.
#include "online/online_seed.h"

#include <sodium.h>

Bytes32 commitmentTo(const Bytes32& seedHalf) {
    // The label keeps a commitment from ever equalling the seed hash of the same bytes.
    return labelledHash("zendorak seed commitment", {seedHalf});
}

bool revealMatches(const Bytes32& commitment, const Bytes32& seedHalf) {
    const Bytes32 expected = commitmentTo(seedHalf);
    // libsodium's comparison takes the same time wherever the bytes first differ.
    return sodium_memcmp(commitment.data(), expected.data(), expected.size()) == 0;
}

std::uint32_t agreedSeed(const Bytes32& hostHalf, const Bytes32& joinerHalf) {
    const Bytes32 both = labelledHash("zendorak seed", {hostHalf, joinerHalf});
    // The seed is the hash's first four bytes, big-endian; both sides must pass the halves in
    // host, joiner order.
    return (std::uint32_t{both[0]} << 24) | (std::uint32_t{both[1]} << 16) |
           (std::uint32_t{both[2]} << 8) | std::uint32_t{both[3]};
}
