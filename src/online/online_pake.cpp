// The key exchange, one libsodium call per step.
#include "online/online_pake.h"

#include <sodium.h>

#include <array>

namespace {

// This string is mixed into both the generator hash and the key hash, so both sides must use it.
constexpr std::string_view channel = "zendorak.g2";

}  // namespace

bool startPake(PakeSide& side, const SessionCode& code, std::span<const std::uint8_t, 64> random) {
    // sodium_init returns a negative value only on failure; a repeat call is not an error.
    if (sodium_init() < 0) {
        return false;
    }
    std::array<std::uint8_t, crypto_core_ristretto255_HASHBYTES> pointHash{};
    // The generator depends on the password, so two sides with different passwords derive
    // unrelated points and keys.
    labelledHash(pointHash, "zendorak cpace generator",
                 {textBytes(channel), textBytes(code.nameplate), textBytes(code.password)});
    std::array<std::uint8_t, crypto_core_ristretto255_BYTES> generator{};
    crypto_core_ristretto255_from_hash(generator.data(), pointHash.data());
    // All 64 random bytes are reduced modulo the group order into a scalar.
    crypto_core_ristretto255_scalar_reduce(side.scalar.data(), random.data());
    return crypto_scalarmult_ristretto255(side.element.data(), side.scalar.data(),
                                          generator.data()) == 0;
}

bool finishPake(const PakeSide& side, const PakeElement& other, const PakeElement& joinerElement,
                const PakeElement& hostElement, const SessionCode& code, SessionKeys& keys) {
    Bytes32 shared{};
    // This fails when the other's point is not a valid encoding or the product is the identity.
    if (crypto_scalarmult_ristretto255(shared.data(), side.scalar.data(), other.data()) != 0) {
        return false;
    }
    // The password enters only through the generator. Both points are hashed in joiner-then-host
    // order on both sides.
    const Bytes32 secret = labelledHash(
        "zendorak cpace key",
        {textBytes(channel), textBytes(code.nameplate), joinerElement, hostElement, shared});
    // Four separate labels split one secret into two direction keys and two proofs.
    keys.hostToJoiner = labelledHash("zendorak host to joiner", {secret});
    keys.joinerToHost = labelledHash("zendorak joiner to host", {secret});
    keys.hostConfirms = labelledHash("zendorak host confirms", {secret});
    keys.joinerConfirms = labelledHash("zendorak joiner confirms", {secret});
    sodium_memzero(shared.data(), shared.size());
    return true;
}

bool confirmationMatches(const Bytes32& expected, const Bytes32& shown) {
    // sodium_memcmp compares in constant time.
    return sodium_memcmp(expected.data(), shown.data(), expected.size()) == 0;
}
