// Watch codes: derived, shown and read. The secret is a 128-bit number
// written in base 30, most significant character first.
#include "online/online_watch_code.h"

#include "online/online_session_code.h"

namespace {

// The number of characters hashed from the secret that watchName appends to the nameplate.
constexpr std::size_t watchTagChars = 8;

// secret = secret * 30 + digit; false when it no longer fits in 128 bits.
bool addDigit(std::array<std::uint8_t, watchSecretSize>& secret, unsigned digit) {
    // Multiplies the big-endian secret by the alphabet size and adds the digit, from the last
    // (least significant) byte up. For example, a last byte of 10 and digit 0 gives 300, which
    // stores 44 and carries 1. A carry left after byte 0 means the number outgrew 16 bytes.
    unsigned carry = digit;
    for (std::size_t i = secret.size(); i-- > 0;) {
        const unsigned value = secret[i] * static_cast<unsigned>(codeAlphabet.size()) + carry;
        secret[i] = static_cast<std::uint8_t>(value & 0xFF);
        carry = value >> 8;
    }
    return carry == 0;
}

// secret = secret / 30, answering the remainder.
unsigned takeDigit(std::array<std::uint8_t, watchSecretSize>& secret) {
    // Long division from byte 0 (most significant) down, carrying the remainder into the next
    // byte. For bytes {1, 44} (300): the first step leaves 0 with remainder 1, then (1 << 8) | 44
    // = 300 gives 10 with remainder 0.
    unsigned remainder = 0;
    for (std::uint8_t& byte : secret) {
        const unsigned value = (remainder << 8) | byte;
        byte = static_cast<std::uint8_t>(value / codeAlphabet.size());
        remainder = value % static_cast<unsigned>(codeAlphabet.size());
    }
    return remainder;
}

}  // namespace

// The secret is hashed from both direction keys and the nameplate, so either player holding the
// same keys derives the same code.
WatchCode watchCodeOf(std::string_view nameplate, const SessionKeys& keys) {
    WatchCode code;
    code.nameplate = std::string(nameplate);
    labelledHash(code.secret, "zendorak watch secret",
                 {keys.hostToJoiner, keys.joinerToHost, textBytes(nameplate)});
    return code;
}

std::string shownWatchCode(const WatchCode& code) {
    // Each division yields the least significant digit, so the string is filled from its end.
    // Leading zeros come out as codeAlphabet[0], which keeps the length at 27.
    std::array<std::uint8_t, watchSecretSize> rest = code.secret;
    std::string digits(watchSecretChars, ' ');
    for (std::size_t i = watchSecretChars; i-- > 0;) {
        digits[i] = codeAlphabet[takeDigit(rest)];
    }
    std::string shown = code.nameplate;
    // The 27 digits become three groups of nine, each after a dash.
    for (std::size_t i = 0; i < watchSecretChars; i += 9) {
        shown += "-" + digits.substr(i, 9);
    }
    return shown;
}

bool readWatchCode(std::string_view typed, WatchCode& code) {
    std::string letters;
    if (!readCodeLetters(typed, nameplateLength + watchSecretChars, letters)) {
        return false;
    }
    WatchCode read;
    read.nameplate = letters.substr(0, nameplateLength);
    for (std::size_t i = nameplateLength; i < letters.size(); ++i) {
        // Folded most significant first. `read` is local, so on overflow the caller's `code` is
        // left as it was.
        if (!addDigit(read.secret, static_cast<unsigned>(codeAlphabet.find(letters[i])))) {
            return false;
        }
    }
    code = read;
    return true;
}

// The same secret under a separate label from watchName's, so the seal key and the public name are
// different hashes.
Bytes32 watchSealKey(const WatchCode& code) {
    return labelledHash("zendorak watch seal", {code.secret});
}

std::string watchName(const WatchCode& code) {
    const Bytes32 tag = labelledHash("zendorak watch name", {code.secret});
    std::string name = code.nameplate;
    // Each of the first eight tag bytes picks a character modulo the alphabet size. For example,
    // 65 % 30 = 5.
    for (std::size_t i = 0; i < watchTagChars; ++i) {
        name += codeAlphabet[tag[i] % codeAlphabet.size()];
    }
    return name;
}

std::string watchSubject(const WatchCode& code) {
    // The prefix matches watchStream's subject "zendorak.w2.*", so every game's subject falls in
    // that stream.
    return "zendorak.w2." + watchName(code);
}

JetStreamStream watchStream() {
    // Three hours covers the longest game; a ten-minute game's records take
    // under half a megabyte of the server's memory.
    constexpr std::uint64_t hourMs = 3600000;
    // 32 << 20 bytes (32 MiB) are shared by all games. The 1024-byte message limit holds any
    // record, since the decoder refuses anything over maxWatchRecordSize (600).
    return {.name = "ZENDORAK_WATCH",
            .subject = "zendorak.w2.*",
            .maxAgeMs = 3 * hourMs,
            .maxBytes = std::uint64_t{32} << 20,
            .maxMessages = 1000000,
            .maxMessageSize = 1024,
            .maxConsumers = 10000};
}
