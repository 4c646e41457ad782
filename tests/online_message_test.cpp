// The message codec: every kind survives the round trip, and whatever is
// cut, padded, altered, forged, replayed or of another version is dropped
// and counted under its reason.
#include <gtest/gtest.h>

#include <sodium.h>
#include "online/online_message.h"

namespace {

// Every one of the 32 bytes takes the same value, so each distinct value gives a distinct key.
Bytes32 keyOf(std::uint8_t value) {
    Bytes32 key{};
    key.fill(value);
    return key;
}

const Bytes32 key = keyOf(1);
const Bytes32 otherKey = keyOf(2);

// The three key frames all differ from each other, so they travel as three runs of one frame each,
// two bytes per run. KeysTravelAsRunsOfUnchangedFrames relies on this count.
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
    message.lowSlack = 4;
    message.hashFrame = 50;
    message.stateHash = 0x0123456789ABCDEFULL;
    return message;
}

// The fullest run of a game's history: its last 88 frames.
OnlineMessage historyFrom(std::uint8_t sender, std::uint32_t sequence) {
    OnlineMessage message{.kind = MessageKind::History, .sender = sender, .sequence = sequence};
    message.seed = 0xDEADBEEF;
    message.historyFrames = 1000;
    // The run starts 88 frames before the frame count, so it ends exactly at the game's last
    // frame.
    message.firstFrame = 1000 - maxHistoryFrames;
    message.runFrames = maxHistoryFrames;
    for (std::size_t i = 0; i < maxHistoryFrames; ++i) {
        // i * 37 wraps modulo 256, so neighbouring frames hold different bytes and a misplaced
        // frame would show.
        message.run[i] = static_cast<std::uint8_t>(i * 37);
    }
    return message;
}

TEST(OnlineMessage, EveryKindSurvivesTheRoundTrip) {
    // Each 32-byte value has one non-zero byte in a different place, so a field decoded into the
    // wrong slot fails its comparison.
    Bytes32 block{};
    block[5] = 7;
    Bytes32 other{};
    other[31] = 9;
    Bytes32 third{};
    third[0] = 3;
    OnlineMessage hello{.kind = MessageKind::Hello, .sender = 2, .sequence = 1};
    hello.element = block;
    OnlineMessage welcome{.kind = MessageKind::Welcome, .sender = 1, .sequence = 2};
    welcome.element = block;
    welcome.hostElement = other;
    welcome.confirmation = third;
    OnlineMessage refuse{.kind = MessageKind::Refuse, .sender = 1, .sequence = 3};
    refuse.element = block;
    OnlineMessage confirm{.kind = MessageKind::Confirm, .sender = 2, .sequence = 4};
    confirm.confirmation = third;
    OnlineMessage commit{.kind = MessageKind::Commit, .sender = 1, .sequence = 5};
    commit.commitment = other;
    OnlineMessage reveal{.kind = MessageKind::Reveal, .sender = 2, .sequence = 6};
    reveal.seedHalf = other;
    const OnlineMessage bye{.kind = MessageKind::Bye, .sender = 2, .sequence = 8};
    const OnlineMessage paused{.kind = MessageKind::Paused, .sender = 1, .sequence = 9};
    OnlineMessage held{.kind = MessageKind::HistoryHeld, .sender = 2, .sequence = 11};
    held.historyFrames = 4321;
    // One message of every kind, sealed and plain alike. A failing decode ends the whole test,
    // because ASSERT returns from the test function.
    for (const OnlineMessage& sent : {hello, welcome, refuse, confirm, commit, reveal,
                                      keysFrom(1, 7), bye, paused, historyFrom(1, 10), held}) {
        const std::vector<std::uint8_t> bytes = encodeMessage(sent, key);
        EXPECT_LE(bytes.size(), maxMessageSize);
        // The plain header says whether the message is sealed, not its kind.
        EXPECT_EQ(bytes[1] == sealedKind, isSealed(sent.kind));
        OnlineMessage got;
        // The same key seals and opens, as a single direction of one game would.
        ASSERT_EQ(decodeMessage(bytes, key, got), DecodeResult::Accepted);
        EXPECT_EQ(got.kind, sent.kind);
        EXPECT_EQ(got.sender, sent.sender);
        EXPECT_EQ(got.sequence, sent.sequence);
        EXPECT_EQ(got.element, sent.element);
        EXPECT_EQ(got.hostElement, sent.hostElement);
        EXPECT_EQ(got.confirmation, sent.confirmation);
        EXPECT_EQ(got.commitment, sent.commitment);
        EXPECT_EQ(got.seedHalf, sent.seedHalf);
        EXPECT_EQ(got.framesHeld, sent.framesHeld);
        EXPECT_EQ(got.firstFrame, sent.firstFrame);
        EXPECT_EQ(got.keyFrames, sent.keyFrames);
        EXPECT_EQ(got.keys, sent.keys);
        EXPECT_EQ(got.lowSlack, sent.lowSlack);
        EXPECT_EQ(got.hashFrame, sent.hashFrame);
        EXPECT_EQ(got.stateHash, sent.stateHash);
        EXPECT_EQ(got.seed, sent.seed);
        EXPECT_EQ(got.historyFrames, sent.historyFrames);
        EXPECT_EQ(got.runFrames, sent.runFrames);
        EXPECT_EQ(got.run, sent.run);
    }
}

