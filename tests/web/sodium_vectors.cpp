// The vectors: RFC 7693 and Python's hashlib for BLAKE2b, RFC 9496 (which
// libsodium's own tests carry) for ristretto255, RFC 8439 and libsodium's
// tests for the two AEADs.
#include "sodium_vectors.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(std::string_view text) {
    Bytes bytes(text.size() / 2);
    if (bytes.empty()) {
        // An empty string gives an empty vector straight away, so sodium_hex2bin is only called
        // when there is at least one byte to write. An odd trailing character is dropped by the
        // halving above, e.g. "abc" gives one byte.
        return bytes;  // libsodium's pointers must never be null, even for nothing
    }
    // The three null arguments mean no characters are skipped, and neither the decoded length nor
    // where parsing stopped is reported. The result therefore rests on the sizes computed above.
    sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, nullptr, nullptr);
    return bytes;
}

std::string hex(const Bytes& bytes) {
    // sodium_bin2hex writes two lowercase digits per byte and then a terminating NUL, so the
    // buffer needs one extra character, e.g. 3 bytes need 7.
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    // Drops that NUL so the text compares equal to the expected vectors, which carry no
    // terminator.
    text.pop_back();
    return text;
}

Bytes textBytes(std::string_view text) {
    // The raw characters with no terminator, so "abc" hashes as exactly three bytes, as the
    // vectors assume.
    return {text.begin(), text.end()};
}

void expectHex(std::vector<std::string>& mismatches, const std::string& vector, const Bytes& found,
               std::string_view expected) {
    // Comparison is on lowercase hex, so the expected vectors must be written in lowercase too.
    if (hex(found) != expected) {
        mismatches.push_back(vector + ": expected " + std::string(expected) + ", got " +
                             hex(found));
    }
}

void expectTrue(std::vector<std::string>& mismatches, const std::string& what, bool holds) {
    if (!holds) {
        mismatches.push_back(what);
    }
}

// Produces a digest of exactly the requested length, 32 or 64 bytes in the vectors below.
Bytes blake2b(const Bytes& message, const Bytes& key, std::size_t length) {
    Bytes digest(length);
    // An empty key is passed as null with length zero, which gives libsodium's unkeyed hash rather
    // than a hash keyed with nothing.
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(),
                       key.empty() ? nullptr : key.data(), key.size());
    return digest;
}

// A scalar of ristretto255 with a small value, little-endian.
Bytes smallScalar(std::uint8_t value) {
    Bytes scalar(crypto_core_ristretto255_SCALARBYTES, 0);
    // Only the lowest byte is set and the rest stay zero, so, read little-endian, the scalar
    // equals value, e.g. 3 gives 03 00 … 00.
    scalar[0] = value;
    return scalar;
}

// The AEAD vectors share RFC 8439's key, data and message; the extended
// nonce is libsodium's.
constexpr std::string_view sunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
    "future, sunscreen would be it.";
constexpr std::string_view aeadKey =
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f";
constexpr std::string_view aeadData = "50515253c0c1c2c3c4c5c6c7";

// One row per AEAD, so the same seal, open and tampering code serves both ciphers; only the nonce
// length and the two functions differ.
struct Aead {
    const char* name;
    std::size_t nonceBytes;
    // Matches libsodium's encrypt: output, output length, message and its length, additional data
    // and its length, the unused secret nonce, public nonce and key.
    int (*seal)(unsigned char*, unsigned long long*, const unsigned char*, unsigned long long,
                const unsigned char*, unsigned long long, const unsigned char*,
                const unsigned char*, const unsigned char*);
    // Matches libsodium's decrypt, whose third argument is the unused secret nonce, placed before
    // the ciphertext.
    int (*open)(unsigned char*, unsigned long long*, unsigned char*, const unsigned char*,
                unsigned long long, const unsigned char*, unsigned long long, const unsigned char*,
                const unsigned char*);
};

