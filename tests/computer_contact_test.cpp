// The computer's aim against the real frames: shots it predicts are fired by
// the game's own frames, on fresh and on cratered, holed battlefields, and
// each must end as and where the computer said it would. Were the computer's
// picture of contact to drift from the game's, it would miss without knowing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "battlefield/sprites.h"
#include "computer/computer_aim.h"
#include "computer/computer_player.h"
#include "computer_duel.h"
#include "core/rounding.h"
#include "test_support.h"

namespace {

constexpr std::uint32_t battleSeeds = 32;
// Every third battle is played a few rounds first: craters on the left,
// holes in fortress 1 where the computer hit it.
constexpr int roundsBeforeHoled = 3;
// Around the computer's own choice, where hits and near misses meet.
constexpr int aroundChoice = 2;
constexpr int shotReach = shotSize / 2;

struct Aim {
    std::int32_t angle;
    std::int32_t power;
    // Whole frames are slow; the rest fly on the game's flight step alone.
    bool wholeFrames;
};

// The battle from `seed`, as the tests find it before the computer aims.
void prepareBattle(std::uint32_t seed) {
    if (seed % 3 == 0) {
        playQuickDuel(seed, ComputerLevel::Hard, roundsBeforeHoled);
    } else {
        startComputerBattle(seed, ComputerLevel::Hard);
    }
}

// What a shot may change: the world picture and the fortress records.
struct Before {
    GameSession record;
    std::vector<Colour> world;
};

Before takeBefore() {
    const Colour* pixels = imagePixels(game.worldImage);
    return {game, std::vector<Colour>(pixels, pixels + static_cast<std::size_t>(1280) * 600)};
}

Colour worldAt(const std::vector<Colour>& world, int x, int y) {
    return world[static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)];
}

// Fires the computer's shot at this aim through whole frames, Enter held for
// the first; its last position before it stopped.
ShotPosition fireThroughFrames(Aim aim) {
    game.currentPlayer = computerSeat;
    game.aimAngle[computerSeat] = aim.angle;
    game.aimPower[computerSeat] = static_cast<std::uint8_t>(aim.power);
    game.turnDelay = 0;
    holdOnly({key::enter});
    // The firing frame flies the shot at its first position.
    ShotPosition last = shotPositionAt(shotFiredBy(computerSeat), 0.0f);
    runFramePass();
    releaseAllKeys();
    while (game.shot.inFlight != 0) {
        last = shotPositionAt(game.shot, game.shot.time);
        runFramePass();
    }
    return last;
}

int liveRecordsChanged(const Before& before, int player) {
    int changed = 0;
    for (int n = 1; n <= fortressPixelCapacity; ++n) {
        changed +=
            game.fortressPixels[player][n].code != before.record.fortressPixels[player][n].code ? 1
                                                                                                : 0;
    }
    return changed;
}

bool withinShotReach(int x, int y, const TriedShot& at) {
    return std::abs(x - at.x) <= shotReach && std::abs(y - at.y) <= shotReach;
}

// A crater around the predicted ground pixel and nothing else changed.
::testing::AssertionResult cratersWherePredicted(const TriedShot& predicted, const Before& before) {
    if (worldAt(before.world, predicted.x, predicted.y) != terrainColour) {
        return ::testing::AssertionFailure() << "the predicted contact was not ground";
    }
    const Colour* after = imagePixels(game.worldImage);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1280; ++x) {
            const Colour now = after[static_cast<std::size_t>(y) * 1280 + x];
            const bool inCrater = withinShotReach(x, y, predicted);
            if (inCrater ? now != emptyColour : now != worldAt(before.world, x, y)) {
                return ::testing::AssertionFailure()
                       << "world pixel (" << x << ", " << y << ") does not fit a crater there";
            }
        }
    }
    if (liveRecordsChanged(before, 1) + liveRecordsChanged(before, 2) != 0) {
        return ::testing::AssertionFailure() << "a fortress lost pixels";
    }
    return ::testing::AssertionSuccess();
}

