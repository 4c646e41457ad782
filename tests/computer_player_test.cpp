// The computer opponent: how well it plays at each strength, that it plays
// only through the key table, that player 1's keys leave its turn alone, and
// that a seed gives the same battle every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "computer/computer_player.h"
#include "computer_duel.h"
#include "modes/launch_options.h"
#include "modes/play_modes.h"
#include "test_support.h"

namespace {

// Enough battles for the figures to mean something in a test run; the
// benchmark plays 200.
constexpr int duelSeeds = 40;
constexpr int computerShots = 10;

class ComputerPlayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        stopComputerPlayer();
        clearPassHooks();
        restartGame();
    }
};

struct LevelGoal {
    ComputerLevel level;
    int hitFrom;           // the first hit is planned for one of these shots
    int hitWithin;         // shots
    double meanShotsFrom;  // bounds of the mean shots to the first hit
    double meanShotsTo;
    double laterDamageAtLeast;  // share of the shots after the first hit
};

// From the issue: hard within 2 shots and 3 of 4 later shots damaging;
// normal within 5; easy within 10; each weaker level slower on average.
const LevelGoal levelGoals[] = {
    {ComputerLevel::Hard, 1, 2, 1.0, 2.0, 0.75},
    {ComputerLevel::Normal, 3, 5, 2.5, 5.0, 0.0},
    {ComputerLevel::Easy, 6, 10, 5.0, 10.0, 0.0},
};

class ComputerStrengthTest : public ComputerPlayerTest,
                             public ::testing::WithParamInterface<LevelGoal> {};

TEST_P(ComputerStrengthTest, HitsWithinItsShotsInNineBattlesOfTen) {
#if defined(__SANITIZE_ADDRESS__)
    // Figures, not faults: the other tests take the computer through the
    // sanitizers, and these duels would take minutes there.
    GTEST_SKIP() << "strength figures are checked in the optimised build";
#endif
    const LevelGoal goal = GetParam();
    DuelFigures figures;
    // The weaker levels are only measured up to their first hit.
    const bool untilFirstHit = goal.laterDamageAtLeast == 0.0;
    for (std::uint32_t seed = 1; seed <= duelSeeds; ++seed) {
        countDuel(playQuickDuel(seed, goal.level, computerShots, untilFirstHit), figures);
    }
    EXPECT_GE(figures.hitWithin[goal.hitWithin] * 10, figures.battles * 9)
        << figures.hitWithin[goal.hitWithin] << " of " << figures.battles;
    // Some battle's first hit comes with each shot its plan allows, none sooner.
    EXPECT_EQ(figures.hitWithin[goal.hitFrom - 1], 0);
    for (int shot = goal.hitFrom; shot <= goal.hitWithin; ++shot) {
        EXPECT_GT(figures.hitWithin[shot], figures.hitWithin[shot - 1]) << "shot " << shot;
    }
    ASSERT_GT(figures.battlesWithHit, 0);
    const double meanShots = static_cast<double>(figures.shotsToFirstHit) / figures.battlesWithHit;
    EXPECT_GE(meanShots, goal.meanShotsFrom);
    EXPECT_LE(meanShots, goal.meanShotsTo);
    if (goal.laterDamageAtLeast > 0.0) {
        EXPECT_GE(figures.laterDamaging, goal.laterDamageAtLeast * figures.laterShots)
            << figures.laterDamaging << " of " << figures.laterShots;
    }
}

std::string levelName(const ::testing::TestParamInfo<LevelGoal>& info) {
    constexpr const char* names[] = {"Easy", "Normal", "Hard"};
    return names[static_cast<int>(info.param.level)];
}

INSTANTIATE_TEST_SUITE_P(Levels, ComputerStrengthTest, ::testing::ValuesIn(levelGoals), levelName);

// Normal walks in: over many battles, each miss before the first hit lands
// nearer the target than the one before.
TEST_F(ComputerPlayerTest, NormalMissesShrinkShotByShot) {
    constexpr int misses = 3;
    double missSum[misses] = {};
    int missCount[misses] = {};
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const Duel duel = playQuickDuel(seed, ComputerLevel::Normal, misses, true);
        for (int i = 0; i < static_cast<int>(duel.computerShots.size()); ++i) {
            if (!duel.computerShots[i].damaged) {
                missSum[i] += duel.computerShots[i].missDistance;
                ++missCount[i];
            }
        }
    }
    for (int i = 1; i < misses; ++i) {
        ASSERT_GT(missCount[i], 0);
        EXPECT_LT(missSum[i] / missCount[i], missSum[i - 1] / missCount[i - 1]) << "shot " << i;
    }
}