// Keys go as runs of unchanged frames: however many frames a run holds, it
// costs two bytes, and every way of cutting the frames into runs comes back
// frame for frame.
TEST(OnlineMessage, KeysTravelAsRunsOfUnchangedFrames) {
    // keysFrom carries three runs at two bytes each, so removing two runs leaves the size of a
    // Keys message with one run.
    const std::size_t oneFrame = encodeMessage(keysFrom(1, 6), key).size() - 2 * 2;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> keys;
        std::size_t runs;
    };
    const Case cases[] = {
        {"one frame", {keybit::left}, 1},
        {"every frame the same", std::vector<std::uint8_t>(maxKeyFrames, keybit::up), 1},
        {"every frame another",
         [] {
             std::vector<std::uint8_t> keys(maxKeyFrames);
             for (std::size_t i = 0; i < keys.size(); ++i) {
                 // Even frames are 0 and odd frames are 0xFF minus their index, so neighbouring
                 // frames differ and each frame is its own run.
                 keys[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 0xFF - i);
             }
             return keys;
         }(),
         maxKeyFrames},
        {"held, let go, held again", {4, 4, 4, 0, 0, 4}, 3},
    };
    for (const Case& c : cases) {
        OnlineMessage sent = keysFrom(2, 9);
        sent.keys = {};
        sent.keyFrames = static_cast<std::uint8_t>(c.keys.size());
        std::copy(c.keys.begin(), c.keys.end(), sent.keys.begin());
        const std::vector<std::uint8_t> bytes = encodeMessage(sent, key);
        // For example, {4,4,4,0,0,4} cuts into the runs 4×3, 0×2 and 4×1. Three runs give oneFrame
        // + 4.
        EXPECT_EQ(bytes.size(), oneFrame + 2 * (c.runs - 1)) << c.what;
        EXPECT_LE(bytes.size(), maxMessageSize) << c.what;
        OnlineMessage got;
        ASSERT_EQ(decodeMessage(bytes, key, got), DecodeResult::Accepted) << c.what;
        EXPECT_EQ(got.keyFrames, sent.keyFrames) << c.what;
        EXPECT_EQ(got.keys, sent.keys) << c.what;
    }
}

TEST(OnlineMessage, ASealedMessageHidesItsBody) {
    const std::vector<std::uint8_t> bytes = encodeMessage(keysFrom(1, 6), key);
    const std::vector<std::uint8_t> again = encodeMessage(keysFrom(1, 7), key);
    // The run of keys 01 31 FF and the state hash are nowhere in the bytes.
    const std::vector<std::uint8_t> keys = {keybit::left, keybit::enter | keybit::q, 0xFF};
    const std::vector<std::uint8_t> hash = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (const auto& plain : {keys, hash}) {
        // std::search returns end() when the sequence is absent, so neither the keys nor the hash
        // appear in the clear.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), plain.begin(), plain.end()), bytes.end());
    }
    // The same body under the next sequence number: another nonce, other bytes.
    EXPECT_FALSE(std::equal(bytes.begin() + 7, bytes.end(), again.begin() + 7, again.end()));
}

// A message re-sealed after a change to its header or to what is inside,
// as a peer holding the key could send: `at` counts from the start of the
// header (0 to 6), then of the kind and body inside.
std::vector<std::uint8_t> resealed(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                   std::uint8_t value, std::ptrdiff_t grow = 0) {
    // The first seven bytes are the header. It is passed as additional data, so it is
    // authenticated but not encrypted.
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 7);
    // What remains after the header and the authentication tag is the length of the plaintext.
    std::vector<std::uint8_t> inside(bytes.size() - 7 - tagSize);
    std::array<std::uint8_t, 12> nonce{};
    // The nonce is eight zero bytes followed by header bytes 3 to 6, the sequence as it was sent.
    std::copy(bytes.begin() + 3, bytes.begin() + 7, nonce.end() - 4);
    unsigned long long size = 0;
    // The message is opened with the test key. A message sealed under any other key would fail
    // this expectation.
    EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(inside.data(), &size, nullptr,
                                                        bytes.data() + 7, bytes.size() - 7,
                                                        header.data(), 7, nonce.data(), key.data()),
              0);
    // Offsets 0 to 6 change the header. Offset 7 and above change the plaintext, where offset 7 is
    // the kind byte.
    if (at < 7) {
        header[at] = value;
    } else {
        inside[at - 7] = value;
    }
    // A negative grow drops that many trailing plaintext bytes. A positive grow appends zero
    // bytes.
    if (grow < 0) {
        inside.erase(inside.end() + grow, inside.end());
    } else {
        inside.insert(inside.end(), static_cast<std::size_t>(grow), 0);
    }
    // The nonce is rebuilt from the header as it now stands, so a changed sequence still seals
    // consistently.
    std::copy(header.begin() + 3, header.end(), nonce.end() - 4);
    std::vector<std::uint8_t> out = header;
    // There is room for the header, the new plaintext and the tag that encrypt writes after it.
    out.resize(7 + inside.size() + tagSize);
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + 7, &size, inside.data(), inside.size(),
                                              header.data(), 7, nullptr, nonce.data(), key.data());
    return out;
}

