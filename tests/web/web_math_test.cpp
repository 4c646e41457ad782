// The browser build's cos and sin give the desktop's, to the last bit.
#include "platform/web_math.h"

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

TEST(WebMath, GivesThisCLibrarysValuesForEveryWholeDegree) {
    // Both ways the game turns degrees into radians.
    for (int angle = 0; angle <= 360; ++angle) {
        const double shotRadians = angle * std::numbers::pi / 180.0;
        const double barrelRadians = (360 - angle) * std::numbers::pi / 180.0;
        for (const double radians : {shotRadians, barrelRadians}) {
            EXPECT_EQ(bitsOf(desktopCosine(radians)), bitsOf(std::cos(radians))) << angle;
            EXPECT_EQ(bitsOf(desktopSine(radians)), bitsOf(std::sin(radians))) << angle;
        }
    }
}

TEST(WebMath, StaysCloseForOtherAngles) {
    // Not the game's, so only within a unit in the last place.
    for (const double radians : {-0.0, 0.5, 1e-9, -1.0, 3.0, 7.0, 100.0, -1e6, 6.2831853}) {
        EXPECT_NEAR(desktopCosine(radians), std::cos(radians), 1e-15) << radians;
        EXPECT_NEAR(desktopSine(radians), std::sin(radians), 1e-15) << radians;
    }
    EXPECT_TRUE(std::signbit(desktopSine(-0.0))) << "the sign of zero is kept";
    EXPECT_TRUE(std::isnan(desktopCosine(std::nan(""))));
    EXPECT_TRUE(std::isnan(desktopSine(INFINITY)));
}

}  // namespace
