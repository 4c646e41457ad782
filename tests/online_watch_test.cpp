// Watching: the watch code's form and derivation, the watch records' bytes
// and what the decoder refuses, and the host's feed of records.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "online/online_watch_code.h"
#include "online/online_watch_feed.h"
#include "online/online_watch_record.h"

namespace {

// Fills the four session keys with consecutive bytes, wrapping through the cast. Fill 1 gives 1,
// 2, 3 and 4, so two different fills always give two different sets of keys.
SessionKeys keysFrom(std::uint8_t fill) {
    SessionKeys keys;
    keys.hostToJoiner.fill(fill);
    keys.joinerToHost.fill(static_cast<std::uint8_t>(fill + 1));
    keys.hostConfirms.fill(static_cast<std::uint8_t>(fill + 2));
    keys.joinerConfirms.fill(static_cast<std::uint8_t>(fill + 3));
    return keys;
}

TEST(WatchCode, IsReadBackAsShownAndDiffersBetweenSessions) {
    const WatchCode code = watchCodeOf("K7QM", keysFrom(1));
    const std::string shown = shownWatchCode(code);
    // The shown code is the four-character nameplate followed by three groups, each a dash and
    // nine characters: 4 + 3 × 10 = 34 characters.
    EXPECT_EQ(shown.size(), 4 + 3 * 10U) << shown;
    EXPECT_TRUE(shown.starts_with("K7QM-"));
    WatchCode read;
    ASSERT_TRUE(readWatchCode(shown, read));
    EXPECT_EQ(read.nameplate, "K7QM");
    EXPECT_EQ(read.secret, code.secret);
    // The subject is derived from the code alone, so a code read back from its text must give the
    // same subject as the code that was shown.
    EXPECT_EQ(watchSubject(read), watchSubject(code));
    EXPECT_NE(watchCodeOf("K7QM", keysFrom(5)).secret, code.secret);
    EXPECT_NE(watchSubject(watchCodeOf("K7QM", keysFrom(5))), watchSubject(code));
    // The same session watched under another nameplate is another game.
    EXPECT_NE(watchCodeOf("K7QN", keysFrom(1)).secret, code.secret);
}

// The code is what a spectator holds, so it must not reveal what the players seal with. The seal
// key must differ from both direction keys, and the secret's first four bytes must not occur as a
// run in either of them. Here those keys are all 9s and all 10s.
TEST(WatchCode, HoldsNoKeyThePlayersSealWith) {
    const SessionKeys keys = keysFrom(9);
    const WatchCode code = watchCodeOf("K7QM", keys);
    const Bytes32 seal = watchSealKey(code);
    for (const Bytes32& players : {keys.hostToJoiner, keys.joinerToHost}) {
        EXPECT_NE(seal, players);
        EXPECT_EQ(std::search(players.begin(), players.end(), code.secret.begin(),
                              code.secret.begin() + 4),
                  players.end());
    }
}

// Each fill keeps extreme bits, and flipping the first byte's top bit makes the secret
// non-uniform. Fill 0x00 gives a first byte of 0x80; fill 0xFF gives 0x7F.
TEST(WatchCode, EveryBitOfTheSecretSurvivesTheText) {
    for (std::uint8_t fill : {0x00, 0x01, 0x7F, 0xFF}) {
        WatchCode code{.nameplate = "2222", .secret = {}};
        code.secret.fill(fill);
        code.secret[0] = static_cast<std::uint8_t>(fill ^ 0x80);
        WatchCode read;
        ASSERT_TRUE(readWatchCode(shownWatchCode(code), read)) << int{fill};
        EXPECT_EQ(read.secret, code.secret);
    }
}

// A spectator may type the code in lower case, with spaces for dashes, or with no separators at
// all; each form must read as the shown code does.
TEST(WatchCode, IsReadFromWhatASpectatorTypes) {
    const std::string shown = shownWatchCode(watchCodeOf("K7QM", keysFrom(3)));
    std::string lower = shown;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string spaced = shown;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    // Taking characters 0–3, 5–13, 15–23 and 25–33 drops the three dashes and keeps all 31
    // meaningful characters.
    const std::string bare =
        shown.substr(0, 4) + shown.substr(5, 9) + shown.substr(15, 9) + shown.substr(25, 9);
    struct Case {
        std::string typed;
        bool valid;
    };
    const Case cases[] = {
        {shown, true},
        {lower, true},
        {spaced, true},
        {bare, true},
        {shown.substr(0, shown.size() - 1), false},     // a character short
        {shown + "2", false},                           // one too many
        {"K7QM-" + std::string(27, 'Z'), false},        // above 2^128
        {"K7QM-" + std::string(27, '2'), true},         // zero
        {"K7QM-" + std::string(26, '2') + "0", false},  // a look-alike
        {"K7QM", false},
        {"", false},
        {"K7QM-MX9P", false},  // a game's code is no watch code
    };
    // A fresh WatchCode for each case keeps an earlier successful read from masking a later one.
    for (const Case& test : cases) {
        WatchCode read;
        EXPECT_EQ(readWatchCode(test.typed, read), test.valid) << test.typed;
    }
}

// One fixed key is used for both sealing and opening, so only the bytes under test can change the
// outcome.
Bytes32 testKey() {
    Bytes32 key{};
    key.fill(0x5A);
    return key;
}

TEST(WatchRecord, DecodesToWhatWasEncoded) {
    std::vector<std::uint8_t> mixed;
    // Every third frame carries its index as the key (0, 0, 0, 3, 0, 0, 6, …). This gives many
    // short runs, in contrast to the single long run of zeros.
    for (std::size_t i = 0; i < maxWatchRecordFrames; ++i) {
        mixed.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? i : 0));
    }
    // The cases are a first record with its seed and no keys, a full record of one value, a later
    // ended record with mixed keys, and the largest index with no keys.
    const WatchRecord cases[] = {
        {.index = 0,
         .firstFrame = 0,
         .hasSeed = true,
         .seed = 0xDEADBEEF,
         .ended = false,
         .keys = {}},
        {.index = 1,
         .firstFrame = 0,
         .hasSeed = false,
         .seed = 0,
         .ended = false,
         .keys = std::vector<std::uint8_t>(maxWatchRecordFrames, 0)},  // runs longer than 255
        {.index = 7,
         .firstFrame = 123456,
         .hasSeed = false,
         .seed = 0,
         .ended = true,
         .keys = mixed},
        {.index = 0xFFFFFFFF,
         .firstFrame = 9,
         .hasSeed = false,
         .seed = 0,
         .ended = true,
         .keys = {}},
    };
    for (const WatchRecord& record : cases) {
        const std::vector<std::uint8_t> bytes = encodeWatchRecord(record, testKey());
        // Even a record of maxWatchRecordFrames frames must fit the size limit.
        EXPECT_LE(bytes.size(), maxWatchRecordSize);
        WatchRecord read;
        // ASSERT stops this case before the field checks below read a record that was never
        // filled.
        ASSERT_EQ(decodeWatchRecord(bytes, testKey(), read), DecodeResult::Accepted)
            << record.index;
        EXPECT_EQ(read.index, record.index);
        EXPECT_EQ(read.firstFrame, record.firstFrame);
        EXPECT_EQ(read.hasSeed, record.hasSeed);
        EXPECT_EQ(read.seed, record.seed);
        EXPECT_EQ(read.ended, record.ended);
        EXPECT_EQ(read.keys, record.keys);
    }
}