// Once they have hit, the weaker levels still miss now and then: normal about
// one shot in seven, easy nearly every other.
TEST_F(ComputerPlayerTest, WeakerLevelsKeepMissingAfterTheirFirstHit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "strength figures are checked in the optimised build";
#endif
    struct Case {
        ComputerLevel level;
        int shots;
        double damagingFrom;
        double damagingTo;
    };
    const Case cases[] = {
        {ComputerLevel::Normal, 10, 0.7, 0.95},
        {ComputerLevel::Easy, 16, 0.3, 0.7},
    };
    for (const Case& c : cases) {
        DuelFigures figures;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            countDuel(playQuickDuel(seed, c.level, c.shots), figures);
        }
        ASSERT_GT(figures.laterShots, 20);
        const double damaging = static_cast<double>(figures.laterDamaging) / figures.laterShots;
        EXPECT_GE(damaging, c.damagingFrom)
            << figures.laterDamaging << " of " << figures.laterShots;
        EXPECT_LE(damaging, c.damagingTo) << figures.laterDamaging << " of " << figures.laterShots;
    }
}

// Its misses fall short of the target or beyond it, as chance has it (a
// miss aimed short may still end beyond, over the target's far side).
TEST_F(ComputerPlayerTest, MissesFallShortAndBeyond) {
    int shortOf = 0;
    int beyond = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        startComputerBattle(seed, ComputerLevel::Normal);
        computerBeforePass();
        const AimChoice aim = computerShotNow();  // normal's first shot is a planned miss
        const ShotPosition last = flyShot(computerSeat, aim.angle, aim.power);
        std::int32_t x = 0;
        std::int32_t y = 0;
        targetCentre(computerSeat, x, y);
        // The computer shoots from the right: short of the target is right of it.
        (static_cast<int>(last.x) > x ? shortOf : beyond) += 1;
    }
    // Each way about half the time: at least a quarter.
    EXPECT_GE(shortOf * 4, 12) << shortOf << " short, " << beyond << " beyond";
    EXPECT_GE(beyond * 4, 12) << shortOf << " short, " << beyond << " beyond";
}

// Each battle is planned afresh: the same battlefield, met again after the
// title, gets the same first shot.
TEST_F(ComputerPlayerTest, EachBattleIsPlannedAfresh) {
    startComputerBattle(6, ComputerLevel::Normal);
    computerBeforePass();
    const AimChoice first = computerShotNow();
    computerShotNow();
    game.state = GameState::Title;
    computerBeforePass();
    game.state = GameState::Battle;
    computerBeforePass();
    const AimChoice again = computerShotNow();
    EXPECT_EQ(again.angle, first.angle);
    EXPECT_EQ(again.power, first.power);
}

// The quick duel measures what the frames play: the same shots, hit for hit.
TEST_F(ComputerPlayerTest, QuickDuelPlaysTheBattleTheFramesPlay) {
    for (const ComputerLevel level : {ComputerLevel::Easy, ComputerLevel::Hard}) {
        const Duel framed = playDuel(1, level, 4);
        const Duel quick = playQuickDuel(1, level, 4);
        ASSERT_EQ(framed.computerShots.size(), quick.computerShots.size());
        for (std::size_t i = 0; i < framed.computerShots.size(); ++i) {
            EXPECT_EQ(framed.computerShots[i].damaged, quick.computerShots[i].damaged) << i;
            EXPECT_EQ(framed.computerShots[i].missDistance, quick.computerShots[i].missDistance)
                << i;
        }
    }
}

struct AimKeys {
    bool left, right, up, down, enter;
};

AimKeys gameAimKeys() {
    return {keyDown(key::left), keyDown(key::right), keyDown(key::up), keyDown(key::down),
            keyDown(key::enter)};
}

