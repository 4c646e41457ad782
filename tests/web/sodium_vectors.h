// libsodium against published vectors, for the primitives online play uses:
// BLAKE2b (crypto_generichash), ristretto255 and ChaCha20-Poly1305 in its
// IETF and extended-nonce forms. The desktop's libsodium and the page's,
// built with emscripten from Debian's source, run the same checks, so both
// give the same answers as the references and so as each other.
#pragma once

#include <string>
#include <vector>

// Each returns one line per vector that libsodium answers differently, naming
// the vector, what was expected and what came out; none when all agree.
std::vector<std::string> blake2bMismatches();
std::vector<std::string> ristretto255Mismatches();
std::vector<std::string> aeadMismatches();

// Random keys, nonces and scalars: the steps of a key exchange agree on both
// sides, and a sealed message opens only with its own key, nonce and data.
std::vector<std::string> randomRoundTripMismatches();
