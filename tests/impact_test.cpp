// The contact test on small hand-made worlds: an empty sky with only the
// ground pixels and fortresses each case needs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ballistics/impact.h"
#include "battlefield/battlefield.h"
#include "battlefield/sprites.h"
#include "test_support.h"

namespace {

class ImpactTest : public ::testing::Test {
protected:
    void SetUp() override { freshWorld(); }

    // An empty world in the middle of a flight, seen from a camera away from
    // the origin so that screen and world positions differ.
    static void freshWorld() {
        restartGame(5);
        game.state = GameState::Battle;
        game.currentPlayer = 1;
        game.worldImage = createImage(1280, 600);
        game.shot.inFlight = 1;
        game.cameraX = 200;
        game.cameraY = 50;
    }

    static void paint(int x, int y, Colour colour) {
        setColour(colour);
        plot(game.worldImage, static_cast<float>(x), static_cast<float>(y));
    }

    static Colour world(int x, int y) {
        return readPixel(game.worldImage, static_cast<float>(x), static_cast<float>(y));
    }

    static void placeFortress(std::uint8_t p, int x, int y) {
        game.fortressX[p] = x;
        game.fortressY[p] = y;
        buildFortress(p, x, y);
        game.fortressAlive[p] = 1;
    }

    // The impact test for a shot at this world position.
    static void shootAt(int x, int y) { testImpact(x - game.cameraX, y - game.cameraY); }

    static int liveRecords(int p) {
        int live = 0;
        for (int k = 1; k <= 4096; ++k) {
            live += game.fortressPixels[p][k].code != 5 ? 1 : 0;
        }
        return live;
    }

