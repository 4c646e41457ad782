// The byte layout: version, kind byte, sender, sequence (4 bytes,
// big-endian), then for a plain message its body; for a sealed one the
// encrypted kind and body and the 16-byte tag.
#include "online/online_message.h"

#include <sodium.h>

#include <algorithm>

namespace {

// Version, kind, sender and a four-byte sequence. For a sealed message these seven bytes stay
// readable and are authenticated as associated data.
constexpr std::size_t headerSize = 7;

// Writes most significant byte first: 0x01020304 becomes 01 02 03 04.
void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

void putBlock(std::vector<std::uint8_t>& bytes, const Bytes32& block) {
    bytes.insert(bytes.end(), block.begin(), block.end());
}

// Reads with no bounds checks of its own. decodeBody compares the length with bodySize before any
// read, and the header readers run only once decodeMessage has found at least headerSize bytes.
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
    Bytes32 block() {
        Bytes32 block{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        at += block.size();
        return block;
    }
};

// The body's size for each kind; `count` is what a message's own length
// byte says: a Keys message's runs of keys, two bytes each (the keys and for
// how many frames they stayed), or a History message's frames, a byte each.
constexpr std::size_t bodySize(MessageKind kind, std::size_t count) {
    // Hello is a 32-byte block and the delay byte, and Welcome is three blocks and the delay.
    // Refuse is the reason, a block and the delay. A Keys body is framesHeld, firstFrame, the run
    // count, the runs, lowSlack, hashFrame and the 8-byte hash: with 3 runs, 4+4+1+6+1+4+8 = 28.
    switch (kind) {
        case MessageKind::Hello:
            return 33;
        case MessageKind::Confirm:
        case MessageKind::Commit:
        case MessageKind::Reveal:
            return 32;
        case MessageKind::Welcome:
            return 97;
        case MessageKind::Refuse:
            return 34;
        case MessageKind::Keys:
            return 4 + 4 + 1 + 2 * count + 1 + 4 + 8;
        case MessageKind::Bye:
        case MessageKind::Paused:
            return 0;
        case MessageKind::History:
            return 4 + 4 + 4 + 1 + count;
        case MessageKind::HistoryHeld:
            return 4;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// A Keys message whose every frame is a run of its own still fits.
static_assert(headerSize + 1 + bodySize(MessageKind::Keys, maxKeyFrames) + tagSize <=
                  maxMessageSize,
              "every Keys message must fit the size the decoder takes");

// Relies on every kind lying in order between Hello and HistoryHeld in the enum.
bool isKind(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(MessageKind::Hello) &&
           value <= static_cast<std::uint8_t>(MessageKind::HistoryHeld);
}

// The nonce: the sequence number, which each sender raises for every
// message; each direction has a key of its own.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonceOf(
    std::uint32_t sequence) {
    // The sequence fills the last four bytes, big-endian, and the rest stays zero: sequence 5
    // gives a nonce ending 00 00 00 05. With a key per direction, the same sequence from both
    // sides never meets the same key.
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> nonce{};
    for (int i = 0; i < 4; ++i) {
        nonce[nonce.size() - 1 - static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    return nonce;
}

// Writes fields in exactly the order decodeBody reads them, so a change to one must be mirrored in
// the other.
void putBody(std::vector<std::uint8_t>& bytes, const OnlineMessage& message) {
    switch (message.kind) {
        case MessageKind::Hello:
            putBlock(bytes, message.element);
            bytes.push_back(message.inputDelay);
            break;
        case MessageKind::Welcome:
            putBlock(bytes, message.element);
            putBlock(bytes, message.hostElement);
            putBlock(bytes, message.confirmation);
            bytes.push_back(message.inputDelay);
            break;
        case MessageKind::Refuse:
            bytes.push_back(static_cast<std::uint8_t>(message.reason));
            putBlock(bytes, message.element);
            bytes.push_back(message.inputDelay);
            break;
        case MessageKind::Confirm:
            putBlock(bytes, message.confirmation);
            break;
        case MessageKind::Commit:
            putBlock(bytes, message.commitment);
            break;
        case MessageKind::Reveal:
            putBlock(bytes, message.seedHalf);
            break;
        case MessageKind::Keys: {
            const std::size_t frames = std::min<std::size_t>(message.keyFrames, maxKeyFrames);
            putWord(bytes, message.framesHeld);
            putWord(bytes, message.firstFrame);
            // The run count starts at zero and rises with each new run. Each run pushes its keys
            // and a zero frame count, which every frame then raises through bytes.back(). Keys 5,
            // 5, 7 become count 2, then (5, 2), (7, 1).
            const std::size_t runCountAt = bytes.size();
            bytes.push_back(0);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                if (frame == 0 || message.keys[frame] != message.keys[frame - 1]) {
                    bytes.push_back(message.keys[frame]);
                    bytes.push_back(0);
                    ++bytes[runCountAt];
                }
                ++bytes.back();
            }
            bytes.push_back(message.lowSlack);
            putWord(bytes, message.hashFrame);
            // The 64-bit hash goes as two words, high word first, the order decodeBody rebuilds it
            // in.
            putWord(bytes, static_cast<std::uint32_t>(message.stateHash >> 32));
            putWord(bytes, static_cast<std::uint32_t>(message.stateHash));
            break;
        }
        case MessageKind::History: {
            const std::uint8_t frames = std::min<std::uint8_t>(
                message.runFrames, static_cast<std::uint8_t>(maxHistoryFrames));
            putWord(bytes, message.seed);
            putWord(bytes, message.historyFrames);
            putWord(bytes, message.firstFrame);
            bytes.push_back(frames);
            bytes.insert(bytes.end(), message.run.begin(), message.run.begin() + frames);
            break;
        }
        case MessageKind::HistoryHeld:
            putWord(bytes, message.historyFrames);
            break;
        case MessageKind::Bye:
        case MessageKind::Paused:
            break;
    }
}

// The count byte is peeked before any field is read: at offset 8 for Keys, past two words, and 12
// for History, past three. That is why the fixed part is required first. A body shorter than its
// kind and count need is Truncated, and a longer one is Malformed.
DecodeResult decodeBody(Reader& reader, std::size_t bodyLength, OnlineMessage& message) {
    // The Keys body says how many runs it carries, the History body how many
    // frames; the rest have one size.
    std::size_t count = 0;
    if (message.kind == MessageKind::Keys) {
        if (bodyLength < bodySize(MessageKind::Keys, 0)) {
            return DecodeResult::Truncated;
        }
        count = reader.bytes[reader.at + 8];
        // A Keys message with no runs carries no frame and is refused.
        if (count == 0 || count > maxKeyFrames) {
            return DecodeResult::Malformed;
        }
    }
    if (message.kind == MessageKind::History) {
        if (bodyLength < bodySize(MessageKind::History, 0)) {
            return DecodeResult::Truncated;
        }
        count = reader.bytes[reader.at + 12];
        if (count > maxHistoryFrames) {
            return DecodeResult::Malformed;
        }
    }
    const std::size_t expected = bodySize(message.kind, count);
    if (bodyLength < expected) {
        return DecodeResult::Truncated;
    }
    if (bodyLength > expected) {
        return DecodeResult::Malformed;
    }
    switch (message.kind) {
        case MessageKind::Hello:
            message.element = reader.block();
            message.inputDelay = reader.byte();
            break;
        case MessageKind::Welcome:
            message.element = reader.block();
            message.hostElement = reader.block();
            message.confirmation = reader.block();
            message.inputDelay = reader.byte();
            break;
        case MessageKind::Refuse:
            // The reason byte is checked before it is consumed, so only the two known reasons are
            // ever cast to RefuseReason.
            if (reader.bytes[reader.at] != static_cast<std::uint8_t>(RefuseReason::Taken) &&
                reader.bytes[reader.at] != static_cast<std::uint8_t>(RefuseReason::OtherDelay)) {
                return DecodeResult::Malformed;
            }
            message.reason = static_cast<RefuseReason>(reader.byte());
            message.element = reader.block();
            message.inputDelay = reader.byte();
            break;
        case MessageKind::Confirm:
            message.confirmation = reader.block();
            break;
        case MessageKind::Commit:
            message.commitment = reader.block();
            break;
        case MessageKind::Reveal:
            message.seedHalf = reader.block();
            break;
        case MessageKind::Keys:
            message.framesHeld = reader.word();
            message.firstFrame = reader.word();
            for (std::size_t run = reader.byte(); run > 0; --run) {
                const std::uint8_t keys = reader.byte();
                const std::uint8_t frames = reader.byte();
                // Every run holds a frame, all of them fit one message, and
                // each changes the keys: a message has one way to be written.
                if (frames == 0 || frames > maxKeyFrames - message.keyFrames ||
                    (message.keyFrames > 0 && keys == message.keys[message.keyFrames - 1])) {
                    return DecodeResult::Malformed;
                }
                std::fill_n(message.keys.begin() + message.keyFrames, frames, keys);
                message.keyFrames = static_cast<std::uint8_t>(message.keyFrames + frames);
            }
            message.lowSlack = reader.byte();
            message.hashFrame = reader.word();
            message.stateHash = static_cast<std::uint64_t>(reader.word()) << 32;
            message.stateHash |= reader.word();
            // Keeps firstFrame + keyFrames inside 32 bits for the sums in the lockstep code.
            if (message.firstFrame > UINT32_MAX - maxKeyFrames) {
                return DecodeResult::Malformed;
            }
            break;
        case MessageKind::History:
            message.seed = reader.word();
            message.historyFrames = reader.word();
            message.firstFrame = reader.word();
            message.runFrames = reader.byte();
            for (std::size_t i = 0; i < message.runFrames; ++i) {
                message.run[i] = reader.byte();
            }
            // A run past the frames it counts cannot be the other's.
            if (message.firstFrame > message.historyFrames ||
                message.historyFrames - message.firstFrame < message.runFrames) {
                return DecodeResult::Malformed;
            }
            break;
        case MessageKind::HistoryHeld:
            message.historyFrames = reader.word();
            break;
        case MessageKind::Bye:
        case MessageKind::Paused:
            break;
    }
    return DecodeResult::Accepted;
}

// The kind byte, the sender and the sequence; the version is checked apart.
DecodeResult decodeHeader(Reader& reader, OnlineMessage& message) {
    // Skips the version and kind bytes. The sender is checked before the message is reset, so a
    // bad sender leaves the caller's message as it was.
    reader.at = 2;
    const std::uint8_t sender = reader.byte();
    if (sender != 1 && sender != 2) {
        return DecodeResult::Malformed;
    }
    // The reset zeroes keyFrames, which the Keys run loop adds to.
    message = OnlineMessage{};
    message.sender = sender;
    message.sequence = reader.word();
    return DecodeResult::Accepted;
}

DecodeResult decodePlain(std::span<const std::uint8_t> bytes, OnlineMessage& message,
                         std::uint8_t version) {
    // decodeMessage has already made sure of at least headerSize bytes, so bytes[0] and bytes[1]
    // exist.
    if (bytes[0] != version) {
        return DecodeResult::OtherVersion;
    }
    Reader reader{bytes};
    const std::uint8_t kind = bytes[1];
    // A plain kind byte that names a sealed kind is refused, so a sealed kind never arrives
    // unauthenticated.
    if (!isKind(kind) || isSealed(static_cast<MessageKind>(kind)) ||
        decodeHeader(reader, message) != DecodeResult::Accepted) {
        return DecodeResult::Malformed;
    }
    message.kind = static_cast<MessageKind>(kind);
    return decodeBody(reader, bytes.size() - headerSize, message);
}

DecodeResult decodeSealed(std::span<const std::uint8_t> bytes, const Bytes32& key,
                          OnlineMessage& message, std::uint8_t version) {
    // The least a sealed message can be: the header, the encrypted kind byte and the tag.
    if (bytes.size() < headerSize + 1 + tagSize) {
        return DecodeResult::Truncated;
    }
    const std::span<const std::uint8_t> header = bytes.first(headerSize);
    Reader headerReader{header};
    // The sequence sits at offset 3, after version, kind and sender.
    headerReader.at = 3;
    const auto nonce = nonceOf(headerReader.word());
    std::array<std::uint8_t, maxMessageSize> opened{};
    unsigned long long openedSize = 0;
    // The header is the associated data, so changing the version, kind byte, sender or sequence
    // fails the tag. Because the version is checked only afterwards, an unauthenticated message of
    // another version reports Forged, not OtherVersion. decodeMessage capped the input at
    // maxMessageSize, so opened can hold the plaintext.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &openedSize, nullptr,
                                                  bytes.data() + headerSize,
                                                  bytes.size() - headerSize, header.data(),
                                                  header.size(), nonce.data(), key.data()) != 0) {
        return DecodeResult::Forged;
    }
    if (bytes[0] != version) {
        return DecodeResult::OtherVersion;
    }
    Reader reader{header};
    if (decodeHeader(reader, message) != DecodeResult::Accepted) {
        return DecodeResult::Malformed;
    }
    const std::uint8_t kind = opened[0];
    if (!isKind(kind) || !isSealed(static_cast<MessageKind>(kind))) {
        return DecodeResult::Malformed;
    }
    message.kind = static_cast<MessageKind>(kind);
    // The body reader starts past the encrypted kind byte, so the body length is one less than
    // what was opened.
    Reader body{std::span<const std::uint8_t>(opened).first(openedSize), 1};
    return decodeBody(body, openedSize - 1, message);
}

}  // namespace