// A body sealed as the host would seal it, however it is formed.
std::vector<std::uint8_t> sealed(std::uint32_t index, const std::vector<std::uint8_t>& body) {
    // The header is a version byte followed by the index in big-endian order. Index 3 gives
    // {version, 0, 0, 0, 3}.
    std::vector<std::uint8_t> bytes = {watchRecordVersion, static_cast<std::uint8_t>(index >> 24),
                                       static_cast<std::uint8_t>(index >> 16),
                                       static_cast<std::uint8_t>(index >> 8),
                                       static_cast<std::uint8_t>(index)};
    // The nonce is all zeros except its last four bytes. The loop copies header bytes 1–4 into
    // nonce bytes 8–11, so the index ends the nonce.
    std::array<std::uint8_t, 12> nonce{};
    for (std::size_t i = 0; i < 4; ++i) {
        nonce[11 - i] = bytes[4 - i];
    }
    // Room for the five header bytes, the body's ciphertext and the 16-byte authentication tag.
    bytes.resize(5 + body.size() + 16);
    unsigned long long size = 0;
    // The header goes in as associated data, so it is authenticated but left readable, while the
    // body is encrypted right after it. A crafted body therefore passes authentication, and the
    // decoder must judge it as Malformed rather than Forged.
    crypto_aead_chacha20poly1305_ietf_encrypt(bytes.data() + 5, &size, body.data(), body.size(),
                                              bytes.data(), 5, nullptr, nonce.data(),
                                              testKey().data());
    return bytes;
}

