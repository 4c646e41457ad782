// The byte layout: version, record number (4 bytes, big-endian), then sealed:
// first frame (4 bytes), flags (1: a seed follows, 2: ended), the seed (4
// bytes) if flagged, and pairs of keys and a run length (1 to 255); then the
// 16-byte tag.
#include "online/online_watch_record.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace {

// One version byte and the four-byte record number, sent in the clear but authenticated.
constexpr std::size_t headerSize = 5;
constexpr std::uint8_t seedFlag = 1;
constexpr std::uint8_t endedFlag = 2;
constexpr std::size_t longestRun = 255;

// Big-endian: 0x01020304 becomes 01 02 03 04.
void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

// Reads four bytes without a bounds check; callers check the size first.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word = (word << 8) | bytes[at + i];
    }
    return word;
}

// A 12-byte nonce, zero except for the index, big-endian in its last four bytes. Each record
// number under one key therefore gets its own nonce.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonceOf(std::uint32_t index) {
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    for (std::size_t i = 0; i < 4; ++i) {
        nonce[nonce.size() - 1 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    }
    return nonce;
}

std::vector<std::uint8_t> bodyOf(const WatchRecord& record) {
    std::vector<std::uint8_t> body;
    putWord(body, record.firstFrame);
    body.push_back(static_cast<std::uint8_t>((record.hasSeed ? seedFlag : 0) |
                                             (record.ended ? endedFlag : 0)));
    if (record.hasSeed) {
        putWord(body, record.seed);
    }
    // Runs of equal keys become (key, length) pairs. For example, 5,5,5,7 becomes (5,3),(7,1). The
    // 255 cap keeps a length within one byte.
    for (std::size_t at = 0; at < record.keys.size();) {
        std::size_t run = 1;
        while (at + run < record.keys.size() && run < longestRun &&
               record.keys[at + run] == record.keys[at]) {
            ++run;
        }
        body.push_back(record.keys[at]);
        body.push_back(static_cast<std::uint8_t>(run));
        at += run;
    }
    return body;
}

DecodeResult readBody(std::span<const std::uint8_t> body, WatchRecord& record) {
    // Five bytes: the first frame and the flags.
    if (body.size() < 5) {
        return DecodeResult::Malformed;
    }
    record.firstFrame = wordAt(body, 0);
    const std::uint8_t flags = body[4];
    record.hasSeed = (flags & seedFlag) != 0;
    record.ended = (flags & endedFlag) != 0;
    std::size_t at = 5;
    // Checks for unknown flag bits, for a seed in record 0 and nowhere else, and for four seed
    // bytes. This relies on decodeWatchRecord setting record.index before calling.
    if ((flags & ~(seedFlag | endedFlag)) != 0 || record.hasSeed != (record.index == 0) ||
        (record.hasSeed && body.size() < at + 4)) {
        return DecodeResult::Malformed;
    }
    if (record.hasSeed) {
        record.seed = wordAt(body, at);
        at += 4;
    }
    // After the optional seed, only whole (key, length) pairs may remain.
    if ((body.size() - at) % 2 != 0) {
        return DecodeResult::Malformed;
    }
    record.keys.clear();
    for (; at < body.size(); at += 2) {
        const std::size_t run = body[at + 1];
        // A zero length is refused, and the expanded total may not pass 240 frames, so a small
        // body cannot grow into a huge key list.
        if (run == 0 || record.keys.size() + run > maxWatchRecordFrames) {
            return DecodeResult::Malformed;
        }
        record.keys.insert(record.keys.end(), run, body[at]);
    }
    return DecodeResult::Accepted;
}

}  // namespace

std::vector<std::uint8_t> encodeWatchRecord(const WatchRecord& record, const Bytes32& key) {
    std::vector<std::uint8_t> bytes{watchRecordVersion};
    putWord(bytes, record.index);
    const std::vector<std::uint8_t> body = bodyOf(record);
    // Makes room for the body plus its tag after the header, encrypts in place, then trims to the
    // size the library reports.
    bytes.resize(headerSize + body.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
    unsigned long long sealedSize = 0;
    // The header is the additional data, so a changed version or record number makes decryption
    // fail.
    crypto_aead_chacha20poly1305_ietf_encrypt(bytes.data() + headerSize, &sealedSize, body.data(),
                                              body.size(), bytes.data(), headerSize, nullptr,
                                              nonceOf(record.index).data(), key.data());
    bytes.resize(headerSize + sealedSize);
    return bytes;
}

DecodeResult decodeWatchRecord(std::span<const std::uint8_t> bytes, const Bytes32& key,
                               WatchRecord& record) {
    // Sizes are checked before anything is read: over 600 bytes is Oversized, and shorter than the
    // header plus the tag is Truncated.
    if (bytes.size() > maxWatchRecordSize) {
        return DecodeResult::Oversized;
    }
    if (bytes.size() < headerSize + crypto_aead_chacha20poly1305_ietf_ABYTES) {
        return DecodeResult::Truncated;
    }
    if (bytes[0] != watchRecordVersion) {
        return DecodeResult::OtherVersion;
    }
    const std::uint32_t index = wordAt(bytes, 1);
    // The plaintext is the input minus the tag, so a 600-byte buffer holds any body that passed
    // the size check.
    std::array<std::uint8_t, maxWatchRecordSize> body{};
    unsigned long long bodySize = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(
            body.data(), &bodySize, nullptr, bytes.data() + headerSize, bytes.size() - headerSize,
            bytes.data(), headerSize, nonceOf(index).data(), key.data()) != 0) {
        return DecodeResult::Forged;
    }
    WatchRecord read;
    read.index = index;
    // The body is read into a local. The caller's record changes only on Accepted.
    const DecodeResult result = readBody(std::span(body).first(bodySize), read);
    if (result == DecodeResult::Accepted) {
        record = std::move(read);
    }
    return result;
}
