// The byte layout: version, kind, sender, sequence (4 bytes, big-endian),
// the kind's body, then the first 16 bytes of HMAC-SHA-256 over all of it.
#include "online/online_message.h"

#include <algorithm>

namespace {

constexpr std::size_t headerSize = 7;

void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

void putDigest(std::vector<std::uint8_t>& bytes, const Sha256Digest& digest) {
    bytes.insert(bytes.end(), digest.begin(), digest.end());
}

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    std::uint8_t byte() { return bytes[at++]; }
    std::uint32_t word() {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | bytes[at++];
        }
        return word;
    }
    Sha256Digest digest() {
        Sha256Digest digest{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), digest.size(), digest.begin());
        at += digest.size();
        return digest;
    }
};

// The body's size for each kind; Keys also has its run of key bytes.
std::size_t bodySize(MessageKind kind, std::size_t keyFrames) {
    switch (kind) {
        case MessageKind::Hello:
            return 32;
        case MessageKind::Welcome:
            return 64;
        case MessageKind::Refuse:
            return 33;
        case MessageKind::Reveal:
            return 32;
        case MessageKind::Keys:
            return 4 + 4 + 1 + keyFrames + 4 + 8;
        case MessageKind::Bye:
            return 0;
    }
    return 0;
}

bool isKind(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(MessageKind::Hello) &&
           value <= static_cast<std::uint8_t>(MessageKind::Bye);
}

// The last key's prepared form: one game uses one key throughout.
Sha256Digest tagOf(std::span<const std::uint8_t> signedPart, const Sha256Digest& key) {
    static Sha256Digest preparedFor{};
    static HmacKey prepared = prepareHmacKey(preparedFor);
    if (key != preparedFor) {
        preparedFor = key;
        prepared = prepareHmacKey(key);
    }
    return hmacSha256(prepared, signedPart);
}

bool tagMatches(std::span<const std::uint8_t> signedPart, std::span<const std::uint8_t> tag,
                const Sha256Digest& key) {
    const Sha256Digest expected = tagOf(signedPart, key);
    // Every byte compared, so that the time says nothing about the tag.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < tagSize; ++i) {
        difference |= static_cast<std::uint8_t>(expected[i] ^ tag[i]);
    }
    return difference == 0;
}

DecodeResult decodeBody(Reader& reader, std::size_t bodyLength, OnlineMessage& message) {
    // The Keys body says how many frames it carries; the rest have one size.
    std::size_t keyFrames = 0;
    if (message.kind == MessageKind::Keys) {
        if (bodyLength < bodySize(MessageKind::Keys, 0)) {
            return DecodeResult::Truncated;
        }
        keyFrames = reader.bytes[reader.at + 8];
        if (keyFrames == 0 || keyFrames > maxKeyFrames) {
            return DecodeResult::Malformed;
        }
    }
    const std::size_t expected = bodySize(message.kind, keyFrames);
    if (bodyLength < expected) {
        return DecodeResult::Truncated;
    }
    if (bodyLength > expected) {
        return DecodeResult::Malformed;
    }
    switch (message.kind) {
        case MessageKind::Hello:
            message.commitment = reader.digest();
            break;
        case MessageKind::Welcome:
            message.commitment = reader.digest();
            message.hostCommitment = reader.digest();
            break;
        case MessageKind::Refuse:
            if (reader.bytes[reader.at] != static_cast<std::uint8_t>(RefuseReason::Taken)) {
                return DecodeResult::Malformed;
            }
            message.reason = static_cast<RefuseReason>(reader.byte());
            message.commitment = reader.digest();
            break;
        case MessageKind::Reveal:
            message.seedHalf = reader.digest();
            break;
        case MessageKind::Keys:
            message.framesHeld = reader.word();
            message.firstFrame = reader.word();
            message.keyFrames = reader.byte();
            for (std::size_t i = 0; i < message.keyFrames; ++i) {
                message.keys[i] = reader.byte();
            }
            message.hashFrame = reader.word();
            message.stateHash = static_cast<std::uint64_t>(reader.word()) << 32;
            message.stateHash |= reader.word();
            if (message.firstFrame > UINT32_MAX - maxKeyFrames) {
                return DecodeResult::Malformed;
            }
            break;
        case MessageKind::Bye:
            break;
    }
    return DecodeResult::Accepted;
}

}  // namespace