// Reads the game's key table before every pass of a battle against the
// computer: on its turn the barrel and the power move only by the keys it
// holds there, one step a frame, and its shot starts only with Enter held.
TEST_F(ComputerPlayerTest, PlaysOnlyThroughTheKeyTable) {
    startComputerBattle(3, ComputerLevel::Hard);
    int computerShotsFired = 0;
    int framesOfItsTurn = 0;
    int firstKeyFrame = -1;
    for (long frame = 0; frame < 20000 && computerShotsFired < 3; ++frame) {
        holdHarmlessShotKeys();
        ASSERT_TRUE(computerBeforePass());
        const AimKeys keys = gameAimKeys();
        const bool itsTurn = game.currentPlayer == computerSeat;
        const int angle = game.aimAngle[computerSeat];
        const int power = game.aimPower[computerSeat];
        const bool flying = game.shot.inFlight != 0;
        runLoopPass();
        if (!itsTurn) {
            framesOfItsTurn = 0;
            EXPECT_FALSE(computerSteering());
            continue;
        }
        EXPECT_TRUE(computerSteering());
        ++framesOfItsTurn;
        const bool anyKey = keys.left || keys.right || keys.up || keys.down;
        if (anyKey && firstKeyFrame < 0) {
            firstKeyFrame = framesOfItsTurn;
        }
        if (game.currentPlayer != computerSeat) {
            continue;  // the turn passed in this pass
        }
        EXPECT_EQ(game.aimAngle[computerSeat] - angle, (keys.left ? 1 : 0) - (keys.right ? 1 : 0));
        EXPECT_EQ(game.aimPower[computerSeat] - power, (keys.up ? 1 : 0) - (keys.down ? 1 : 0));
        const bool started = !flying && game.shot.inFlight != 0;
        EXPECT_EQ(started, keys.enter);
        computerShotsFired += started ? 1 : 0;
    }
    EXPECT_EQ(computerShotsFired, 3);
    // About half a second of stillness first, so the player sees whose turn it is.
    EXPECT_GT(firstKeyFrame, computerPauseFrames);
}

struct FrameRecord {
    std::int32_t angle[3];
    std::uint8_t power[3];
    std::uint8_t health[3];
    std::uint8_t inFlight;
    std::uint8_t player;
    GameState state;
    bool operator==(const FrameRecord&) const = default;
};

FrameRecord recordFrame() {
    FrameRecord record{};
    for (int p = 1; p <= 2; ++p) {
        record.angle[p] = game.aimAngle[p];
        record.power[p] = game.aimPower[p];
        record.health[p] = game.fortressHealth[p];
    }
    record.inFlight = game.shot.inFlight;
    record.player = game.currentPlayer;
    record.state = game.state;
    return record;
}

// Player 1's harmless shot on their turn; on the computer's turn, if
// `meddle`, every aiming key and Enter held as well.
std::vector<FrameRecord> playTwoRounds(bool meddle) {
    startComputerBattle(5, ComputerLevel::Normal);
    std::vector<FrameRecord> frames;
    int turnsPassed = 0;
    while (turnsPassed < 4 && frames.size() < 20000) {
        holdHarmlessShotKeys();
        if (meddle && game.currentPlayer == computerSeat) {
            for (const int code : {key::left, key::right, key::up, key::down, key::enter}) {
                setKeyHeld(code, true);
            }
        }
        const int player = game.currentPlayer;
        runPlayPass();
        turnsPassed += game.currentPlayer != player ? 1 : 0;
        frames.push_back(recordFrame());
    }
    return frames;
}

TEST_F(ComputerPlayerTest, PlayerOneKeysDoNothingOnItsTurn) {
    const std::vector<FrameRecord> calm = playTwoRounds(false);
    const std::vector<FrameRecord> meddled = playTwoRounds(true);
    EXPECT_EQ(calm, meddled);
}

TEST_F(ComputerPlayerTest, QStillAbandonsTheBattleOnItsTurn) {
    startComputerBattle(2, ComputerLevel::Hard);
    while (game.currentPlayer != computerSeat || game.aimAngle[computerSeat] == 135) {
        holdHarmlessShotKeys();
        runPlayPass();
        ASSERT_EQ(game.state, GameState::Battle);
    }
    holdOnly({key::q});
    runPlayPass();
    EXPECT_EQ(game.state, GameState::Title);
    runPlayPass();
    EXPECT_FALSE(computerSteering());
    // Back on the title the keys are this machine's: Space starts a new battle.
    holdOnly({key::space});
    runPlayPass();
    EXPECT_EQ(game.state, GameState::Battle);
}

TEST_F(ComputerPlayerTest, TitleKeysWorkAsAlways) {
    startComputerBattle(1, ComputerLevel::Easy);
    holdOnly({key::q});
    runPlayPass();
    ASSERT_EQ(game.state, GameState::Title);
    holdOnly({key::l});
    runPlayPass();
    EXPECT_EQ(game.language, Language::English);
    holdOnly({key::escape});
    runPlayPass();
    EXPECT_EQ(game.state, GameState::Exit);
}