// Relies on the enum order: Commit and every kind after it are sealed.
bool isSealed(MessageKind kind) {
    return kind >= MessageKind::Commit;
}

// A plain message is the header and its body. A sealed one has the sealedKind marker in the
// header, then the real kind and body encrypted, then the tag. Its nonce comes from
// message.sequence, so each sealed message under one key needs a sequence of its own.
std::vector<std::uint8_t> encodeMessage(const OnlineMessage& message, const Bytes32& key,
                                        std::uint8_t version) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(version);
    const bool sealed = isSealed(message.kind);
    bytes.push_back(sealed ? sealedKind : static_cast<std::uint8_t>(message.kind));
    bytes.push_back(message.sender);
    putWord(bytes, message.sequence);
    if (!sealed) {
        putBody(bytes, message);
        return bytes;
    }
    std::vector<std::uint8_t> inside{static_cast<std::uint8_t>(message.kind)};
    putBody(inside, message);
    const auto nonce = nonceOf(message.sequence);
    // Sized for the ciphertext, which is as long as the plaintext, plus the tag.
    bytes.resize(headerSize + inside.size() + tagSize);
    unsigned long long sealedSize = 0;
    // The first headerSize bytes, already written, are passed as associated data while the
    // ciphertext is written right after them.
    crypto_aead_chacha20poly1305_ietf_encrypt(bytes.data() + headerSize, &sealedSize, inside.data(),
                                              inside.size(), bytes.data(), headerSize, nullptr,
                                              nonce.data(), key.data());
    return bytes;
}

