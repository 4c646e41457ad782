// The messages of an online game, as bytes. A plain header (version, a kind
// byte, the sender's player number, a sequence number) says only what the
// pairing and the receiver's checks need. The pairing's own messages carry
// nothing secret and travel as they are; every later one is sealed with the
// sender's direction key (ChaCha20-Poly1305, the sequence number as its
// nonce, the header authenticated with it), so that its kind and body are
// hidden and no byte of it can be changed. The decoder trusts nothing: a
// message that is too long, cut short, badly formed, forged or seen before
// is dropped and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/key_bits.h"  // IWYU pragma: export
#include "online/online_hash.h"

constexpr std::uint8_t onlineProtocolVersion = 4;

enum class MessageKind : std::uint8_t {
    // Plain: the pairing.
    Hello = 1,    // the joining player's key-exchange point and input delay
    Welcome = 2,  // the host's point, its proof that it holds the key, its input delay
    Refuse = 3,   // the host turns a joining player away (and says its input delay)
    Confirm = 4,  // the joining player's proof that it holds the key
    // Sealed: everything after it.
    Commit = 5,  // a seed commitment
    Reveal = 6,  // a seed half, after both commitments are known
    Keys = 7,    // game keys for frames, as runs of unchanged keys, and the latest state hash
    Bye = 8,     // the player has left the game
    Paused = 9,  // the player's game is hidden and waits; its next Keys resume it
    // A player back after its game closed: the other sends the seed and the
    // merged keys of every frame run so far, in runs, and it says how far
    // it holds them.
    History = 10,
    HistoryHeld = 11,
};

// The kind byte of every sealed message: its real kind is inside.
constexpr std::uint8_t sealedKind = 0x80;

bool isSealed(MessageKind kind);

// Taken: the code is in use or burnt; OtherDelay: the two games would run
// with different input delays.
enum class RefuseReason : std::uint8_t { Taken = 1, OtherDelay = 2 };

// Frames of keys one message may carry: the unacknowledged run, redundantly.
constexpr std::size_t maxKeyFrames = 32;
// Frames of merged keys one History message carries (it fills the message).
constexpr std::size_t maxHistoryFrames = 88;
constexpr std::uint8_t noLowSlack = 0xFF;

struct OnlineMessage {
    MessageKind kind = MessageKind::Bye;
    std::uint8_t sender = 0;  // 1 the host, 2 the joining player
    std::uint32_t sequence = 0;
    Bytes32 element{};       // Hello, Welcome, Refuse: the joining player's point
    Bytes32 hostElement{};   // Welcome
    Bytes32 confirmation{};  // Welcome, Confirm
    Bytes32 commitment{};    // Commit
    Bytes32 seedHalf{};      // Reveal
    RefuseReason reason = RefuseReason::Taken;
    std::uint8_t inputDelay = 0;   // Hello, Welcome, Refuse: the sender's, in frames
    std::uint32_t framesHeld = 0;  // Keys: the receiver's frames the sender has, all below this
    std::uint32_t firstFrame = 0;  // Keys: the frame of keys[0]
    std::uint8_t keyFrames = 0;    // Keys: 1 to maxKeyFrames
    std::array<std::uint8_t, maxKeyFrames> keys{};
    // Keys: the fewest frames of the receiver's keys the sender had in hand
    // beyond a frame it ran since its last Keys message (noLowSlack: it ran
    // none); tells the receiver how long its keys may wait to be gathered.
    std::uint8_t lowSlack = noLowSlack;
    std::uint32_t hashFrame = 0;  // Keys: the latest checked frame (0: none yet)
    std::uint64_t stateHash = 0;
    std::uint32_t seed = 0;           // History: the game's
    std::uint32_t historyFrames = 0;  // History: frames run; HistoryHeld: held below this
    std::uint8_t runFrames = 0;       // History: 0 to maxHistoryFrames, from firstFrame
    std::array<std::uint8_t, maxHistoryFrames> run{};
};

constexpr std::size_t tagSize = 16;
constexpr std::size_t maxMessageSize = 128;

// `key`: the sender's direction key, for the sealed kinds (the plain ones
// ignore it).
std::vector<std::uint8_t> encodeMessage(const OnlineMessage& message, const Bytes32& key,
                                        std::uint8_t version = onlineProtocolVersion);

enum class DecodeResult : std::uint8_t {
    Accepted,
    Oversized,
    Truncated,
    Malformed,
    Forged,    // does not open with the key, or the wrong sender
    Replayed,  // a sequence number not above the last one taken
    OtherVersion,
    // Opens, but cannot come from an honest peer: a sequence number beyond
    // what the other can have sent since its last message here arrived, or
    // (counted by online play) keys or a check out of the lockstep's reach.
    OutOfReach,
};
constexpr std::size_t decodeResultCount = 8;

// How far one sealed message's sequence may be above the last one taken.
// The most a peer sends while nothing of it arrives here is a resend of its
// keys every 50 ms for the 30 s before it gives up (600), besides the frames
// the input delay lets it run; this leaves room for a longer wait.
constexpr std::uint32_t sequenceWindow = 4096;

// The receiving side of one peer: who may speak, the last sealed sequence
// taken and what was dropped, by reason.
struct MessageFilter {
    std::uint8_t expectedSender = 0;
    std::uint32_t lastSequence = 0;
    std::array<std::uint32_t, decodeResultCount> counts{};
};

// Checks the size, then for a sealed message that it opens with `key` (the
// other's direction key) before the version and the form; a plain one has
// its version and form checked. Does not look at the sender or the sequence.
// (`version`: what this side speaks; tests play another.)
DecodeResult decodeMessage(std::span<const std::uint8_t> bytes, const Bytes32& key,
                           OnlineMessage& message, std::uint8_t version = onlineProtocolVersion);

// After decodeMessage: the sender, and the sequence of a sealed message,
// which must be above the last one taken and within sequenceWindow of it (a
// plain one's is not authentic, so it moves nothing); counts the result
// either way.
DecodeResult filterMessage(MessageFilter& filter, DecodeResult decoded,
                           const OnlineMessage& message);

// decodeMessage, then filterMessage.
DecodeResult receiveMessage(MessageFilter& filter, std::span<const std::uint8_t> bytes,
                            const Bytes32& key, OnlineMessage& message);