std::vector<std::uint64_t> frameHashesOfABattle(std::uint32_t seed) {
    std::vector<std::uint64_t> hashes;
    playDuel(seed, ComputerLevel::Normal, 2, [&hashes] {
        std::uint64_t hash = 0xCBF29CE484222325ULL;
        const Colour* pixels = imagePixels(screenImage());
        for (int i = 0; i < screenWidth * screenHeight; ++i) {
            hash = (hash ^ pixels[i]) * 0x100000001B3ULL;
        }
        hashes.push_back(hash ^ recordFrame().angle[2] ^ (recordFrame().power[2] << 16));
    });
    return hashes;
}

TEST_F(ComputerPlayerTest, TheSameSeedGivesTheSameFrames) {
    const std::vector<std::uint64_t> first = frameHashesOfABattle(7);
    const std::vector<std::uint64_t> second = frameHashesOfABattle(7);
    ASSERT_GT(first.size(), 300U);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, frameHashesOfABattle(8));
}

// The game's own random stream goes as in a two-player game: the computer
// draws nothing from it, so the next battle's landscape is the same.
TEST_F(ComputerPlayerTest, LeavesTheGameRandomStreamAlone) {
    startComputerBattle(11, ComputerLevel::Hard);
    computerShotNow();
    const double withComputer = randomUnit();
    restartGame(11);
    startBattle();
    EXPECT_EQ(randomUnit(), withComputer);
}

// --computer hard, as the desktop's main and the page set it up: the hook is
// in the play loop, and player 2's turn is the computer's.
TEST_F(ComputerPlayerTest, TheComputerModeHooksIntoThePlayLoop) {
    restartGame(3);
    LaunchOptions options;
    options.mode = PlayMode::Computer;
    options.level = ComputerLevel::Hard;
    std::string error;
    ASSERT_TRUE(setUpPlayMode(options, error)) << error;
    holdOnly({key::space});
    runPlayPass();
    ASSERT_EQ(game.state, GameState::Battle);
    while (game.currentPlayer != computerSeat && game.state == GameState::Battle) {
        holdHarmlessShotKeys();
        runPlayPass();
        EXPECT_FALSE(computerSteering());
    }
    runPlayPass();
    EXPECT_TRUE(computerSteering());
}

// Both players the computer: each seat fires only on its own turn, at the
// other's fortress, and the battle reaches its result with nobody at the
// keys; this machine's aiming keys, held throughout, change nothing (checked
// over the first turns, against a battle with nothing held). Low health
// keeps the battle to a few hits, as the online tests do.
TEST_F(ComputerPlayerTest, PlaysItselfThroughABattle) {
    constexpr std::uint8_t startHealth = 26;
    const auto playBattle = [](bool meddle, int turns) {
        restartGame(4);
        playComputerAgainstComputer(ComputerLevel::Hard, ComputerLevel::Hard);
        holdOnly({key::space});
        runPlayPass();
        game.fortressHealth[1] = startHealth;
        game.fortressHealth[2] = startHealth;
        std::vector<FrameRecord> frames{recordFrame()};
        int turnsPassed = 0;
        while (game.state == GameState::Battle && turnsPassed < turns && frames.size() < 200000) {
            if (meddle) {
                holdOnly({key::left, key::right, key::up, key::down, key::enter});
            } else {
                releaseAllKeys();
            }
            const int player = game.currentPlayer;
            runPlayPass();
            EXPECT_TRUE(game.state != GameState::Battle || computerSteering());
            turnsPassed += game.currentPlayer != player ? 1 : 0;
            frames.push_back(recordFrame());
        }
        return frames;
    };
    const std::vector<FrameRecord> frames = playBattle(true, 1000);
    ASSERT_EQ(frames.back().state, GameState::GameOver);
    int shots[3] = {};
    int damaging[3] = {};
    FrameRecord launch{};
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const FrameRecord& before = frames[i - 1];
        const FrameRecord& now = frames[i];
        const int shooter = before.player;
        const int other = 3 - shooter;
        if (before.inFlight == 0 && now.inFlight != 0) {
            ++shots[shooter];
            launch = before;
        }
        if (before.inFlight != 0 && now.inFlight == 0) {
            EXPECT_EQ(now.health[shooter], launch.health[shooter]) << "shot " << shots[shooter];
            damaging[shooter] += now.health[other] < launch.health[other] ? 1 : 0;
        }
    }
    EXPECT_GT(damaging[1], 0) << shots[1] << " shots";
    EXPECT_GT(damaging[2], 0) << shots[2] << " shots";
    EXPECT_LE(shots[2], shots[1]);  // player 1 begins
    const std::vector<FrameRecord> calm = playBattle(false, 4);
    ASSERT_LT(calm.size(), frames.size());
    EXPECT_TRUE(std::equal(calm.begin(), calm.end(), frames.begin()));
}

}  // namespace