DecodeResult decodeMessage(std::span<const std::uint8_t> bytes, const Bytes32& key,
                           OnlineMessage& message, std::uint8_t version) {
    // Size is checked before the kind byte is read, so bytes[1] exists for the choice below.
    if (bytes.size() > maxMessageSize) {
        return DecodeResult::Oversized;
    }
    if (bytes.size() < headerSize) {
        return DecodeResult::Truncated;
    }
    return bytes[1] == sealedKind ? decodeSealed(bytes, key, message, version)
                                  : decodePlain(bytes, message, version);
}

// Results that failed in decoding pass through unchanged. Each result, accepted or not, is counted
// in filter.counts under its enum value. lastSequence moves only for an accepted sealed message,
// since a plain one's sequence is unauthenticated.
DecodeResult filterMessage(MessageFilter& filter, DecodeResult decoded,
                           const OnlineMessage& message) {
    DecodeResult result = decoded;
    if (result == DecodeResult::Accepted) {
        if (message.sender != filter.expectedSender) {
            result = DecodeResult::Forged;
        } else if (!isSealed(message.kind)) {
            // A plain message's sequence is anyone's to write.
        } else if (message.sequence <= filter.lastSequence) {
            // Gaps are allowed, so lost messages do not hold up later ones. But with lastSequence
            // at 12, a late 11 is Replayed, and anything above 12 + sequenceWindow is OutOfReach.
            result = DecodeResult::Replayed;
        } else if (message.sequence - filter.lastSequence > sequenceWindow) {
            result = DecodeResult::OutOfReach;
        } else {
            filter.lastSequence = message.sequence;
        }
    }
    ++filter.counts[static_cast<std::size_t>(result)];
    return result;
}

// Calls decodeMessage with its version argument left to the default.
DecodeResult receiveMessage(MessageFilter& filter, std::span<const std::uint8_t> bytes,
                            const Bytes32& key, OnlineMessage& message) {
    return filterMessage(filter, decodeMessage(bytes, key, message), message);
}
