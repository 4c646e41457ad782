// SHA-256 as FIPS 180-4 gives it and HMAC as RFC 2104 builds it on top; the
// tests check both against the published vectors.
#include "online/online_sha256.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The standard's 64 round constants, one added in each round; the instruction path reads them four
// at a time.
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> initialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Both paths compress exactly 64 bytes; every caller passes whole blocks.
constexpr std::size_t blockSize = 64;

void compressPortably(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 64> schedule{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Message words are read big-endian.
        schedule[i] = (std::uint32_t{block[4 * i]} << 24) |
                      (std::uint32_t{block[4 * i + 1]} << 16) |
                      (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    // Each later schedule word mixes the words 2, 7, 15 and 16 back, so the 16 loaded words grow
    // to 64.
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(schedule[i - 15], 7) ^ std::rotr(schedule[i - 15], 18) ^
                                 (schedule[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(schedule[i - 2], 17) ^ std::rotr(schedule[i - 2], 19) ^
                                 (schedule[i - 2] >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    std::uint32_t e = state[4];
    std::uint32_t f = state[5];
    std::uint32_t g = state[6];
    std::uint32_t h = state[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + roundConstants[i] + schedule[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + s0 + majority;
    }
    // Adding the old state back is what chains one block's result into the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENDORAK_SHA_INSTRUCTIONS 1

// The same compression with the processor's SHA instructions, where it has
// them: several times faster, and tagging every message is a large part of
// what online play spends on a frame. The state is kept as the instructions want
// it, ABEF and CDGH, only inside.
__attribute__((target("sha,sse4.1"))) void compressWithInstructions(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    // Reorders each 32-bit word's bytes so lanes match the big-endian words compressPortably
    // reads.
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    // The SHA instructions keep the eight words as two vectors, a b e f and c d g h; the shuffles
    // above get them there from the state's a-to-h order.
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    // Kept to add back after the 64 rounds, as compressPortably adds the old state.
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[4] = {};  // the schedule's last sixteen words
    // Each group handles four schedule words and four rounds: 16 groups make 64.
    for (std::size_t group = 0; group < 16; ++group) {
        __m128i& now = words[group % 4];
        if (group < 4) {
            now = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * group)), byteOrder);
        } else {
            // The slot for this group still holds the words sixteen back; slot (group+1)%4 holds
            // those twelve back, (group+2)%4 eight back and (group+3)%4 four back. So msg1 adds
            // the mix of the words fifteen back, the alignr brings in the words seven back, and
            // msg2 adds the mix of those two back.
            const __m128i& last = words[(group + 3) % 4];
            const __m128i& beforeLast = words[(group + 2) % 4];
            now = _mm_sha256msg1_epu32(now, words[(group + 1) % 4]);
            now = _mm_add_epi32(now, _mm_alignr_epi8(last, beforeLast, 4));
            now = _mm_sha256msg2_epu32(now, last);
        }
        __m128i rounds = _mm_add_epi32(
            now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&roundConstants[4 * group])));
        // Each rnds2 does two rounds with the low two words of `rounds`. The shuffle then moves
        // the high two down for the next pair, and the halves swap roles each time.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, rounds);
        rounds = _mm_shuffle_epi32(rounds, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, rounds);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
    // Undoes the entry rearrangement, writing the words back in a-to-h order.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

// Read on every compression, so allowSha256Instructions takes effect on the next block.
bool instructionsAllowed = true;

// CPUID: SSE4.1 is leaf 1's ECX bit 19, the SHA extensions leaf 7's EBX bit 29.
bool processorHasInstructions() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // Leaf 7 is only asked after leaf 1 answered and showed SSE4.1.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1U << 19)) == 0) {
        return false;
    }
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1U << 29)) != 0;
}

bool haveInstructions() {
    // The processor is asked once; later calls only read the cached answer and the flag.
    static const bool have = processorHasInstructions();
    return have && instructionsAllowed;
}
#endif

void compressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
#ifdef ZENDORAK_SHA_INSTRUCTIONS
    if (haveInstructions()) {
        compressWithInstructions(state, block);
        return;
    }
#endif
    compressPortably(state, block);
}

}  // namespace

namespace {

// Hashes `message` on from `state`, which has taken `before` bytes already
// (whole blocks), and finishes.
Sha256Digest sha256From(std::array<std::uint32_t, 8> state, std::uint64_t before,
                        std::span<const std::uint8_t> message) {
    // Whole blocks first. A 130-byte message compresses two and leaves 2 bytes for the tail.
    const std::size_t whole = message.size() - message.size() % blockSize;
    for (std::size_t at = 0; at < whole; at += blockSize) {
        compressBlock(state, message.data() + at);
    }
    // The tail, the 0x80 marker and the length in bits fill one or two blocks.
    std::array<std::uint8_t, 2 * blockSize> tail{};
    const std::size_t rest = message.size() - whole;
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(whole), rest, tail.begin());
    tail[rest] = 0x80;
    // The marker and the 8-byte length need 9 bytes. A 55-byte tail fills one block exactly; a
    // 56-byte tail needs two.
    const std::size_t tailSize = rest + 9 <= blockSize ? blockSize : 2 * blockSize;
    // The length counts `before` too. HMAC passes 64 for the padded key block already in the
    // state.
    const std::uint64_t bits = (before + message.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        // The bit length goes big-endian into the last 8 bytes of the last block.
        tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    for (std::size_t at = 0; at < tailSize; at += blockSize) {
        compressBlock(state, tail.data() + at);
    }
    Sha256Digest digest{};
    // Each state word becomes four digest bytes, most significant first.
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            digest[4 * i + b] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * b));
        }
    }
    return digest;
}

std::array<std::uint32_t, 8> stateAfterPaddedKey(std::span<const std::uint8_t> key,
                                                 std::uint8_t pad) {
    std::array<std::uint8_t, blockSize> block{};
    // A key longer than a block is replaced by its hash. A shorter one is zero-filled to 64 bytes.
    if (key.size() > blockSize) {
        const Sha256Digest hashedKey = sha256From(initialState, 0, key);
        std::copy(hashedKey.begin(), hashedKey.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::transform(block.begin(), block.end(), block.begin(),
                   [pad](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ pad); });
    std::array<std::uint32_t, 8> state = initialState;
    // One compression of the padded key, without padding, leaves a state that sha256From can carry
    // on from.
    compressBlock(state, block.data());
    return state;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> message) {
    return sha256From(initialState, 0, message);
}

HmacKey prepareHmacKey(std::span<const std::uint8_t> key) {
    // RFC 2104's inner and outer pad bytes.
    return {stateAfterPaddedKey(key, 0x36), stateAfterPaddedKey(key, 0x5c)};
}

Sha256Digest hmacSha256(const HmacKey& key, std::span<const std::uint8_t> message) {
    // The message follows the inner key block already compressed, and the inner digest follows the
    // outer one.
    const Sha256Digest inner = sha256From(key.inner, blockSize, message);
    return sha256From(key.outer, blockSize, inner);
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    return hmacSha256(prepareHmacKey(key), message);
}

std::span<const std::uint8_t> textBytes(std::string_view text) {
    // Views the text's own bytes without copying, so the text must outlive the span.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The answer is the processor's, whatever `allowed` is. Without the instruction path it is always
// false, and the portable compression is used.
bool allowSha256Instructions(bool allowed) {
#ifdef ZENDORAK_SHA_INSTRUCTIONS
    instructionsAllowed = allowed;
    return processorHasInstructions();
#else
    (void)allowed;
    return false;
#endif
}