const std::array<Aead, 2> aeads = {{
    {"chacha20poly1305-ietf", crypto_aead_chacha20poly1305_ietf_NPUBBYTES,
     crypto_aead_chacha20poly1305_ietf_encrypt, crypto_aead_chacha20poly1305_ietf_decrypt},
    {"xchacha20poly1305-ietf", crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
     crypto_aead_xchacha20poly1305_ietf_encrypt, crypto_aead_xchacha20poly1305_ietf_decrypt},
}};

Bytes seal(const Aead& aead, const Bytes& message, const Bytes& data, const Bytes& nonce,
           const Bytes& key) {
    // The ciphertext is the message plus a 16-byte tag; both ciphers here add a tag of that size.
    Bytes sealed(message.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
    unsigned long long length = 0;
    // The secret-nonce argument is always null, since these constructions take none.
    aead.seal(sealed.data(), &length, message.data(), message.size(), data.data(), data.size(),
              nullptr, nonce.data(), key.data());
    // Trims the buffer to the length libsodium reports, so the hex comparison sees only what was
    // written.
    sealed.resize(length);
    return sealed;
}

// The message, or nothing when it does not open.
std::string open(const Aead& aead, const Bytes& sealed, const Bytes& data, const Bytes& nonce,
                 const Bytes& key) {
    // The opened message is 16 bytes shorter than the sealed input, so a buffer of the sealed size
    // is always large enough.
    Bytes message(sealed.size());
    unsigned long long length = 0;
    if (aead.open(message.data(), &length, nullptr, sealed.data(), sealed.size(), data.data(),
                  data.size(), nonce.data(), key.data()) != 0) {
        // A refused message comes back as an empty string, so callers test emptiness. This only
        // works because the sunscreen message is not empty.
        return {};
    }
    return {message.begin(), message.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Every way a sealed message may be changed on its way: it must not open.
void expectTamperingRefused(std::vector<std::string>& mismatches, const Aead& aead,
                            const Bytes& sealed, const Bytes& data, const Bytes& nonce,
                            const Bytes& key) {
    // Each variant changes exactly one input by one bit or one byte, so a refusal can be traced to
    // that single change. The sealed text and the data must be non-empty, and the key at least 32
    // bytes.
    const std::string name = aead.name;
    Bytes flippedText = sealed;
    // Flips a bit of the first ciphertext byte, leaving the tag at the end untouched.
    flippedText[0] ^= 1U;
    Bytes flippedTag = sealed;
    flippedTag.back() ^= 0x80U;
    // Drops the last tag byte, so the length no longer matches.
    const Bytes cut(sealed.begin(), sealed.end() - 1);
    Bytes otherData = data;
    otherData[0] ^= 1U;
    Bytes otherNonce = nonce;
    otherNonce.back() ^= 1U;
    Bytes otherKey = key;
    otherKey[31] ^= 1U;
    // The unchanged inputs must open first, otherwise the refusals below would prove nothing.
    expectTrue(mismatches, name + ": does not open",
               open(aead, sealed, data, nonce, key) == sunscreen);
    expectTrue(mismatches, name + ": a changed byte opened",
               open(aead, flippedText, data, nonce, key).empty());
    expectTrue(mismatches, name + ": a changed tag opened",
               open(aead, flippedTag, data, nonce, key).empty());
    expectTrue(mismatches, name + ": a cut message opened",
               open(aead, cut, data, nonce, key).empty());
    expectTrue(mismatches, name + ": other data opened",
               open(aead, sealed, otherData, nonce, key).empty());
    expectTrue(mismatches, name + ": another nonce opened",
               open(aead, sealed, data, otherNonce, key).empty());
    expectTrue(mismatches, name + ": another key opened",
               open(aead, sealed, data, nonce, otherKey).empty());
}

}  // namespace

std::vector<std::string> blake2bMismatches() {
    struct Case {
        std::string_view message;
        std::string_view keyHex;
        std::size_t length;
        std::string_view digest;
    };
    // Each case names the message, the key in hex (empty for unkeyed), the digest length in bytes,
    // and the expected digest. The label built below reads, e.g., "BLAKE2b-256 of 'abc' key ''".
    const Case cases[] = {
        {"abc", "", 32, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {"abc", "", 64,
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"", "", 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 32,
         "d63a32d3e44738d7907f964316c241adaba0abfeabc32349677578a15a203f7f"},
    };
    std::vector<std::string> mismatches;
    for (const Case& c : cases) {
        expectHex(mismatches,
                  "BLAKE2b-" + std::to_string(c.length * 8) + " of '" + std::string(c.message) +
                      "' key '" + std::string(c.keyHex) + "'",
                  blake2b(textBytes(c.message), fromHex(c.keyHex), c.length), c.digest);
    }
    // In pieces, as a transcript is hashed.
    crypto_generichash_state state;
    // A null key of length zero and a 32-byte output, the same settings as the first case.
    crypto_generichash_init(&state, nullptr, 0, 32);
    // Each temporary from textBytes lives until the end of its statement, which covers the update
    // call.
    crypto_generichash_update(&state, textBytes("a").data(), 1);
    crypto_generichash_update(&state, textBytes("bc").data(), 2);
    Bytes digest(32);
    crypto_generichash_final(&state, digest.data(), digest.size());
    // Splitting "abc" into "a" and "bc" must not change the digest, so this is compared against
    // the first case's one-shot value.
    expectHex(mismatches, "BLAKE2b-256 of 'a' then 'bc'", digest, cases[0].digest);
    return mismatches;
}

std::vector<std::string> ristretto255Mismatches() {
    struct FromHash {
        std::string_view hash;
        std::string_view point;
    };
    const FromHash fromHashes[] = {
        {"5d1be09e3d0c82fc538112490e35701979d99e06ca3e2b5b54bffe8b4dc772c1"
         "4d98b696a1bbfb5ca32c436cc61c16563790306c79eaca7705668b47dffe5bb6",
         "3066f82a1a747d45120d1740f14358531a8f04bbffe6a819f86dfe50f44a0a46"},
        {"f116b34b8f17ceb56e8732a60d913dd10cce47a6d53bee9204be8b44f6678b27"
         "0102a56902e2488c46120e9276cfe54638286b9e4b3cdb470b542d46c2068d38",
         "f26e5b6f7d362d2d2a94c5d0e7602cb4773c95a2e5c31a64f133189fa76ed61b"},
        {"8422e1bbdaab52938b81fd602effb6f89110e1e57208ad12d9ad767e2e25510c"
         "27140775f9337088b982d83d7fcf0b2fa1edffe51952cbe7365e95c86eaf325c",
         "006ccd2a9e6867e6a2c5cea83d3302cc9de128dd2a9a57dd8ee7b9d7ffe02826"},
        {"ac22415129b61427bf464e17baee8db65940c233b98afce8d17c57beeb7876c2"
         "150d15af1cb1fb824bbd14955f2b57d08d388aab431a391cfc33d5bafb5dbbaf",
         "f8f0c87cf237953c5890aec3998169005dae3eca1fbb04548c635953c817f92a"},
        {"165d697a1ef3d5cf3c38565beefcf88c0f282b8e7dbd28544c483432f1cec767"
         "5debea8ebb4e5fe7d6f6e5db15f15587ac4d4d4a1de7191e0c1ca6664abcc413",
         "ae81e7dedf20a497e10c304a765c1767a42d6e06029758d2d7e8ef7cc4c41179"},
        {"a836e6c9a9ca9f1e8d486273ad56a78c70cf18f0ce10abb1c7172ddd605d7fd2"
         "979854f47ae1ccf204a33102095b4200e5befc0465accc263175485f0e17ea5c",
         "e2705652ff9f5e44d3e841bf1c251cf7dddb77d140870d1ab2ed64f1a9ce8628"},
        {"2cdc11eaeb95daf01189417cdddbf95952993aa9cb9c640eb5058d09702c7462"
         "2c9965a697a3b345ec24ee56335b556e677b30e6f90ac77d781064f866a3c982",
         "80bd07262511cdde4863f8a7434cef696750681cb9510eea557088f76d9e5065"},
    };
    std::vector<std::string> mismatches;
    for (const FromHash& c : fromHashes) {
        Bytes point(crypto_core_ristretto255_BYTES);
        // from_hash reads 64 bytes, the hash length, and writes a 32-byte encoded point.
        crypto_core_ristretto255_from_hash(point.data(), fromHex(c.hash).data());
        // The label carries only the first eight hex digits of the hash, enough to tell the cases
        // apart.
        expectHex(mismatches, "ristretto255 from hash " + std::string(c.hash.substr(0, 8)), point,
                  c.point);
    }

    // Multiples of the generator; zero times it is the identity, refused.
    const std::string_view multiples[] = {
        "e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76",
        "6a493210f7499cd17fecb510ae0cea23a110e8d5b901f8acadd3095c73a3b919",
        "94741f5d5d52755ece4f23f044ee27d5d1ea1e2bd196b462166b16152a9d0259",
        "da80862773358b466ffadfe0b3293ab3d9fd53c5ea6c955358f568322daf6a57",
    };
    // Entry i is the encoding of (i + 1) times the base point, so the scalars 1 to 4 are tested in
    // order.
    for (std::size_t i = 0; i < std::size(multiples); ++i) {
        const auto n = static_cast<std::uint8_t>(i + 1);
        Bytes point(crypto_core_ristretto255_BYTES);
        // A zero return means the product was not the identity. A nonzero one here means a valid
        // multiple was refused.
        expectTrue(mismatches, std::to_string(n) + "B refused",
                   crypto_scalarmult_ristretto255_base(point.data(), smallScalar(n).data()) == 0);
        expectHex(mismatches, std::to_string(n) + "B", point, multiples[i]);
    }
    // This buffer is also reused below as the output of the products expected to fail.
    Bytes point(crypto_core_ristretto255_BYTES);
    // Zero times the base point is the identity, which scalarmult_base rejects with a nonzero
    // return.
    expectTrue(mismatches, "0B accepted",
               crypto_scalarmult_ristretto255_base(point.data(), smallScalar(0).data()) != 0);

    // Encodings a peer might send that are no point: refused, and refused as
    // the other side of a product.
    const std::string_view notPoints[] = {
        "00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // not canonical
        "0100000000000000000000000000000000000000000000000000000000000000",  // negative
        "26948d35ca62e643e26a83177332e6b6afeb9d08e4268b650f1f5bbd8d81d371",  // x^2 no square
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // s = -1
    };
    for (const std::string_view notPoint : notPoints) {
        const Bytes encoding = fromHex(notPoint);
        // is_valid_point returns 1 only for an accepted encoding, so each of these must give 0.
        expectTrue(mismatches, std::string(notPoint) + " passed for a point",
                   crypto_core_ristretto255_is_valid_point(encoding.data()) == 0);
        // Multiplying by 3 must also fail with a nonzero return, since the point argument is
        // checked too.
        expectTrue(mismatches, std::string(notPoint) + " multiplied",
                   crypto_scalarmult_ristretto255(point.data(), smallScalar(3).data(),
                                                  encoding.data()) != 0);
    }
    return mismatches;
}

std::vector<std::string> aeadMismatches() {
    // RFC 8439 section 2.8.2, and the same with libsodium's extended nonce.
    struct Case {
        // A reference into the aeads table, which lives as long as the program, so the case never
        // dangles.
        const Aead& aead;
        std::string_view nonce;
        std::string_view sealed;
    };
    const Case cases[] = {
        {aeads[0], "070000004041424344454647",
         "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca967128"
         "2fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab3"
         "24e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
         "1ae10b594f09e26a7e902ecbd0600691"},
        {aeads[1], "07000000404142434445464748494a4b4c4d4e4f50515253",
         "f8ebea4875044066fc162a0604e171feecfb3d20425248563bcfd5a155dcc47bbda70b86e5ab9b5500"
         "2bd1274c02db35321acd7af8b2e2d25015e136b7679458e9f43243bf719d639badb5feac03f80a19a9"
         "6ef10cb1d15333a837b90946ba3854ee74da3f2585efc7e1e170e17e15e563e77601f4f85caf"
         "a8e5877614e143e68420"},
    };
    std::vector<std::string> mismatches;
    const Bytes key = fromHex(aeadKey);
    const Bytes data = fromHex(aeadData);
    for (const Case& c : cases) {
        const Bytes nonce = fromHex(c.nonce);
        // The sealed text computed by this build must match the published vector byte for byte.
        const Bytes sealed = seal(c.aead, textBytes(sunscreen), data, nonce, key);
        expectHex(mismatches, std::string(c.aead.name) + " sealed", sealed, c.sealed);
        // Tampering starts from the published vector, not from the computed one, so a wrong seal
        // above cannot hide a wrong open here.
        expectTamperingRefused(mismatches, c.aead, fromHex(c.sealed), data, nonce, key);
    }
    return mismatches;
}

std::vector<std::string> randomRoundTripMismatches() {
    std::vector<std::string> mismatches;
    // sodium_init returns 0 on first success, 1 if already done and -1 on failure. It must come
    // before the random calls below.
    expectTrue(mismatches, "sodium_init failed", sodium_init() >= 0);

    // Both sides of an exchange: a shared point, each side's secret scalar
    // times it, then times the other's; the two products meet.
    Bytes hash(crypto_core_ristretto255_HASHBYTES);
    randombytes_buf(hash.data(), hash.size());
    Bytes shared(crypto_core_ristretto255_BYTES);
    // A random 64-byte hash mapped to a point, so every run uses a different shared base.
    crypto_core_ristretto255_from_hash(shared.data(), hash.data());
    Bytes first(crypto_core_ristretto255_SCALARBYTES);
    Bytes second(crypto_core_ristretto255_SCALARBYTES);
    crypto_core_ristretto255_scalar_random(first.data());
    crypto_core_ristretto255_scalar_random(second.data());
    // Equal scalars would make the exchange check below pass trivially.
    expectTrue(mismatches, "two random scalars are equal", first != second);
    Bytes firstSends(crypto_core_ristretto255_BYTES);
    Bytes secondSends(crypto_core_ristretto255_BYTES);
    Bytes firstGets(crypto_core_ristretto255_BYTES);
    Bytes secondGets(crypto_core_ristretto255_BYTES);
    // The && chain stops at the first refused product, and later outputs stay zero. In that case
    // the comparisons below may report further mismatches as well.
    const bool multiplied =
        crypto_scalarmult_ristretto255(firstSends.data(), first.data(), shared.data()) == 0 &&
        crypto_scalarmult_ristretto255(secondSends.data(), second.data(), shared.data()) == 0 &&
        crypto_scalarmult_ristretto255(firstGets.data(), first.data(), secondSends.data()) == 0 &&
        crypto_scalarmult_ristretto255(secondGets.data(), second.data(), firstSends.data()) == 0;
    expectTrue(mismatches, "a product of random scalars refused", multiplied);
    // Both sides reach first × second × shared, so the two products must be equal.
    expectTrue(mismatches, "the two sides' products differ", firstGets == secondGets);
    expectTrue(mismatches, "the two sides sent the same point", firstSends != secondSends);

    for (const Aead& aead : aeads) {
        // Both ciphers take 32-byte keys, so the xchacha key size and key generator serve for
        // both.
        Bytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
        Bytes otherKey(key.size());
        crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
        crypto_aead_xchacha20poly1305_ietf_keygen(otherKey.data());
        expectTrue(mismatches, std::string(aead.name) + ": two random keys are equal",
                   key != otherKey);
        Bytes nonce(aead.nonceBytes);
        randombytes_buf(nonce.data(), nonce.size());
        // Non-empty on purpose, because the tampering test flips its first byte.
        const Bytes data = textBytes("frame 12");
        const Bytes sealed = seal(aead, textBytes(sunscreen), data, nonce, key);
        // Random inputs have no expected vector, so only the round trip and the refusals are
        // checked.
        expectTamperingRefused(mismatches, aead, sealed, data, nonce, key);
    }
    return mismatches;
}