TEST(WatchRecord, RefusesWhatNoHonestHostSends) {
    const std::vector<std::uint8_t> good =
        encodeWatchRecord({.index = 3, .firstFrame = 30, .keys = {1, 1, 2}}, testKey());
    std::vector<std::uint8_t> flipped = good;
    // Byte 8 lies in the ciphertext, which starts after the five header bytes.
    flipped[8] ^= 1;
    std::vector<std::uint8_t> renumbered = good;
    // Byte 4 is the low byte of the index.
    renumbered[4] ^= 1;  // the header is authenticated too
    std::vector<std::uint8_t> otherVersion = good;
    otherVersion[0] = watchRecordVersion + 1;
    Bytes32 otherKey = testKey();
    otherKey[31] ^= 1;
    // Four zero bytes open each crafted body, ahead of the flag byte that the cases vary.
    const std::vector<std::uint8_t> frame0 = {0, 0, 0, 0};
    auto body = [&frame0](std::initializer_list<std::uint8_t> rest) {
        std::vector<std::uint8_t> bytes = frame0;
        bytes.insert(bytes.end(), rest);
        return bytes;
    };
    // Flag 0 followed by two runs of key 7, each 200 frames long: 400 frames in total.
    std::vector<std::uint8_t> tooManyFrames = body({0});
    for (int i = 0; i < 2; ++i) {
        tooManyFrames.insert(tooManyFrames.end(), {7, 200});
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        DecodeResult expected;
    };
    // Changing the version byte also breaks the authenticated header, yet the expected result is
    // OtherVersion, so the version is judged before the tag. The well-formed body last shows that
    // sealed() matches what the decoder expects, so each Malformed result comes from the body
    // alone.
    const Case cases[] = {
        {"empty", {}, DecodeResult::Truncated},
        {"header and no tag", std::vector<std::uint8_t>(good.begin(), good.begin() + 10),
         DecodeResult::Truncated},
        {"too long", std::vector<std::uint8_t>(maxWatchRecordSize + 1, 0), DecodeResult::Oversized},
        {"another version", otherVersion, DecodeResult::OtherVersion},
        {"a bit flipped", flipped, DecodeResult::Forged},
        {"renumbered", renumbered, DecodeResult::Forged},
        {"another key", encodeWatchRecord({.index = 3, .keys = {1}}, otherKey),
         DecodeResult::Forged},
        {"body too short", sealed(3, {0, 0, 0}), DecodeResult::Malformed},
        {"unknown flag", sealed(3, body({4})), DecodeResult::Malformed},
        {"a seed after the first record", sealed(3, body({1, 0, 0, 0, 1})),
         DecodeResult::Malformed},
        {"the first record without its seed", sealed(0, body({0})), DecodeResult::Malformed},
        {"a seed cut short", sealed(0, body({1, 0, 0})), DecodeResult::Malformed},
        {"a run without its length", sealed(3, body({0, 7})), DecodeResult::Malformed},
        {"a run of no frames", sealed(3, body({0, 7, 0})), DecodeResult::Malformed},
        {"more frames than a record holds", sealed(3, tooManyFrames), DecodeResult::Malformed},
        {"a well-formed body", sealed(3, body({2, 7, 3})), DecodeResult::Accepted},
    };
    // Each case gets a fresh record, so no case leans on what an earlier one decoded.
    for (const Case& test : cases) {
        WatchRecord read;
        EXPECT_EQ(decodeWatchRecord(test.bytes, testKey(), read), test.expected) << test.what;
    }
}