TEST(OnlineMessage, EveryChangedByteOfASealedMessageIsForged) {
    const std::vector<std::uint8_t> good = encodeMessage(keysFrom(1, 6), key);
    for (std::size_t at = 0; at < good.size(); ++at) {
        if (at == 1) {
            continue;  // the kind byte: without the sealed mark it is read as a plain message
        }
        std::vector<std::uint8_t> bytes = good;
        // Flipping the lowest bit breaks either the authenticated header, the ciphertext or the
        // tag, and each of these fails the tag check.
        bytes[at] ^= 0x01;
        OnlineMessage got;
        EXPECT_EQ(decodeMessage(bytes, key, got), DecodeResult::Forged) << "byte " << at;
    }
}

TEST(OnlineMessage, BadBytesAreDroppedWithTheirReason) {
    const std::vector<std::uint8_t> good = encodeMessage(keysFrom(1, 6), key);
    OnlineMessage hello{.kind = MessageKind::Hello, .sender = 2, .sequence = 1};
    // A plain message is not encrypted, so plainWith can change its bytes directly without
    // resealing.
    const std::vector<std::uint8_t> plain = encodeMessage(hello, key);
    auto plainWith = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = plain;
        bytes[at] = value;
        return bytes;
    };
    // Inside: byte 7 is the kind, 8 on the Keys body; its run count is at 16,
    // then each run's keys and length (one frame each here).
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        DecodeResult result;
    };
    // "sealed, nothing inside" is a header followed by a 16-byte Poly1305 tag alone. In the run
    // cases, byte 18 is the first run's length and byte 20 is the second run's length.
    const Case cases[] = {
        {"empty", {}, DecodeResult::Truncated},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 7),
         DecodeResult::Truncated},
        {"sealed, nothing inside", std::vector<std::uint8_t>(good.begin(), good.begin() + 7 + 16),
         DecodeResult::Truncated},
        {"too long", std::vector<std::uint8_t>(maxMessageSize + 1, 1), DecodeResult::Oversized},
        {"tag cut off", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
         DecodeResult::Forged},
        {"another game's key", encodeMessage(keysFrom(1, 6), otherKey), DecodeResult::Forged},
        {"another version, sealed", encodeMessage(keysFrom(1, 6), key, onlineProtocolVersion + 1),
         DecodeResult::OtherVersion},
        {"another version, plain", encodeMessage(hello, key, onlineProtocolVersion - 1),
         DecodeResult::OtherVersion},
        {"an older version, sealed", encodeMessage(keysFrom(1, 6), key, 1),
         DecodeResult::OtherVersion},
        {"sealed kind unknown", resealed(good, 7, 9), DecodeResult::Malformed},
        {"a plain kind sealed", resealed(good, 7, 1), DecodeResult::Malformed},
        {"sealed sender 3", resealed(good, 2, 3), DecodeResult::Malformed},
        {"no runs of keys", resealed(good, 16, 0), DecodeResult::Malformed},
        {"33 runs of keys", resealed(good, 16, 33), DecodeResult::Malformed},
        {"a run of no frames", resealed(good, 18, 0), DecodeResult::Malformed},
        {"two runs of the same keys", resealed(good, 19, keybit::left), DecodeResult::Malformed},
        {"runs of more frames than a message carries", resealed(good, 20, maxKeyFrames - 1),
         DecodeResult::Malformed},
        {"runs of as many frames as a message carries", resealed(good, 20, maxKeyFrames - 2),
         DecodeResult::Accepted},
        {"frames cut short", resealed(good, 7, 7, -3), DecodeResult::Truncated},
        {"bytes left over", resealed(good, 7, 7, 2), DecodeResult::Malformed},
        // History: seed at 8, frames at 12, first frame at 16, run length at 20.
        {"a run of 89", resealed(encodeMessage(historyFrom(1, 6), key), 20, 89),
         DecodeResult::Malformed},
        {"a run past the game's frames", resealed(encodeMessage(historyFrom(1, 6), key), 15, 0x03),
         DecodeResult::Malformed},
        {"a run cut short", resealed(encodeMessage(historyFrom(1, 6), key), 7, 10, -1),
         DecodeResult::Truncated},
        {"plain kind unknown", plainWith(1, 9), DecodeResult::Malformed},
        {"a sealed kind in the open", plainWith(1, 7), DecodeResult::Malformed},
        {"plain sender 0", plainWith(2, 0), DecodeResult::Malformed},
        {"plain, cut short", std::vector<std::uint8_t>(plain.begin(), plain.end() - 1),
         DecodeResult::Truncated},
    };
    // Each case decodes with a fresh message and no filter, so only the codec's own verdict is
    // checked.
    for (const Case& c : cases) {
        OnlineMessage got;
        EXPECT_EQ(decodeMessage(c.bytes, key, got), c.result) << c.what;
    }
}

