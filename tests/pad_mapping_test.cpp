// The one pad mapping the desktop and the page share: buttons by place, and
// the stick's press and release points.
#include "core/pad_mapping.h"

#include <gtest/gtest.h>

#include "core/input.h"

namespace {

TEST(PadMapping, ButtonsHoldTheKeysOfTheirPlaces) {
    struct Case {
        PadButton button;
        int code;
    };
    const Case cases[] = {
        {PadButton::South, key::enter}, {PadButton::East, key::q},
        {PadButton::North, key::l},     {PadButton::Start, key::space},
        {PadButton::Back, key::escape}, {PadButton::Up, key::up},
        {PadButton::Down, key::down},   {PadButton::Left, key::left},
        {PadButton::Right, key::right}, {PadButton::West, -1},
        {PadButton::Other, -1},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(setOneCodeForPadButton(row.button), row.code) << static_cast<int>(row.button);
    }
}

// A stick moved step by step: pressed from half lean, held until it falls
// below 40 %, never pressed again short of half.
TEST(PadMapping, TheStickPressesAtHalfAndLetsGoBelowFortyPercent) {
    struct Step {
        double value;
        StickLean expected;
    };
    const Step steps[] = {
        {0.0, StickLean::Centre},  {0.45, StickLean::Centre},  {0.5, StickLean::On},
        {0.45, StickLean::On},     {0.4, StickLean::On},       {0.39, StickLean::Centre},
        {0.45, StickLean::Centre}, {-0.49, StickLean::Centre}, {-0.5, StickLean::Back},
        {-0.41, StickLean::Back},  {0.6, StickLean::On},       {-1.0, StickLean::Back},
        {-0.2, StickLean::Centre},
    };
    StickLean lean = StickLean::Centre;
    for (const Step& step : steps) {
        lean = stickLeanAfter(lean, step.value);
        EXPECT_EQ(lean, step.expected) << "at " << step.value;
    }
    EXPECT_EQ(stickKeysOfAxis(0).back, key::left);
    EXPECT_EQ(stickKeysOfAxis(0).on, key::right);
    EXPECT_EQ(stickKeysOfAxis(1).back, key::up);
    EXPECT_EQ(stickKeysOfAxis(1).on, key::down);
}

}  // namespace
