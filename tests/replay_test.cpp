// Battles as replays: the bytes refuse whatever was cut, changed or made by
// another version, and a recorded battle plays back frame for frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "computer_duel.h"
#include "modes/battle_replays.h"
#include "online/online_replay.h"
#include "replay/replay_format.h"
#include "replay/replay_player.h"
#include "replay/replay_recorder.h"
#include "test_support.h"

namespace {

BattleReplay smallReplay() {
    BattleReplay replay{
        .seed = 0xDEADBEEF, .drawsBefore = 1234, .language = Language::English, .frameKeys = {}};
    for (int i = 0; i < 500; ++i) {
        replay.frameKeys.push_back(static_cast<std::uint8_t>((i / 37) % 3 == 0 ? 0 : i / 37));
    }
    return replay;
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::uint32_t hash = 2166136261U;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 16777619U;
    }
    return hash;
}

// Puts a checksum that matches back, so that only the change itself is judged.
std::vector<std::uint8_t> resealed(std::vector<std::uint8_t> bytes) {
    const std::uint32_t sum = fnv1a(bytes, bytes.size() - 4);
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(sum >> (8 * i));
    }
    return bytes;
}

// Where the counts start: after the magic, format, version and seed.
std::size_t countsOffset() {
    return 3 + 1 + 1 + gameVersion().size() + 4;
}

TEST(ReplayFormat, KeepsEverythingThroughBytesAndLinks) {
    const BattleReplay replay = smallReplay();
    const std::vector<std::uint8_t> bytes = encodeReplay(replay);
    EXPECT_LT(bytes.size(), 60U);  // 500 frames in 14 runs
    for (const std::string& source :
         {toBase64Url(bytes), replayLinkOf(replay), "  " + replayLinkOf(replay) + "&x=1\n"}) {
        BattleReplay back;
        std::string error;
        ASSERT_TRUE(loadReplay(source, back, error)) << error << " " << source;
        EXPECT_EQ(back.seed, replay.seed);
        EXPECT_EQ(back.drawsBefore, replay.drawsBefore);
        EXPECT_EQ(back.language, replay.language);
        EXPECT_EQ(back.frameKeys, replay.frameKeys);
    }
}