TEST(OnlineMessage, TheFilterDropsReplaysAndOtherSenders) {
    // This machine is player 2, so only sender 1 is expected.
    MessageFilter filter{.expectedSender = 1};
    OnlineMessage got;
    const auto first = encodeMessage(keysFrom(1, 1), key);
    const auto second = encodeMessage(keysFrom(1, 2), key);
    EXPECT_EQ(receiveMessage(filter, first, key, got), DecodeResult::Accepted);
    EXPECT_EQ(receiveMessage(filter, second, key, got), DecodeResult::Accepted);
    // A replay leaves lastSequence at 2, so sending the same message again is still caught.
    EXPECT_EQ(receiveMessage(filter, first, key, got), DecodeResult::Replayed);
    EXPECT_EQ(receiveMessage(filter, second, key, got), DecodeResult::Replayed);
    // A message claiming to come from this machine's own player.
    EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(2, 9), key), key, got),
              DecodeResult::Forged);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Accepted)], 2U);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Replayed)], 2U);
    EXPECT_EQ(filter.counts[static_cast<std::size_t>(DecodeResult::Forged)], 1U);
    // Only the two accepted messages moved the sequence. Replayed and forged ones left it where it
    // was.
    EXPECT_EQ(filter.lastSequence, 2U);
    // This machine's own messages come back sealed with the other direction's key.
    EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(1, 10), otherKey), key, got),
              DecodeResult::Forged);
}

// Even sealed with the right key, a sequence only moves forward, and no
// further than the other can have sent since its last message arrived.
TEST(OnlineMessage, TheFilterTakesASequenceOnlyWithinTheWindowAboveTheLast) {
    struct Case {
        std::uint32_t last, sequence;
        DecodeResult result;
    };
    const Case cases[] = {
        {0, 1, DecodeResult::Accepted},
        {0, sequenceWindow, DecodeResult::Accepted},
        {0, sequenceWindow + 1, DecodeResult::OutOfReach},
        {0, 0xFFFFFFFF, DecodeResult::OutOfReach},  // would burn every later sequence
        {500, 0xFFFFFFFF, DecodeResult::OutOfReach},
        {500, 500, DecodeResult::Replayed},
        {500, 499, DecodeResult::Replayed},
        {0xFFFFFFFF - 2, 0xFFFFFFFF, DecodeResult::Accepted},
    };
    for (const Case& c : cases) {
        MessageFilter filter{.expectedSender = 1, .lastSequence = c.last};
        OnlineMessage got;
        EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(1, c.sequence), key), key, got),
                  c.result)
            << c.last << " " << c.sequence;
        // lastSequence moves only on acceptance. Any other result leaves the starting value.
        EXPECT_EQ(filter.lastSequence, c.result == DecodeResult::Accepted ? c.sequence : c.last);
        // Each delivery is counted exactly once, under its own reason.
        EXPECT_EQ(filter.counts[static_cast<std::size_t>(c.result)], 1U);
    }
}

TEST(OnlineMessage, APlainSequenceMovesNothing) {
    // Anyone may write a plain message: its sequence must not make the
    // other's later sealed ones look replayed.
    MessageFilter filter{.expectedSender = 1};
    OnlineMessage got;
    // This plain Refuse carries the highest sequence and is sealed with the wrong key. It is still
    // accepted, because plain messages are not checked against the key.
    const OnlineMessage refuse{.kind = MessageKind::Refuse, .sender = 1, .sequence = 0xFFFFFFFF};
    EXPECT_EQ(receiveMessage(filter, encodeMessage(refuse, otherKey), key, got),
              DecodeResult::Accepted);
    // Sequence 1 is accepted afterwards, which shows the plain message did not raise lastSequence.
    EXPECT_EQ(receiveMessage(filter, encodeMessage(keysFrom(1, 1), key), key, got),
              DecodeResult::Accepted);
}

}  // namespace