    // Black world pixels that are not part of a fortress picture.
    static int blackOutsideThePictures() {
        int count = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 1280; ++x) {
                bool inPicture = false;
                for (int p = 1; p <= 2; ++p) {
                    inPicture = inPicture || (game.fortressWidth[p] > 0 && x >= game.fortressX[p] &&
                                              x < game.fortressX[p] + 64 &&
                                              y >= game.fortressY[p] && y < game.fortressY[p] + 64);
                }
                count += !inPicture && world(x, y) == black ? 1 : 0;
            }
        }
        return count;
    }

    static ::testing::AssertionResult blackBlock(int left, int top, int right, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                if (world(x, y) != black) {
                    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") not black";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ImpactTest, CraterIsCentredOnTheFirstGroundPixelNotOnTheShot) {
    // The shot area is (296, 146) to (304, 154); (303, 148) comes first in
    // reading order although (297, 149) lies further left.
    paint(303, 148, green);
    paint(297, 149, green);
    paint(296, 154, green);
    shootAt(300, 150);

    EXPECT_TRUE(blackBlock(299, 144, 307, 152));
    EXPECT_EQ(world(298, 148), maskColour);
    EXPECT_EQ(world(308, 148), maskColour);
    EXPECT_EQ(world(303, 143), maskColour);
    EXPECT_EQ(world(303, 153), maskColour);
    EXPECT_EQ(world(297, 149), green);
    EXPECT_EQ(world(296, 154), green);
    EXPECT_EQ(game.shot.inFlight, 0);
    EXPECT_EQ(game.turnDelay, 100);
}

TEST_F(ImpactTest, GroundIsTestedBeforeTheFortressAndCraterPixelsStayLive) {
    placeFortress(1, 400, 300);
    // The first pixel of the shot area lies on the fortress wall but is green.
    paint(408, 340, green);
    shootAt(412, 344);

    EXPECT_TRUE(blackBlock(404, 336, 412, 344));
    EXPECT_EQ(game.fortressHealth[1], 100);
    EXPECT_EQ(liveRecords(1), 4096 - 1769);
    EXPECT_EQ(game.shot.inFlight, 0);

    // The blackened wall still counts: the next shot there knocks it out.
    game.shot.inFlight = 1;
    shootAt(412, 344);
    EXPECT_EQ(game.fortressHealth[1], 99);
    EXPECT_EQ(liveRecords(1), 4096 - 1769 - 81);
    EXPECT_EQ(game.fortressPixels[1][40 * 64 + 8 + 1].code, 5);
}

TEST_F(ImpactTest, ShotOverTheBlackBackgroundOfAFortressFliesOn) {
    placeFortress(1, 400, 300);
    // Rows 6 to 14, columns 6 to 14 of the picture: background only.
    shootAt(410, 310);

    EXPECT_EQ(game.shot.inFlight, 1);
    EXPECT_EQ(game.turnDelay, 0);
    EXPECT_EQ(game.fortressHealth[1], 100);
    EXPECT_EQ(liveRecords(1), 4096 - 1769);
    for (const Debris& spark : game.debris) {
        EXPECT_EQ(spark.active, 0);
    }
    // The sprite covers the 8 x 8 block from the area's top-left corner.
    int red = 0;
    int grey = 0;
    for (int y = 256; y <= 264; ++y) {
        for (int x = 206; x <= 214; ++x) {
            red += screenPixel(x, y) == 0xFFFF0000 ? 1 : 0;
            grey += screenPixel(x, y) == 0xFF808080 ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 14);
    EXPECT_EQ(grey, 38);
    EXPECT_EQ(screenPixel(206, 256), black);
    EXPECT_EQ(screenPixel(210, 256), 0xFF808080);
}

// A fortress counts from its top row and its left column; one that has left
// the impact tests is flown through.
TEST_F(ImpactTest, TheTopRowAndLeftColumnCountOnlyWhileTheFortressIsAlive) {
    struct EdgeCase {
        const char* name;
        int shotX, shotY;
        int knockedX, knockedY;  // a live pixel of the fortress in the shot area
        std::uint8_t alive;
    };
    const EdgeCase cases[] = {
        // Area (422, 292) to (430, 300): of the picture only row 0, columns
        // 22 to 30, where the flag tip (26) and the flag's end (30) are red.
        {"top row", 426, 296, 426, 300, 1},
        // Area (392, 350) to (400, 358): of the picture only column 0, rows
        // 50 to 58, the white wall.
        {"left column", 396, 354, 400, 350, 1},
        {"top row of a fortress no longer alive", 426, 296, 426, 300, 0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        placeFortress(1, 400, 300);
        game.fortressAlive[1] = c.alive;
        const Colour before = world(c.knockedX, c.knockedY);
        ASSERT_NE(before, black);
        shootAt(c.shotX, c.shotY);

        EXPECT_EQ(game.fortressHealth[1], c.alive == 1 ? 99 : 100);
        EXPECT_EQ(game.shot.inFlight, c.alive == 1 ? 0 : 1);
        EXPECT_EQ(world(c.knockedX, c.knockedY), c.alive == 1 ? black : before);
    }
}

// Wherever the shot area meets the picture, exactly the live cells under it
// are knocked out: none beyond its right or bottom edge, none elsewhere.
TEST_F(ImpactTest, OnlyTheLiveCellsUnderTheShotAreaAreKnockedOut) {
    const std::pair<int, int> shotsInPicture[] = {
        {64, 44},  // the right edge: columns 60 to 68
        {62, 62},  // the bottom-right corner
        {20, 63},  // the bottom edge: rows 59 to 67
        {4, 36},   // the left edge
    };
    for (const auto& [column, row] : shotsInPicture) {
        SCOPED_TRACE(testing::Message() << "shot at column " << column << ", row " << row);
        freshWorld();
        placeFortress(1, 400, 300);
        int liveUnder = 0;
        for (int r = row - 4; r <= row + 4; ++r) {
            for (int c = column - 4; c <= column + 4; ++c) {
                const bool inPicture = r >= 0 && r < 64 && c >= 0 && c < 64;
                liveUnder += inPicture && fortressSprite1.at(r, c) != 5 ? 1 : 0;
            }
        }
        ASSERT_GT(liveUnder, 0);
        shootAt(400 + column, 300 + row);

        EXPECT_EQ(liveRecords(1), 4096 - 1769 - liveUnder);
        for (int n = 1; n <= 4096; ++n) {
            const FortressPixel& record = game.fortressPixels[1][n];
            const int r = (n - 1) / 64;
            const int c = (n - 1) % 64;
            const bool underTheArea = std::abs(r - row) <= 4 && std::abs(c - column) <= 4;
            if (!underTheArea) {
                ASSERT_EQ(record.code, fortressSprite1.at(r, c)) << "record " << n;
            }
        }
        EXPECT_EQ(game.fortressHealth[1], 99);
    }
}

TEST_F(ImpactTest, ThirtyPixelsKnockedOutCostOneHealthPoint) {
    placeFortress(1, 400, 300);
    placeFortress(2, 900, 350);
    // Shot area (396, 358) to (404, 366): the wall's bottom-left corner,
    // columns 0 to 4 and rows 58 to 63, thirty live pixels. The rows below
    // the picture have no records, of this fortress or the other.
    shootAt(400, 362);

    EXPECT_EQ(liveRecords(1), 4096 - 1769 - 30);
    EXPECT_EQ(liveRecords(2), 4096 - 1769);
    EXPECT_EQ(game.fortressHealth[2], 100);
    EXPECT_EQ(blackOutsideThePictures(), 0);
    EXPECT_EQ(game.fortressHealth[1], 99);
    EXPECT_TRUE(blackBlock(400, 358, 404, 363));
    EXPECT_EQ(game.shot.inFlight, 0);
    EXPECT_EQ(game.turnDelay, 100);
}

TEST_F(ImpactTest, AHitStartsItsSparksFromTheShotAreasCorner) {
    freshWorld();
    placeFortress(1, 100, 300);
    placeFortress(2, 900, 350);
    game.cameraX = 0;
    game.cameraY = 120;
    for (int column = 0; column < 16; ++column) {
        queueRandomUnits({0.9, 0.5, 0.5});
    }
    shootAt(game.fortressX[1] + 32, game.fortressY[1] + 40);

    EXPECT_EQ(game.fortressHealth[1], 99);
    EXPECT_EQ(game.state, GameState::Battle);
    ASSERT_EQ(game.debris[15].active, 1);
    // From the top-left corner of the shot area, in screen coordinates.
    EXPECT_EQ(game.debris[15].x, game.fortressX[1] + 28 - game.cameraX + 15);
    EXPECT_EQ(game.debris[15].y, game.fortressY[1] + 36 - game.cameraY);
}

TEST_F(ImpactTest, FallBelowTwentyFiveEndsTheBattle) {
    for (std::uint8_t loser : {1, 2}) {
        SCOPED_TRACE("fortress " + std::to_string(loser) + " falls");
        freshWorld();
        placeFortress(1, 100, 300);
        placeFortress(2, 900, 350);
        game.cameraX = loser == 1 ? 0 : 640;
        game.cameraY = 120;
        game.fortressHealth[loser] = 25;
        // Every column starts a spark, so the reset has sixteen to switch off.
        for (int column = 0; column < 16; ++column) {
            queueRandomUnits({0.9, 0.5, 0.5});
        }
        shootAt(game.fortressX[loser] + 32, game.fortressY[loser] + 40);

        EXPECT_EQ(game.fortressHealth[loser], 24);
        EXPECT_EQ(game.fortressHealth[3 - loser], 100);
        EXPECT_EQ(game.winnerLabel, loser == 1 ? "2." : "1.");
        EXPECT_EQ(game.state, GameState::GameOver);
        EXPECT_EQ(game.turnDelay, 100);
        EXPECT_EQ(game.shot.inFlight, 0);
        // The fall ends the battle within the impact test itself: both
        // fortresses leave the impact tests, the sixteen sparks it has just
        // started go out before any is drawn, and the world picture is gone.
        EXPECT_EQ(game.fortressAlive[1], 0);
        EXPECT_EQ(game.fortressAlive[2], 0);
        for (const Debris& spark : game.debris) {
            EXPECT_EQ(spark.active, 0);
        }
        EXPECT_EQ(game.worldImage, nullptr);
    }
}

TEST_F(ImpactTest, FirstPixelInReadingOrderDecidesBetweenGroundAndFortress) {
    struct Case {
        int greenRow;  // below the fortress's top row
        bool crater;
    };
    // Shot area (394, 350) to (402, 358): its first row meets the wall's
    // columns 0 to 2 after six pixels of open sky.
    for (const Case& c : {Case{50, true}, Case{51, false}}) {
        SCOPED_TRACE("ground at row " + std::to_string(c.greenRow));
        freshWorld();
        placeFortress(1, 400, 300);
        paint(395, 300 + c.greenRow, green);
        shootAt(398, 354);

        EXPECT_EQ(game.fortressHealth[1], c.crater ? 100 : 99);
        EXPECT_EQ(world(395, 300 + c.greenRow), c.crater ? black : green);
        EXPECT_EQ(world(400, 350), c.crater ? 0xFFFFFFFF : black);
        EXPECT_EQ(game.shot.inFlight, 0);
    }
}

}  // namespace