// Knocked-out pixels of the predicted fortress only, none before the
// predicted pixel in reading order, all within one shot area of it.
::testing::AssertionResult hitsWherePredicted(const TriedShot& predicted, const Before& before) {
    const int hit = predicted.end == ShotEnd::HitsSelf ? computerSeat : 3 - computerSeat;
    if (liveRecordsChanged(before, 3 - hit) != 0 || liveRecordsChanged(before, hit) == 0) {
        return ::testing::AssertionFailure() << "fortress " << hit << " was not the one hit";
    }
    if (game.fortressHealth[hit] != before.record.fortressHealth[hit] - 1) {
        return ::testing::AssertionFailure() << "fortress " << hit << " did not lose one point";
    }
    for (int n = 1; n <= fortressPixelCapacity; ++n) {
        const FortressPixel& pixel = game.fortressPixels[hit][n];
        if (pixel.code == before.record.fortressPixels[hit][n].code) {
            continue;
        }
        const bool laterInReadingOrder =
            pixel.y > predicted.y || (pixel.y == predicted.y && pixel.x >= predicted.x);
        if (!laterInReadingOrder || std::abs(pixel.x - predicted.x) > shotSize ||
            pixel.y - predicted.y > shotSize) {
            return ::testing::AssertionFailure() << "pixel (" << pixel.x << ", " << pixel.y
                                                 << ") knocked out, far from the prediction";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult endsAsPredicted(const TriedShot& predicted, ShotPosition last,
                                           const Before& before) {
    switch (predicted.end) {
        case ShotEnd::LeavesWorld:
            if (liveRecordsChanged(before, 1) + liveRecordsChanged(before, 2) != 0 ||
                game.fortressHealth[1] != before.record.fortressHealth[1] ||
                game.fortressHealth[2] != before.record.fortressHealth[2]) {
                return ::testing::AssertionFailure() << "it touched a fortress";
            }
            if (!std::equal(before.world.begin(), before.world.end(),
                            imagePixels(game.worldImage))) {
                return ::testing::AssertionFailure() << "it touched the ground";
            }
            if (nearestEven(last.x) != predicted.x || nearestEven(last.y) != predicted.y) {
                return ::testing::AssertionFailure() << "it left at another place";
            }
            return ::testing::AssertionSuccess();
        case ShotEnd::Ground:
            return cratersWherePredicted(predicted, before);
        case ShotEnd::HitsTarget:
        case ShotEnd::HitsSelf:
            return hitsWherePredicted(predicted, before);
    }
    return ::testing::AssertionFailure() << "no such ending";
}

// The computer's choice and the aims around it, the nearest through whole
// frames, and a coarse sweep of the half of the sky facing the target.
std::vector<Aim> aimsToTry(AimChoice choice) {
    std::vector<Aim> aims;
    for (int angle = choice.angle - aroundChoice; angle <= choice.angle + aroundChoice; ++angle) {
        for (int power = choice.power - aroundChoice; power <= choice.power + aroundChoice;
             ++power) {
            if (power >= 2 && power <= 100) {
                const int away = std::abs(angle - choice.angle) + std::abs(power - choice.power);
                aims.push_back({angle, power, away <= 1});
            }
        }
    }
    const int firstAngle = game.fortressX[1] < game.fortressX[computerSeat] ? 95 : 5;
    for (int angle = firstAngle; angle < firstAngle + 90; angle += 20) {
        for (int power = 30; power <= 100; power += 35) {
            aims.push_back({angle, power, false});
        }
    }
    return aims;
}

class ComputerContactTest : public ::testing::Test {
protected:
    void TearDown() override {
        stopComputerPlayer();
        restartGame();
    }
};

TEST_F(ComputerContactTest, EveryPredictedShotEndsAsAndWhereTheFramesEndIt) {
    int hits = 0;
    int craters = 0;
    for (std::uint32_t seed = 1; seed <= battleSeeds; ++seed) {
        prepareBattle(seed);
        const AimChoice choice = computerShotNow();
        ASSERT_TRUE(choice.found);
        stopComputerPlayer();  // the keys are the test's from here
        const AimGoal goal{.shooter = computerSeat, .wantHit = true};
        for (const Aim aim : aimsToTry(choice)) {
            startAimSearch(goal);
            const TriedShot predicted = tryShot(computerSeat, aim.angle, aim.power);
            const Before before = takeBefore();
            const ShotPosition last = aim.wholeFrames ? fireThroughFrames(aim)
                                                      : flyShot(computerSeat, aim.angle, aim.power);
            EXPECT_TRUE(endsAsPredicted(predicted, last, before))
                << "seed " << seed << ", angle " << aim.angle << ", power " << aim.power;
            hits += predicted.end == ShotEnd::HitsTarget ? 1 : 0;
            craters += predicted.end == ShotEnd::Ground ? 1 : 0;
            if (game.state != GameState::Battle) {
                prepareBattle(seed);
                continue;
            }
            // Back to the battle as it was, for the next aim.
            const Colour* after = imagePixels(game.worldImage);
            for (int y = 0; y < 600; ++y) {
                for (int x = 0; x < 1280; ++x) {
                    const Colour was = worldAt(before.world, x, y);
                    if (after[static_cast<std::size_t>(y) * 1280 + x] != was) {
                        setColour(was);
                        plot(game.worldImage, static_cast<float>(x), static_cast<float>(y));
                    }
                }
            }
            game = before.record;
        }
    }
    // The sample must hold both kinds of contact in numbers.
    EXPECT_GE(hits, static_cast<int>(battleSeeds));
    EXPECT_GE(craters, static_cast<int>(battleSeeds));
}

}  // namespace