std::vector<std::uint8_t> encodeMessage(const OnlineMessage& message, const Sha256Digest& key,
                                        std::uint8_t version) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(version);
    bytes.push_back(static_cast<std::uint8_t>(message.kind));
    bytes.push_back(message.sender);
    putWord(bytes, message.sequence);
    switch (message.kind) {
        case MessageKind::Hello:
            putDigest(bytes, message.commitment);
            break;
        case MessageKind::Welcome:
            putDigest(bytes, message.commitment);
            putDigest(bytes, message.hostCommitment);
            break;
        case MessageKind::Refuse:
            bytes.push_back(static_cast<std::uint8_t>(message.reason));
            putDigest(bytes, message.commitment);
            break;
        case MessageKind::Reveal:
            putDigest(bytes, message.seedHalf);
            break;
        case MessageKind::Keys: {
            const std::uint8_t frames =
                std::min<std::uint8_t>(message.keyFrames, static_cast<std::uint8_t>(maxKeyFrames));
            putWord(bytes, message.framesHeld);
            putWord(bytes, message.firstFrame);
            bytes.push_back(frames);
            bytes.insert(bytes.end(), message.keys.begin(), message.keys.begin() + frames);
            putWord(bytes, message.hashFrame);
            putWord(bytes, static_cast<std::uint32_t>(message.stateHash >> 32));
            putWord(bytes, static_cast<std::uint32_t>(message.stateHash));
            break;
        }
        case MessageKind::Bye:
            break;
    }
    const Sha256Digest tag = tagOf(bytes, key);
    bytes.insert(bytes.end(), tag.begin(), tag.begin() + tagSize);
    return bytes;
}

DecodeResult decodeMessage(std::span<const std::uint8_t> bytes, const Sha256Digest& key,
                           OnlineMessage& message, std::uint8_t version) {
    if (bytes.size() > maxMessageSize) {
        return DecodeResult::Oversized;
    }
    if (bytes.size() < headerSize + tagSize) {
        return DecodeResult::Truncated;
    }
    const std::size_t signedSize = bytes.size() - tagSize;
    if (!tagMatches(bytes.first(signedSize), bytes.subspan(signedSize), key)) {
        return DecodeResult::Forged;
    }
    Reader reader{bytes.first(signedSize)};
    if (reader.byte() != version) {
        return DecodeResult::OtherVersion;
    }
    const std::uint8_t kind = reader.byte();
    const std::uint8_t sender = reader.byte();
    if (!isKind(kind) || (sender != 1 && sender != 2)) {
        return DecodeResult::Malformed;
    }
    message = OnlineMessage{};
    message.kind = static_cast<MessageKind>(kind);
    message.sender = sender;
    message.sequence = reader.word();
    return decodeBody(reader, signedSize - headerSize, message);
}

DecodeResult filterMessage(MessageFilter& filter, DecodeResult decoded,
                           const OnlineMessage& message) {
    DecodeResult result = decoded;
    if (result == DecodeResult::Accepted) {
        if (message.sender != filter.expectedSender) {
            result = DecodeResult::Forged;
        } else if (message.sequence <= filter.lastSequence) {
            result = DecodeResult::Replayed;
        } else {
            filter.lastSequence = message.sequence;
        }
    }
    ++filter.counts[static_cast<std::size_t>(result)];
    return result;
}

DecodeResult receiveMessage(MessageFilter& filter, std::span<const std::uint8_t> bytes,
                            const Sha256Digest& key, OnlineMessage& message) {
    return filterMessage(filter, decodeMessage(bytes, key, message), message);
}
