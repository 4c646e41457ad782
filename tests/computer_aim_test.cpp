// The computer's choice among the shots it tries: every tried shot is flown
// again here, and none may beat the chosen one by the goal's own measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "battlefield/camera.h"
#include "battlefield/sprites.h"
#include "computer/computer_aim.h"
#include "computer_duel.h"
#include "test_support.h"

namespace {

// The shots a search tries: every whole degree towards the target (fortress
// 1, always on the left of fortress 2), every power from 2 to 100.
constexpr int firstAngle = 91;
constexpr int lastAngle = 179;
constexpr int lowestPower = 2;
constexpr int highestPower = 100;

struct Measured {
    std::int64_t distance;
    std::int32_t turning;
    bool operator<(const Measured& other) const {
        return distance != other.distance ? distance < other.distance : turning < other.turning;
    }
};

// The frames before the aim is there: the barrel and the power move
// together, a step a frame each.
std::int32_t turningFrames(std::int32_t angle, std::int32_t power) {
    return std::max(std::abs(angle - game.aimAngle[computerSeat]),
                    std::abs(power - static_cast<std::int32_t>(game.aimPower[computerSeat])));
}

std::int64_t squaredDistance(const TriedShot& shot, std::int32_t x, std::int32_t y) {
    const std::int64_t dx = shot.x - x;
    const std::int64_t dy = shot.y - y;
    return dx * dx + dy * dy;
}

// Ends at least 16 pixels from the own fortress's box, or above it.
bool clearOfOwnFortress(const TriedShot& shot) {
    constexpr int margin = 16;
    const int self = computerSeat;
    return shot.x < game.fortressX[self] - margin ||
           shot.x > game.fortressX[self] + game.fortressWidth[self] + margin ||
           shot.y < game.fortressY[self] - margin;
}

AimChoice searchFor(const AimGoal& goal) {
    startAimSearch(goal);
    EXPECT_TRUE(continueAimSearch(aimSearchSize()));
    const AimChoice choice = aimSearchChoice();
    EXPECT_TRUE(choice.found);
    return choice;
}

class ComputerAim : public ::testing::Test {
protected:
    void TearDown() override {
        stopComputerPlayer();
        clearPassHooks();
        restartGame();
    }
};

// Battlefields, and the aim the barrel starts from.
struct AimCase {
    std::uint32_t seed;
    std::int32_t angle;
    std::uint8_t power;
};
const AimCase aimCases[] = {{1, 135, 50}, {4, 100, 90}, {9, 170, 10}};

void setUp(const AimCase& c) {
    startComputerBattle(c.seed, ComputerLevel::Normal);
    game.aimAngle[computerSeat] = c.angle;
    game.aimPower[computerSeat] = c.power;
}

TEST_F(ComputerAim, AHitWithTheLeastTurning) {
    for (const AimCase& c : aimCases) {
        setUp(c);
        const AimChoice choice = searchFor({.shooter = computerSeat, .wantHit = true});
        ASSERT_EQ(tryShot(computerSeat, choice.angle, choice.power).end, ShotEnd::HitsTarget);
        const std::int32_t chosen = turningFrames(choice.angle, choice.power);
        for (int angle = firstAngle; angle <= lastAngle; ++angle) {
            for (int power = lowestPower; power <= highestPower; ++power) {
                if (tryShot(computerSeat, angle, power).end == ShotEnd::HitsTarget) {
                    ASSERT_GE(turningFrames(angle, power), chosen)
                        << c.seed << ": " << angle << " " << power;
                }
            }
        }
    }
}

// Asked for a miss at the target's centre, or at its own fortress (beside a
// hill as high as its top, too): the shot ending nearest there, the least
// turning first among equals, that neither hits the target nor ends by its
// own fortress.
enum class MissGoal : std::uint8_t { AtTarget, AtItself, AtItselfBesideAHill };

TEST_F(ComputerAim, TheNearestMissThatHitsNeitherFortress) {
    for (const AimCase& c : aimCases) {
        for (const MissGoal where :
             {MissGoal::AtTarget, MissGoal::AtItself, MissGoal::AtItselfBesideAHill}) {
            setUp(c);
            const std::int32_t left = game.fortressX[computerSeat];
            const std::int32_t top = game.fortressY[computerSeat];
            AimGoal goal{.shooter = computerSeat, .wantHit = false};
            targetCentre(computerSeat, goal.missX, goal.missY);
            if (where != MissGoal::AtTarget) {
                goal.missX = left + game.fortressWidth[computerSeat] / 2;
                goal.missY = top;
            }
            if (where == MissGoal::AtItselfBesideAHill) {
                setColour(terrainColour);
                for (std::int32_t x = left - 12; x <= left - 4; ++x) {
                    for (std::int32_t y = top - 8; y < worldHeight; ++y) {
                        plot(game.worldImage, static_cast<float>(x), static_cast<float>(y));
                    }
                }
            }
            const AimChoice choice = searchFor(goal);
            const TriedShot chosenShot = tryShot(computerSeat, choice.angle, choice.power);
            ASSERT_TRUE(chosenShot.end == ShotEnd::Ground ||
                        chosenShot.end == ShotEnd::LeavesWorld);
            ASSERT_TRUE(clearOfOwnFortress(chosenShot)) << chosenShot.x << " " << chosenShot.y;
            const Measured chosen{squaredDistance(chosenShot, goal.missX, goal.missY),
                                  turningFrames(choice.angle, choice.power)};
            for (int angle = firstAngle; angle <= lastAngle; ++angle) {
                for (int power = lowestPower; power <= highestPower; ++power) {
                    const TriedShot shot = tryShot(computerSeat, angle, power);
                    if (shot.end == ShotEnd::HitsTarget || shot.end == ShotEnd::HitsSelf ||
                        !clearOfOwnFortress(shot)) {
                        continue;
                    }
                    const Measured other{squaredDistance(shot, goal.missX, goal.missY),
                                         turningFrames(angle, power)};
                    ASSERT_FALSE(other < chosen) << c.seed << " " << static_cast<int>(where) << ": "
                                                 << angle << " " << power;
                }
            }
        }
    }
}

// With nothing left to hit (the target's box no longer counts), a hit is
// asked for in vain: the shot that ends closest to the target's centre.
TEST_F(ComputerAim, WithNoHitTheShotEndingClosest) {
    for (const AimCase& c : aimCases) {
        setUp(c);
        std::int32_t x = 0;
        std::int32_t y = 0;
        targetCentre(computerSeat, x, y);
        game.fortressAlive[1] = 0;
        const AimChoice choice = searchFor({.shooter = computerSeat, .wantHit = true});
        const Measured chosen{
            squaredDistance(tryShot(computerSeat, choice.angle, choice.power), x, y),
            turningFrames(choice.angle, choice.power)};
        for (int angle = firstAngle; angle <= lastAngle; ++angle) {
            for (int power = lowestPower; power <= highestPower; ++power) {
                const TriedShot shot = tryShot(computerSeat, angle, power);
                if (shot.end == ShotEnd::HitsSelf) {
                    continue;
                }
                const Measured other{squaredDistance(shot, x, y), turningFrames(angle, power)};
                ASSERT_FALSE(other < chosen) << c.seed << ": " << angle << " " << power;
            }
        }
    }
}

}  // namespace
