// The replay's bytes: "ZDR", the format version, the game's version as a
// short string, the seed (4 bytes, little end first), then varints: the draws
// before, the language, the frame count and the run count, then each run as a
// key byte and a varint length, and last an FNV-1a checksum of all before it.
// A battle holds its keys for tens of frames at a time, so runs make it small.
#include "replay/replay_format.h"

#include <array>

#include "core/input.h"
#include "core/key_bits.h"

#ifndef ZENDORAK_VERSION
#error "the build names the game's version"
#endif

namespace {

// The three bytes every replay opens with; decodeReplay checks them one at a time before it reads
// anything else.
constexpr std::array<std::uint8_t, 3> magic{'Z', 'D', 'R'};
// Upper bound on the version's length byte. A longer version is refused as damage, not read.
constexpr std::size_t longestVersion = 32;
// The checksum is the last four bytes, low byte first, like the seed.
constexpr std::size_t checksumBytes = 4;

// 32-bit FNV-1a: start from the offset basis, and for each byte xor it in and multiply by the FNV
// prime, wrapping modulo 2^32. An empty span gives the basis itself.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261U;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 16777619U;
    }
    return hash;
}

// Varint, low bits first: seven bits per byte, with the high bit set on every byte but the last.
// For example, 300 (0x12C) is written as 0xAC (low seven bits 0x2C plus the flag), then 0x02.
// Values below 128 take one byte and a full 64-bit value takes ten.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Low byte first; Reader::word reads the bytes back in the same order.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reads in order; any read past the end fails, and stays failed.
struct Reader {
    // decodeReplay later narrows this span to end before the checksum, so that body reads cannot
    // run into it.
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    // A failed read leaves both `value` and `at` as they were.
    bool byte(std::uint8_t& value) {
        if (at >= bytes.size()) {
            return false;
        }
        value = bytes[at++];
        return true;
    }

    // On a false answer `value` holds only part of the word; every caller gives up on false.
    bool word(std::uint32_t& value) {
        value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            std::uint8_t part = 0;
            if (!byte(part)) {
                return false;
            }
            value |= static_cast<std::uint32_t>(part) << shift;
        }
        return true;
    }

    // At most ten bytes, and no bits beyond 64.
    bool varint(std::uint64_t& value) {
        // The shift runs 0, 7, ... 63, which is ten bytes. The tenth byte lands at bit 63, so only
        // its lowest bit fits; any more would be lost off the top and is refused.
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t part = 0;
            if (!byte(part)) {
                return false;
            }
            const std::uint64_t bits = part & 0x7FU;
            if (shift == 63 && bits > 1) {
                return false;
            }
            value |= bits << shift;
            if ((part & 0x80U) == 0) {
                return true;
            }
        }
        // A tenth byte that still has its continuation bit set ends here as damage.
        return false;
    }
};

// Sets the one-sentence reason and answers false, so each refusal is a single return.
bool refuse(std::string& error, const char* sentence) {
    error = sentence;
    return false;
}

}  // namespace

std::string_view gameVersion() {
    return ZENDORAK_VERSION;
}

// The runs go into a buffer of their own first, because their count comes before them and is known
// only after the scan. The checksum covers everything written before it, the header included.
std::vector<std::uint8_t> encodeReplay(const BattleReplay& replay) {
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.push_back(replayFormatVersion);
    // The length takes one byte; decodeReplay accepts at most longestVersion.
    out.push_back(static_cast<std::uint8_t>(gameVersion().size()));
    out.insert(out.end(), gameVersion().begin(), gameVersion().end());
    putWord(out, replay.seed);
    putVarint(out, replay.drawsBefore);
    putVarint(out, static_cast<std::uint64_t>(replay.language));
    putVarint(out, replay.frameKeys.size());
    std::vector<std::uint8_t> runs;
    std::size_t runCount = 0;
    // Each run is one key byte and its length. For example, the frames 5,5,5,0 give runs (5,3) and
    // (0,1), so runCount is 2. No frames give no runs.
    for (std::size_t i = 0; i < replay.frameKeys.size();) {
        std::size_t end = i + 1;
        while (end < replay.frameKeys.size() && replay.frameKeys[end] == replay.frameKeys[i]) {
            ++end;
        }
        runs.push_back(replay.frameKeys[i]);
        putVarint(runs, end - i);
        ++runCount;
        i = end;
    }
    putVarint(out, runCount);
    out.insert(out.end(), runs.begin(), runs.end());
    putWord(out, fnv1a(out));
    return out;
}