TEST(ReplayFormat, RefusesEveryCutAndEveryChangedByteWithOneSentence) {
    const std::vector<std::uint8_t> bytes = encodeReplay(smallReplay());
    BattleReplay replay;
    std::string error;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        error.clear();
        EXPECT_FALSE(decodeReplay(std::span(bytes).first(length), replay, error)) << length;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::vector<std::uint8_t> changed = bytes;
        changed[at] ^= 0x10;
        error.clear();
        EXPECT_FALSE(decodeReplay(changed, replay, error)) << at;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ReplayFormat, RefusesOtherVersionsAndImpossibleCountsEvenWhenSealed) {
    const std::vector<std::uint8_t> good = encodeReplay(smallReplay());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* sentencePart;
    };
    std::vector<Case> cases;
    std::vector<std::uint8_t> format = good;
    format[3] = replayFormatVersion + 1;
    cases.push_back({"format", resealed(format), "replay format"});
    std::vector<std::uint8_t> version = good;
    version[5] = version[5] == '9' ? '8' : '9';
    cases.push_back({"game version", resealed(version), "made by version"});
    std::vector<std::uint8_t> brokenVersion = good;
    brokenVersion[6] = '\n';
    cases.push_back({"a line break in the version", resealed(brokenVersion), "not a version"});
    std::vector<std::uint8_t> longVersion = good;
    longVersion[4] = 200;
    cases.push_back({"version length", resealed(longVersion), "damaged"});
    // Counts far beyond the bounds, each as a ten-byte varint: refused before
    // anything is allocated for them.
    const std::vector<std::uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    for (int field = 0; field < 4; ++field) {
        std::vector<std::uint8_t> counts(
            good.begin(), good.begin() + static_cast<std::ptrdiff_t>(countsOffset()));
        const std::vector<std::uint8_t> fields[4] = {{0}, {1}, {100}, {5}};
        for (int f = 0; f < 4; ++f) {
            const std::vector<std::uint8_t>& value = f == field ? huge : fields[f];
            counts.insert(counts.end(), value.begin(), value.end());
        }
        counts.insert(counts.end(), {0, 4});
        counts.insert(counts.end(), 4, 0);
        cases.push_back({"huge count", resealed(counts), "damaged"});
    }
    // Runs that add up to less, or more, than the frames they claim.
    for (const std::uint8_t frames : {std::uint8_t{3}, std::uint8_t{9}}) {
        std::vector<std::uint8_t> runs(good.begin(),
                                       good.begin() + static_cast<std::ptrdiff_t>(countsOffset()));
        runs.insert(runs.end(), {0, 1, frames, 2, 0, 2, 4, 2});  // 4 frames in two runs
        runs.insert(runs.end(), 4, 0);
        cases.push_back({"runs", resealed(runs), "do not add up"});
    }
    std::vector<std::uint8_t> zeroRun(good.begin(),
                                      good.begin() + static_cast<std::ptrdiff_t>(countsOffset()));
    zeroRun.insert(zeroRun.end(), {0, 1, 4, 2, 0, 0, 4, 4});
    zeroRun.insert(zeroRun.end(), 4, 0);
    cases.push_back({"empty run", resealed(zeroRun), "do not add up"});
    std::vector<std::uint8_t> language = good;
    language[countsOffset() + 2] = 7;  // the draws (1234) take two bytes
    cases.push_back({"language", resealed(language), "out of range"});
    for (const Case& c : cases) {
        BattleReplay replay;
        std::string error;
        EXPECT_FALSE(decodeReplay(c.bytes, replay, error)) << c.what;
        EXPECT_NE(error.find(c.sentencePart), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }
    for (const std::string text : {"", "#replay=", "replay=A", "not*base64", "ZDR"}) {
        BattleReplay replay;
        std::string error;
        EXPECT_FALSE(loadReplay(text, replay, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ReplayFormat, ReadsTheOnlineGamesOutOfStepFiles) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("zendorak-replay-test-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string text =
            "zendorak replay 1\nseed 77\nplayer 1\nchecked 100 local 0000000000000001 other "
            "0000000000000002\nframes 3\n004041\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    BattleReplay replay;
    std::string error;
    ASSERT_TRUE(loadReplay(path.string(), replay, error)) << error;
    EXPECT_EQ(replay.seed, 77U);
    EXPECT_EQ(replay.drawsBefore, 0U);
    EXPECT_EQ(replay.frameKeys, (std::vector<std::uint8_t>{0x00, 0x40, 0x41}));
    std::filesystem::remove(path);
}

// What a frame left behind: every frame the record's moving parts in a
// battle (turn, aim, health, camera, the shot; on the title they hold what
// the last battle left), and every 16th frame the whole screen too. A replay
// that goes astray shows in the record at once; hashing 300,000 pixels for
// each of a battle's 50,000 frames would make this the slowest test of the
// suite, under the sanitizers most of all.
template <typename Fold>
void foldBattle(const Fold& fold) {
    fold(game.currentPlayer);
    fold(game.turnDelay);
    fold(game.cameraX);
    fold(game.cameraY);
    for (int player = 1; player <= 2; ++player) {
        fold(game.fortressHealth[player]);
        fold(game.aimAngle[player]);
        fold(game.aimPower[player]);
    }
    fold(game.shot.inFlight);
    if (game.shot.inFlight == 1) {  // a landed shot's fields hold its last flight
        fold(game.shot.angle);
        fold(game.shot.power);
        fold(static_cast<std::int64_t>(game.shot.time * 1000.0f));
    }
}

std::uint64_t frameHash(std::size_t frame) {
    constexpr std::uint64_t prime = 1099511628211ULL;
    std::uint64_t hash = 14695981039346656037ULL;
    const auto fold = [&hash](std::int64_t value) {
        hash = (hash ^ static_cast<std::uint64_t>(value)) * prime;
    };
    fold(static_cast<std::int64_t>(game.state));
    if (game.state == GameState::Battle) {
        foldBattle(fold);
    }
    if (frame % 16 == 0) {
        const Colour* pixels = imagePixels(screenImage());
        for (int i = 0; i < screenWidth * screenHeight; ++i) {
            hash = (hash ^ pixels[i]) * prime;
        }
    }
    return hash;
}

std::vector<BattleReplay> battlesEnded;

void keepBattle(const BattleReplay& replay) {
    battlesEnded.push_back(replay);
}

// Two battles against the computer, player 1 firing its harmless shot: the
// first to its end, the second abandoned with Q after a while. Every frame's
// hash from the start of each battle is kept.
std::vector<std::vector<std::uint64_t>> playRecordedBattles(std::uint32_t seed) {
    restartGame(seed);
    battlesEnded.clear();
    playAgainstComputer(ComputerLevel::Hard);
    startRecording(keepBattle);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
    std::vector<std::vector<std::uint64_t>> hashes;
    for (int battle = 0; battle < 2; ++battle) {
        holdOnly({key::space});
        hashes.emplace_back();
        for (int frame = 0; frame < 100000; ++frame) {
            runPlayPass();
            hashes.back().push_back(frameHash(static_cast<std::size_t>(frame)));
            if (game.state != GameState::Battle) {
                break;
            }
            holdHarmlessShotKeys();
            if (battle == 1 && frame > 900) {
                holdOnly({key::q});
            }
        }
        holdOnly({key::q});  // back to the title from the result screen
        runPlayPass();
        releaseAllKeys();
        runPlayPass();
    }
    stopRecording();
    stopComputerPlayer();
    return hashes;
}

// Recorded once for the tests below: a whole battle takes many frames.
const std::vector<std::vector<std::uint64_t>>& recordedHashes() {
    static const std::vector<std::vector<std::uint64_t>> hashes = playRecordedBattles(2024);
    return hashes;
}

TEST(ReplayPlayback, EachRecordedBattlePlaysBackFrameForFrame) {
    const std::vector<std::vector<std::uint64_t>>& recorded = recordedHashes();
    ASSERT_EQ(battlesEnded.size(), 2U);
    EXPECT_EQ(battlesEnded[1].frameKeys.size(), recorded[1].size());
    for (std::size_t battle = 0; battle < 2; ++battle) {
        // Through the bytes, as a file or link would carry it.
        BattleReplay replay;
        std::string error;
        ASSERT_TRUE(loadReplay(toBase64Url(encodeReplay(battlesEnded[battle])), replay, error));
        restartGame(battle + 99);  // another seed: the replay puts its own back
        startReplayPlayer(replay);
        addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
        holdOnly({key::escape, key::enter, key::left});  // the viewer's keys change nothing
        std::vector<std::uint64_t> played;
        for (std::size_t frame = 0; frame < replay.frameKeys.size(); ++frame) {
            runPlayPass();
            played.push_back(frameHash(frame));
        }
        EXPECT_FALSE(replayPlaying());
        EXPECT_EQ(played, recorded[battle]) << "battle " << battle + 1;
        EXPECT_EQ(game.state, battle == 0 ? GameState::GameOver : GameState::Title);
        // Then the keys are the viewer's again.
        holdOnly({key::q});
        runPlayPass();
        runPlayPass();
        EXPECT_EQ(game.state, GameState::Title);
        steerKeys(false);
    }
}

TEST(ReplayPlayback, HeldFPlaysSeveralFramesForEachShown) {
    recordedHashes();
    ASSERT_FALSE(battlesEnded.empty());
    restartGame(5);
    startReplayPlayer(battlesEnded[0]);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    holdOnly({replayFastKey});
    int passes = 0;
    while (replayPlaying() && passes < 100000) {
        runPlayPass();
        ++passes;
    }
    const auto frames = static_cast<int>(battlesEnded[0].frameKeys.size());
    EXPECT_LE(passes, frames / replayFastPasses + 2);
    EXPECT_EQ(game.state, GameState::GameOver);
    steerKeys(false);
}

std::vector<BattleReplay> handedOver;

void keepHandedOver(const BattleReplay& replay) {
    handedOver.push_back(replay);
}

// The page records every battle, a replay it plays too; F's extra passes run
// without the hooks, so the replay itself must be what is handed over.
TEST(ReplayPlayback, AReplayWatchedWithFHeldIsHandedOverWholeAndLaterBattlesAreRecorded) {
    recordedHashes();
    ASSERT_FALSE(battlesEnded.empty());
    const BattleReplay watched = battlesEnded[0];
    handedOver.clear();
    restartGame(6);
    startReplayPlayer(watched);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    startRecording(keepHandedOver);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
    holdOnly({replayFastKey});
    for (int pass = 0; pass < 100000 && replayPlaying(); ++pass) {
        runPlayPass();
    }
    EXPECT_TRUE(replaySteering());
    EXPECT_TRUE(handedOver.empty());  // not before the keys are the viewer's again
    for (const int held : {key::q, 0, key::space, 0, key::q}) {
        releaseAllKeys();
        if (held != 0) {
            setKeyHeld(held, true);
        }
        runPlayPass();
    }
    EXPECT_FALSE(replaySteering());
    stopRecording();
    ASSERT_EQ(handedOver.size(), 2U);
    EXPECT_EQ(encodeReplay(handedOver[0]), encodeReplay(watched));
    // Q, nothing, Space: the battle begun after the replay, recorded from its
    // first frame to the Q that abandons it.
    EXPECT_EQ(handedOver[1].frameKeys, (std::vector<std::uint8_t>{keybit::space, 0, keybit::q}));
    EXPECT_EQ(handedOver[1].language, game.language);
}

// An online game's out-of-step file, played by --replay, shows the frames
// that the online game's own replay shows.
TEST(ReplayPlayback, AnOnlineOutOfStepFilePlaysBackAsTheOnlineGamePlayedIt) {
    OnlineReplay online{.seed = 31337, .player = 1, .frameKeys = {}};
    for (int frame = 0; frame < 5; ++frame) {
        online.frameKeys.push_back(0);
    }
    online.frameKeys.push_back(keybit::space);
    for (int frame = 0; frame < 400; ++frame) {
        const bool aiming = frame < 60;
        online.frameKeys.push_back(
            aiming ? static_cast<std::uint8_t>(keybit::left | keybit::up)
                   : static_cast<std::uint8_t>(frame % 150 == 70 ? keybit::enter : 0));
    }
    online.frameKeys.push_back(keybit::q);
    online.frameKeys.push_back(0);
    restartGame(1);
    startReplay(online.seed);
    std::vector<std::uint64_t> played;
    for (std::size_t frame = 0; frame < online.frameKeys.size(); ++frame) {
        playReplayFrame(online.frameKeys[frame]);
        played.push_back(frameHash(frame));
    }
    steerKeys(false);
    ASSERT_EQ(game.state, GameState::Title);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("zendorak-out-of-step-" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".replay");
    ASSERT_TRUE(writeReplay(online, path.string()));
    BattleReplay replay;
    std::string error;
    ASSERT_TRUE(loadReplay(path.string(), replay, error)) << error;
    std::filesystem::remove(path);
    restartGame(2);
    startReplayPlayer(replay);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    std::vector<std::uint64_t> replayed;
    for (std::size_t frame = 0; frame < replay.frameKeys.size(); ++frame) {
        runPlayPass();
        replayed.push_back(frameHash(frame));
    }
    EXPECT_EQ(replayed, played);
    steerKeys(false);
}

}  // namespace
