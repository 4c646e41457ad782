// The left stick's arrows: held from half way, let go below 40 %, with no
// flicker for a stick that rests near either mark.
#include "core/pad_mapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// SDL's axis units, as both backends see them: -32768 to 32767.
double lean(int value) {
    return value / 32768.0;
}

TEST(PadStick, HoldsAnArrowFromHalfWayAndLetsGoBelowFortyPerCent) {
    // One axis moved step by step; each row is the right arrow, then the left,
    // after the step.
    struct Step {
        int value;
        bool right;
        bool left;
    };
    const std::vector<Step> steps = {
        {0, false, false},      {16383, false, false}, {16384, true, false},
        {13108, true, false},   {16383, true, false},  {13107, false, false},
        {16383, false, false},  {32767, true, false},  {-32768, false, true},
        {-16383, false, true},  {-13108, false, true}, {-13107, false, false},
        {-16383, false, false}, {-16384, false, true}, {0, false, false},
        {-16384, false, true},  {16384, true, false},
    };
    StickArrows horizontal{};
    StickArrows vertical{};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        horizontal = stickArrows(lean(step.value), 0.0, horizontal);
        EXPECT_EQ(horizontal.right, step.right);
        EXPECT_EQ(horizontal.left, step.left);
        EXPECT_FALSE(horizontal.up || horizontal.down);
        // The y axis grows downwards: positive is down, negative up.
        vertical = stickArrows(0.0, lean(step.value), vertical);
        EXPECT_EQ(vertical.down, step.right);
        EXPECT_EQ(vertical.up, step.left);
        EXPECT_FALSE(vertical.left || vertical.right);
    }
}

TEST(PadStick, AStickWobblingAroundHalfWayNeverFlickers) {
    for (const int rest : {16384, -16384}) {
        StickArrows arrows{};
        int changes = 0;
        bool wasHeld = false;
        for (int wobble = 0; wobble < 200; ++wobble) {
            const int value = rest + (wobble % 7 - 3) * 600;  // up to 1,800 either side
            arrows = stickArrows(lean(value), 0.0, arrows);
            const bool held = rest > 0 ? arrows.right : arrows.left;
            changes += held != wasHeld ? 1 : 0;
            wasHeld = held;
        }
        EXPECT_EQ(changes, 1) << rest << ": pressed once, never let go";
    }
}

TEST(PadStick, ExactlyHalfWayPressesAndExactlyFortyPerCentStillHolds) {
    // The browser reads its sticks as fractions, which can sit on either mark.
    const StickArrows rightHeld{.left = false, .right = true, .up = false, .down = false};
    EXPECT_TRUE(stickArrows(0.5, 0.0, StickArrows{}).right);
    EXPECT_TRUE(stickArrows(0.4, 0.0, rightHeld).right);
    EXPECT_FALSE(stickArrows(0.399, 0.0, rightHeld).right);
}

TEST(PadStick, BothAxesHoldTheirArrowsTogether) {
    const StickArrows arrows = stickArrows(-0.7, 0.9, StickArrows{});
    EXPECT_TRUE(arrows.left && arrows.down);
    EXPECT_FALSE(arrows.right || arrows.up);
}

}  // namespace
