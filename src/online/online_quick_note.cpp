// Notes and the pair's keys, one libsodium call per step.
#include "online/online_quick_note.h"

#include <sodium.h>

#include <algorithm>

namespace {

// The label goes first in what is signed, so a signature made for a note is only ever over bytes
// that begin with this label.
constexpr std::string_view signedLabel = "zendorak quick note";
// The signed body is version, kind and delay (3 bytes), the key (32) and `seen` (8), 43 bytes in
// all. The 64-byte signature starts at this offset, so 43 + 64 = 107, the note's size.
constexpr std::size_t signedSize = 3 + 32 + 8;
using SignedPart = std::array<std::uint8_t, signedLabel.size() + signedSize>;

// What the signature covers: a label of its own, then the note's body.
SignedPart signedPart(std::span<const std::uint8_t> body) {
    SignedPart part{};
    std::copy(signedLabel.begin(), signedLabel.end(), part.begin());
    // This copies exactly signedSize bytes of `body`. Both callers pass a full 107-byte note:
    // readQuickNote checks the size before it gets here.
    std::copy_n(body.begin(), signedSize, part.begin() + signedLabel.size());
    return part;
}

}  // namespace

bool makeQuickKeys(QuickKeys& keys, std::span<const std::uint8_t, 32> random) {
    // sodium_init returns 0, or 1 if already started, on success, and -1 on failure, so only a
    // negative value stops here.
    if (sodium_init() < 0) {
        return false;
    }
    // The key pair follows from the seed alone, so the 32 random bytes are the whole secret of
    // this wait's key.
    return crypto_sign_seed_keypair(keys.publicKey.data(), keys.secretKey.data(), random.data()) ==
           0;
}

std::vector<std::uint8_t> writeQuickNote(const QuickNote& note, const QuickKeys& keys) {
    std::vector<std::uint8_t> bytes(quickNoteSize);
    bytes[0] = quickNoteVersion;
    bytes[1] = static_cast<std::uint8_t>(note.kind);
    bytes[2] = note.inputDelay;
    std::copy(keys.publicKey.begin(), keys.publicKey.end(), bytes.begin() + 3);
    // `seen` is stored little-endian: byte 35 + i holds bits 8i to 8i+7. For example, 0x0102 gives
    // bytes[35] = 0x02 and bytes[36] = 0x01.
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[35 + i] = static_cast<std::uint8_t>(note.seen >> (8 * i));
    }
    // The first 43 bytes are filled before the signature is computed. The signature then goes into
    // bytes 43 to 106. Its length is not asked for, because a detached signature always takes 64
    // bytes.
    const SignedPart message = signedPart(bytes);
    crypto_sign_detached(bytes.data() + signedSize, nullptr, message.data(), message.size(),
                         keys.secretKey.data());
    return bytes;
}

bool readQuickNote(std::span<const std::uint8_t> bytes, QuickNote& note) {
    // A kind outside 1 to 3 is refused here, so the cast to QuickKind further down only ever sees
    // a declared value.
    if (bytes.size() != quickNoteSize || bytes[0] != quickNoteVersion || bytes[1] < 1 ||
        bytes[1] > 3) {
        return false;
    }
    // The key is copied into `note` before the checks below, so on false `note.key` may already
    // hold these bytes.
    std::copy_n(bytes.begin() + 3, 32, note.key.begin());
    Bytes32 curve{};
    // Any key accepted here has an X25519 form, so quickSession's conversion of the other's public
    // key will not fail on it.
    if (crypto_sign_ed25519_pk_to_curve25519(curve.data(), note.key.data()) != 0) {
        return false;
    }
    const SignedPart message = signedPart(bytes);
    if (crypto_sign_verify_detached(bytes.data() + signedSize, message.data(), message.size(),
                                    note.key.data()) != 0) {
        return false;
    }
    note.kind = static_cast<QuickKind>(bytes[1]);
    note.inputDelay = bytes[2];
    note.seen = 0;
    // This reads back the little-endian `seen` from byte 42 down to byte 35.
    for (int i = 7; i >= 0; --i) {
        note.seen = (note.seen << 8) | bytes[35 + static_cast<std::size_t>(i)];
    }
    return true;
}

bool quickSession(const QuickKeys& own, const Bytes32& first, const Bytes32& second,
                  QuickSession& session) {
    // `other` is second when this side's key is first, and first otherwise.
    const Bytes32& other = own.publicKey == first ? second : first;
    Bytes32 ownCurve{};
    Bytes32 otherCurve{};
    Bytes32 shared{};
    const bool agreed =
        crypto_sign_ed25519_sk_to_curve25519(ownCurve.data(), own.secretKey.data()) == 0 &&
        crypto_sign_ed25519_pk_to_curve25519(otherCurve.data(), other.data()) == 0 &&
        crypto_scalarmult(shared.data(), ownCurve.data(), otherCurve.data()) == 0;
    // The converted secret scalar is wiped whether or not the agreement worked.
    sodium_memzero(ownCurve.data(), ownCurve.size());
    if (!agreed) {
        return false;
    }
    // The secret hashes both keys in the queue's order along with the shared point. Both sides
    // pass the same `first` and `second`, so they derive the same secret. Each session value then
    // comes from it under its own label, so no two of them coincide.
    const Bytes32 secret = labelledHash("zendorak quick secret", {first, second, shared});
    sodium_memzero(shared.data(), shared.size());
    session.hostToJoiner = labelledHash("zendorak quick host to joiner", {secret});
    session.joinerToHost = labelledHash("zendorak quick joiner to host", {secret});
    session.hostConfirms = labelledHash("zendorak quick host confirms", {secret});
    session.joinerConfirms = labelledHash("zendorak quick joiner confirms", {secret});
    session.subjectsTag = labelledHash("zendorak quick subjects", {secret});
    return true;
}
