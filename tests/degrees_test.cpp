// The degree table is where every build's directions come from: its values
// must be this machine's C library's, to the last bit, for both ways the game
// turns an angle (the shot's angle and the barrel's 360 - angle).
#include "core/degrees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(DegreeTable, HoldsTheCLibrarysValueOfEveryWholeDegree) {
    for (int angle = 0; angle <= 360; ++angle) {
        const double radians = angle * std::numbers::pi / 180.0;
        EXPECT_EQ(bitsOf(cosDegrees(angle)), bitsOf(std::cos(radians))) << angle;
        EXPECT_EQ(bitsOf(sinDegrees(angle)), bitsOf(std::sin(radians))) << angle;
    }
}

TEST(DegreeTable, BringsOtherAnglesBackByWholeTurns) {
    // 360 itself is in the table (2 pi rounded is not a whole turn), so only
    // angles past it wrap: 361 is 1, -90 is 270.
    struct Case {
        int angle;
        int same;
    };
    for (const Case c :
         {Case{361, 1}, Case{720, 0}, Case{-90, 270}, Case{-360, 0}, Case{-1, 359}}) {
        EXPECT_EQ(bitsOf(cosDegrees(c.angle)), bitsOf(cosDegrees(c.same))) << c.angle;
        EXPECT_EQ(bitsOf(sinDegrees(c.angle)), bitsOf(sinDegrees(c.same))) << c.angle;
    }
    EXPECT_NE(bitsOf(sinDegrees(360)), bitsOf(sinDegrees(0)));
}

}  // namespace
