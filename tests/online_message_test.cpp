// The message codec: every kind survives the round trip, and whatever is
// cut, padded, altered, forged, replayed or of another version is dropped
// and counted under its reason.
#include <gtest/gtest.h>

#include "online/online_message.h"
#include "online/online_session_code.h"

namespace {

const Sha256Digest key = sessionSecrets("ABCD-EFG").key;
const Sha256Digest otherKey = sessionSecrets("ABCD-EFH").key;

OnlineMessage keysFrom(std::uint8_t sender, std::uint32_t sequence) {
    OnlineMessage message;
    message.kind = MessageKind::Keys;
    message.sender = sender;
    message.sequence = sequence;
    message.framesHeld = 40;
    message.firstFrame = 37;
    message.keyFrames = 3;
    message.keys[0] = keybit::left;
    message.keys[1] = keybit::enter | keybit::q;
    message.keys[2] = 0xFF;
    message.hashFrame = 50;
    message.stateHash = 0x0123456789ABCDEFULL;
    return message;
}

TEST(OnlineMessage, EveryKindSurvivesTheRoundTrip) {
    Sha256Digest digest{};
    digest[5] = 7;
    Sha256Digest other{};
    other[31] = 9;
    OnlineMessage hello{.kind = MessageKind::Hello, .sender = 2, .sequence = 1};
    hello.commitment = digest;
    OnlineMessage welcome{.kind = MessageKind::Welcome, .sender = 1, .sequence = 2};
    welcome.commitment = digest;
    welcome.hostCommitment = other;
    OnlineMessage refuse{.kind = MessageKind::Refuse, .sender = 1, .sequence = 3};
    refuse.commitment = digest;
    OnlineMessage reveal{.kind = MessageKind::Reveal, .sender = 2, .sequence = 4};
    reveal.seedHalf = other;
    const OnlineMessage bye{.kind = MessageKind::Bye, .sender = 2, .sequence = 5};
    OnlineMessage mostKeys = keysFrom(2, 7);
    mostKeys.keyFrames = maxKeyFrames;
    mostKeys.keys.fill(keybit::space);
    for (const OnlineMessage& sent :
         {hello, welcome, refuse, reveal, keysFrom(1, 6), mostKeys, bye}) {
        const std::vector<std::uint8_t> bytes = encodeMessage(sent, key);
        EXPECT_LE(bytes.size(), maxMessageSize);
        OnlineMessage got;
        ASSERT_EQ(decodeMessage(bytes, key, got), DecodeResult::Accepted);
        EXPECT_EQ(got.kind, sent.kind);
        EXPECT_EQ(got.sender, sent.sender);
        EXPECT_EQ(got.sequence, sent.sequence);
        EXPECT_EQ(got.commitment, sent.commitment);
        EXPECT_EQ(got.hostCommitment, sent.hostCommitment);
        EXPECT_EQ(got.seedHalf, sent.seedHalf);
        EXPECT_EQ(got.framesHeld, sent.framesHeld);
        EXPECT_EQ(got.firstFrame, sent.firstFrame);
        EXPECT_EQ(got.keyFrames, sent.keyFrames);
        EXPECT_EQ(got.keys, sent.keys);
        EXPECT_EQ(got.hashFrame, sent.hashFrame);
        EXPECT_EQ(got.stateHash, sent.stateHash);
    }
}

// A message re-tagged after a change, as a peer holding the code could send.
std::vector<std::uint8_t> retagged(std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() - tagSize);
    const Sha256Digest tag = hmacSha256(key, bytes);
    bytes.insert(bytes.end(), tag.begin(), tag.begin() + tagSize);
    return bytes;
}

TEST(OnlineMessage, BadBytesAreDroppedWithTheirReason) {
    const std::vector<std::uint8_t> good = encodeMessage(keysFrom(1, 6), key);
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] ^= 0x10;
        return bytes;
    };
    auto body = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return retagged(bytes);
    };
    std::vector<std::uint8_t> cut = good;
    cut.erase(cut.end() - tagSize - 3, cut.end() - tagSize);
    std::vector<std::uint8_t> cutByOne = good;
    cutByOne.erase(cutByOne.end() - tagSize - 1);
    std::vector<std::uint8_t> padded = good;
    padded.insert(padded.end() - tagSize, 2, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        DecodeResult result;
    };
    const Case cases[] = {
        {"empty", {}, DecodeResult::Truncated},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 7),
         DecodeResult::Truncated},
        {"header cut short",
         std::vector<std::uint8_t>(good.begin(), good.begin() + 7 + tagSize - 1),
         DecodeResult::Truncated},
        {"too long", std::vector<std::uint8_t>(maxMessageSize + 1, 1), DecodeResult::Oversized},
        {"longest, but not ours", std::vector<std::uint8_t>(maxMessageSize, 1),
         DecodeResult::Forged},
        {"a bit of the body", flipped(12), DecodeResult::Forged},
        {"a bit of the tag", flipped(good.size() - 1), DecodeResult::Forged},
        {"tag cut off", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         DecodeResult::Forged},
        {"another game's key", encodeMessage(keysFrom(1, 6), otherKey), DecodeResult::Forged},
        {"another version", encodeMessage(keysFrom(1, 6), key, 2), DecodeResult::OtherVersion},
        {"an older version", encodeMessage(keysFrom(1, 6), key, 0), DecodeResult::OtherVersion},
        {"unknown kind", body(1, 9), DecodeResult::Malformed},
        {"sender 3", body(2, 3), DecodeResult::Malformed},
        {"sender 0", body(2, 0), DecodeResult::Malformed},
        {"no key frames", body(15, 0), DecodeResult::Malformed},
        {"33 key frames", body(15, 33), DecodeResult::Malformed},
        {"frames cut short", retagged(cut), DecodeResult::Truncated},
        {"a byte cut short", retagged(cutByOne), DecodeResult::Truncated},
        {"bytes left over", retagged(padded), DecodeResult::Malformed},
    };
    for (const Case& c : cases) {
        OnlineMessage got;
        EXPECT_EQ(decodeMessage(c.bytes, key, got), c.result) << c.what;
    }
}

TEST(OnlineMessage, TheFilterDropsReplaysAndOtherSenders) {
    MessageFilter filter{.expectedSender = 1};
    OnlineMessage got;
    const auto first = encodeMessage(keysFrom(1, 1), key);
    const auto second = encodeMessage(keysFrom(1, 2), key);
    EXPECT_EQ(receiveMessage(filter, first, key, got), DecodeResult::Accepted);
    EXPECT_EQ(receiveMessage(filter, second, key, got), DecodeResult::Accepted);
    EXPECT_EQ(receiveMessage(filter, first, key, got), DecodeResult::Replayed);
    EXPECT_EQ(receiveMessage(filter, second, key, got), DecodeResult::Replayed);
    // A bad tag is forged whatever the message decoded before it said.
    EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(1, 9), otherKey), key, got),
              DecodeResult::Forged);
    // A message claiming to come from this machine's own player.
    EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(2, 9), key), key, got),
              DecodeResult::Forged);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Accepted)], 2U);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Replayed)], 2U);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Forged)], 2U);
    EXPECT_EQ(filter.lastSequence, 2U);
}

}  // namespace
