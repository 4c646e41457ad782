// The messages of an online game, as bytes: a version, the kind, the sender's
// player number, a sequence number, the body and an HMAC tag keyed by the
// session code. The decoder trusts nothing: a message that is too long, cut
// short, badly formed, forged or seen before is dropped and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "online/online_sha256.h"

constexpr std::uint8_t onlineProtocolVersion = 1;

enum class MessageKind : std::uint8_t {
    Hello = 1,    // the joining player asks in, with its seed commitment
    Welcome = 2,  // the host lets it in, with the host's commitment
    Refuse = 3,   // the host turns a joining player away
    Reveal = 4,   // a seed half, after both commitments are known
    Keys = 5,     // game keys for a run of frames, and the latest state hash
    Bye = 6,      // the player has left the game
};

enum class RefuseReason : std::uint8_t { Taken = 1 };

// One byte per frame: which game keys the player held.
namespace keybit {
constexpr std::uint8_t left = 1;
constexpr std::uint8_t right = 2;
constexpr std::uint8_t up = 4;
constexpr std::uint8_t down = 8;
constexpr std::uint8_t enter = 16;
constexpr std::uint8_t q = 32;
constexpr std::uint8_t space = 64;
constexpr std::uint8_t l = 128;
}  // namespace keybit

// Frames of keys one message may carry: the unacknowledged run, redundantly.
constexpr std::size_t maxKeyFrames = 32;

struct OnlineMessage {
    MessageKind kind = MessageKind::Bye;
    std::uint8_t sender = 0;  // 1 the host, 2 the joining player
    std::uint32_t sequence = 0;
    Sha256Digest commitment{};      // Hello, Welcome, Refuse: the joining player's
    Sha256Digest hostCommitment{};  // Welcome
    Sha256Digest seedHalf{};        // Reveal
    RefuseReason reason = RefuseReason::Taken;
    std::uint32_t framesHeld = 0;  // Keys: the receiver's frames the sender has, all below this
    std::uint32_t firstFrame = 0;  // Keys: the frame of keys[0]
    std::uint8_t keyFrames = 0;    // Keys: 1 to maxKeyFrames
    std::array<std::uint8_t, maxKeyFrames> keys{};
    std::uint32_t hashFrame = 0;  // Keys: the latest checked frame (0: none yet)
    std::uint64_t stateHash = 0;
};

constexpr std::size_t tagSize = 16;
constexpr std::size_t maxMessageSize = 128;

std::vector<std::uint8_t> encodeMessage(const OnlineMessage& message, const Sha256Digest& key,
                                        std::uint8_t version = onlineProtocolVersion);

enum class DecodeResult : std::uint8_t {
    Accepted,
    Oversized,
    Truncated,
    Malformed,
    Forged,    // wrong tag, or the wrong sender
    Replayed,  // a sequence number not above the last one taken
    OtherVersion,
};
constexpr std::size_t decodeResultCount = 7;

// The receiving side of one peer: who may speak, the last sequence taken and
// what was dropped, by reason.
struct MessageFilter {
    std::uint8_t expectedSender = 0;
    std::uint32_t lastSequence = 0;
    std::array<std::uint32_t, decodeResultCount> counts{};
};

// Checks the size, the tag, the version and the form, in that order; only an
// authentic message of this version is decoded. Does not look at the sender
// or the sequence. (`version`: what this side speaks; tests play another.)
DecodeResult decodeMessage(std::span<const std::uint8_t> bytes, const Sha256Digest& key,
                           OnlineMessage& message, std::uint8_t version = onlineProtocolVersion);

// After decodeMessage: the sender and the sequence of an authentic message;
// counts the result either way.
DecodeResult filterMessage(MessageFilter& filter, DecodeResult decoded,
                           const OnlineMessage& message);

// decodeMessage, then filterMessage.
DecodeResult receiveMessage(MessageFilter& filter, std::span<const std::uint8_t> bytes,
                            const Sha256Digest& key, OnlineMessage& message);
