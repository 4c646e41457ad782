// Commit and reveal of the seed halves.
#include "online/online_seed.h"

#include <string>
#include <string_view>

namespace {

Sha256Digest hashWithLabel(std::string_view label, const Sha256Digest& first,
                           const Sha256Digest* second) {
    std::string message(label);
    message.append(first.begin(), first.end());
    if (second != nullptr) {
        message.append(second->begin(), second->end());
    }
    return sha256(textBytes(message));
}

}  // namespace

Sha256Digest commitmentTo(const Sha256Digest& seedHalf) {
    return hashWithLabel("zendorak seed commitment\n", seedHalf, nullptr);
}

bool revealMatches(const Sha256Digest& commitment, const Sha256Digest& seedHalf) {
    return commitmentTo(seedHalf) == commitment;
}

std::uint32_t agreedSeed(const Sha256Digest& hostHalf, const Sha256Digest& joinerHalf) {
    const Sha256Digest both = hashWithLabel("zendorak seed\n", hostHalf, &joinerHalf);
    return (std::uint32_t{both[0]} << 24) | (std::uint32_t{both[1]} << 16) |
           (std::uint32_t{both[2]} << 8) | std::uint32_t{both[3]};
}