TEST(WatchFeed, PublishesTheSeedAtOnceThenEveryBatchInOrder) {
    const WatchCode code = watchCodeOf("K7QM", keysFrom(2));
    const Bytes32 key = watchSealKey(code);
    WatchFeed feed;
    EXPECT_FALSE(watchRecordDue(feed));  // not started: the joining player's
    startWatchFeed(feed, code, 77);
    std::vector<WatchRecord> records;
    std::vector<std::uint8_t> played;
    // An ASSERT inside this lambda returns only from the lambda, and the test goes on; the later
    // checks on records then report the gap.
    auto take = [&](bool ended) {
        WatchRecord record;
        ASSERT_EQ(decodeWatchRecord(nextWatchRecord(feed, ended), key, record),
                  DecodeResult::Accepted);
        records.push_back(record);
    };
    // Five batches plus three frames, so the last three frames reach a watcher only through the
    // final record, the one marked ended.
    for (std::uint32_t frame = 0; frame < 5 * watchBatchFrames + 3; ++frame) {
        if (watchRecordDue(feed)) {
            take(false);
        }
        // The key changes every seven frames: frames 0–6 carry 0, and frames 7–13 carry 1.
        played.push_back(static_cast<std::uint8_t>(frame / 7));
        addWatchFrame(feed, played.back());
    }
    take(true);
    EXPECT_TRUE(nextWatchRecord(feed, true).empty());  // nothing after the last
    addWatchFrame(feed, 1);
    EXPECT_FALSE(watchRecordDue(feed));
    ASSERT_GE(records.size(), 2U);
    EXPECT_TRUE(records[0].hasSeed);
    EXPECT_EQ(records[0].seed, 77U);
    EXPECT_TRUE(records[0].keys.empty());
    std::vector<std::uint8_t> carried;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Indexes count up from 0. Each record's firstFrame equals the frames carried before it,
        // and only the last record is marked ended. Joined together, the keys must reproduce
        // exactly what was played.
        EXPECT_EQ(records[i].index, i);
        EXPECT_EQ(records[i].firstFrame, carried.size());
        EXPECT_EQ(records[i].ended, i + 1 == records.size());
        EXPECT_LE(records[i].keys.size(), watchBatchFrames + 0U);
        carried.insert(carried.end(), records[i].keys.begin(), records[i].keys.end());
    }
    EXPECT_EQ(carried, played);
}

// No record is taken while 3 × maxWatchRecordFrames frames pile up, so the backlog must leave in
// several records that each decode. The bound of five keeps a feed that never ends from looping
// forever.
TEST(WatchFeed, AFeedHeldBackSplitsItsBacklogIntoRecordsThatDecode) {
    const WatchCode code = watchCodeOf("K7QM", keysFrom(4));
    WatchFeed feed;
    startWatchFeed(feed, code, 1);
    for (std::size_t frame = 0; frame < 3 * maxWatchRecordFrames; ++frame) {
        addWatchFrame(feed, static_cast<std::uint8_t>(frame));
    }
    std::size_t frames = 0;
    for (int i = 0; i < 5 && !feed.ended; ++i) {
        WatchRecord record;
        ASSERT_EQ(decodeWatchRecord(nextWatchRecord(feed, true), watchSealKey(code), record),
                  DecodeResult::Accepted);
        frames += record.keys.size();
    }
    EXPECT_TRUE(feed.ended);
    // The records together carry every frame of the backlog, none lost and none repeated.
    EXPECT_EQ(frames, 3 * maxWatchRecordFrames);
}

}  // namespace
