// The page's libsodium, built with emscripten, against the vectors the
// desktop's passes too (sodium_vectors_test.cpp); run by node. Prints each
// mismatch and exits 1 if there is any.
#include <cstdio>

#include "sodium_vectors.h"

int main() {
    std::vector<std::string> mismatches;
    for (const auto& found : {blake2bMismatches(), ristretto255Mismatches(), aeadMismatches(),
                              randomRoundTripMismatches()}) {
        mismatches.insert(mismatches.end(), found.begin(), found.end());
    }
    for (const std::string& mismatch : mismatches) {
        std::printf("mismatch: %s\n", mismatch.c_str());
    }
    if (!mismatches.empty()) {
        return 1;
    }
    std::printf("libsodium in WebAssembly: every vector matches\n");
    return 0;
}