// The checks go in order: the size bound, then the header and version, then the checksum over all
// before it. Only after that are the counts read, from the checksummed part alone, into a local
// record. `replay` is assigned only on success.
bool decodeReplay(std::span<const std::uint8_t> bytes, BattleReplay& replay, std::string& error) {
    if (bytes.size() > largestReplayBytes) {
        return refuse(error, "this replay is too large to be a battle");
    }
    Reader reader{bytes};
    for (const std::uint8_t expected : magic) {
        std::uint8_t got = 0;
        if (!reader.byte(got) || got != expected) {
            return refuse(error, "this is not a replay of this game");
        }
    }
    std::uint8_t format = 0;
    std::uint8_t versionLength = 0;
    if (!reader.byte(format)) {
        return refuse(error, "this replay is cut short");
    }
    if (format != replayFormatVersion) {
        return refuse(error,
                      "this replay was written in another replay format than this "
                      "version of the game reads");
    }
    // The check compares what remains against the length instead of adding at + length, so the sum
    // cannot wrap.
    if (!reader.byte(versionLength) || versionLength > longestVersion ||
        bytes.size() - reader.at < versionLength) {
        return refuse(error, "this replay is cut short or damaged");
    }
    const std::string_view version(reinterpret_cast<const char*>(bytes.data() + reader.at),
                                   versionLength);
    reader.at += versionLength;
    // The version goes into the sentence: only printable characters, so that
    // a file cannot break the line or steer a terminal.
    for (const char c : version) {
        if (c < ' ' || c > '~') {
            return refuse(error, "this replay is damaged (its version is not a version)");
        }
    }
    // The mismatch sentence quotes the file's version, so the printable check above must come
    // first.
    if (version != gameVersion()) {
        error = "this replay was made by version " + std::string(version) +
                " of the game, and this is version " + std::string(gameVersion());
        return false;
    }
    // The checksum must fit after the header; this also keeps bytes.size() - checksumBytes from
    // wrapping below zero.
    if (bytes.size() < reader.at + checksumBytes) {
        return refuse(error, "this replay is cut short");
    }
    // A second reader starts at the checksum's first byte.
    Reader tail{bytes, bytes.size() - checksumBytes};
    std::uint32_t checksum = 0;
    if (!tail.word(checksum) || checksum != fnv1a(bytes.first(bytes.size() - checksumBytes))) {
        return refuse(error, "this replay is damaged (its checksum differs)");
    }
    // With the checksum cut off, a body that ends too early fails its reads instead of taking
    // checksum bytes as keys.
    reader.bytes = bytes.first(bytes.size() - checksumBytes);
    std::uint64_t draws = 0;
    std::uint64_t language = 0;
    std::uint64_t frames = 0;
    std::uint64_t runCount = 0;
    BattleReplay read;
    if (!reader.word(read.seed) || !reader.varint(draws) || !reader.varint(language) ||
        !reader.varint(frames) || !reader.varint(runCount)) {
        return refuse(error, "this replay is cut short");
    }
    // Every run covers at least one frame, so more runs than frames cannot add up. The language
    // must be one of the two enum values.
    if (draws > largestReplayDraws || frames > largestReplayFrames || runCount > frames ||
        (language != static_cast<std::uint64_t>(Language::Hungarian) &&
         language != static_cast<std::uint64_t>(Language::English))) {
        return refuse(error, "this replay is damaged (a count is out of range)");
    }
    read.drawsBefore = draws;
    read.language = static_cast<Language>(language);
    // The reserve is bounded by largestReplayFrames, which was checked just above.
    read.frameKeys.reserve(static_cast<std::size_t>(frames));
    for (std::uint64_t run = 0; run < runCount; ++run) {
        std::uint8_t keys = 0;
        std::uint64_t length = 0;
        if (!reader.byte(keys) || !reader.varint(length)) {
            return refuse(error, "this replay is cut short");
        }
        // Zero-length runs are refused, and so is any run longer than the frames still unfilled.
        // For example, with 10 frames and 7 filled, a run of 4 is refused, so the total never
        // passes `frames`.
        if (length == 0 || length > frames - read.frameKeys.size()) {
            return refuse(error, "this replay is damaged (its runs do not add up)");
        }
        read.frameKeys.insert(read.frameKeys.end(), static_cast<std::size_t>(length), keys);
    }
    // The runs must fill exactly `frames`, and no byte may lie between the last run and the
    // checksum.
    if (read.frameKeys.size() != frames || reader.at != reader.bytes.size()) {
        return refuse(error, "this replay is damaged (its runs do not add up)");
    }
    replay = std::move(read);
    return true;
}

namespace {

// A digit's value is its index: '-' and '_' stand where standard base64 has '+' and '/'.
constexpr std::string_view base64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64Value(char digit) {
    const std::size_t at = base64Digits.find(digit);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// A bit accumulator: each byte is shifted in, and six bits go out while six are held. `held` never
// exceeds 13, so bits shifted off the top of the word are never needed. For example, the byte 0xFF
// gives '_' (63), then the two bits left over, padded with zeros, give 48, which is 'w'.
std::string toBase64Url(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Exactly ceil(4n/3) digits.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += base64Digits[(bits >> held) & 63U];
        }
    }
    // Two or four leftover bits are padded with zeros on the right; no '=' is written.
    if (held > 0) {
        text += base64Digits[(bits << (6 - held)) & 63U];
    }
    return text;
}

// Trailing '=' is stripped so that padded text reads too. A length of 4k+1 is refused because a
// single last digit holds six bits, fewer than a byte. The size bound refuses oversized text
// before anything is decoded.
bool fromBase64Url(std::string_view text, std::vector<std::uint8_t>& bytes) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    if (text.size() % 4 == 1 || text.size() / 4 * 3 > largestReplayBytes) {
        return false;
    }
    bytes.clear();
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char digit : text) {
        const int value = base64Value(digit);
        if (value < 0) {
            return false;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        // Fewer than eight bits left at the end are the encoder's zero padding and are dropped.
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return true;
}

std::uint8_t frameKeysNow() {
    return heldKeyBits(keyDown);
}

// Esc is set after the bits, so it ends up released whatever they say. recorderBeforePass then
// sets it again from the real key.
void steerReplayKeys(std::uint8_t keys) {
    steerKeyBits(keys);
    setSteeredKey(key::escape, false);
}
