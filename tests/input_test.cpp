// The key table and the random source.
#include <gtest/gtest.h>

#include <random>

#include "core/input.h"
#include "core/random.h"
#include "core/test_hooks.h"

namespace {

// Every code from 0 to keyCount - 1 is held first, so a false read at 128, 200 or -1 can only come
// from the range check, and the true reads at 0 and 127 pin where the table is expected to end.
TEST(KeyTable, CodesOutsideTheTableReadReleasedAndAreIgnored) {
    releaseAllKeys();
    for (int code = 0; code < keyCount; ++code) {
        setKeyHeld(code, true);
    }
    setKeyHeld(200, true);
    setKeyHeld(-1, true);
    EXPECT_FALSE(keyDown(128));
    EXPECT_FALSE(keyDown(200));
    EXPECT_FALSE(keyDown(-1));
    EXPECT_TRUE(keyDown(0));
    EXPECT_TRUE(keyDown(127));
    // The key table is shared, so it is emptied again for the tests that follow.
    releaseAllKeys();
}

TEST(KeyTable, HeldKeysStayHeldUntilReleasedOrTheFocusChanges) {
    releaseAllKeys();
    setKeyHeld(key::enter, true);
    setKeyHeld(key::left, true);
    EXPECT_TRUE(keyDown(key::enter)) << "reading consumes nothing";
    EXPECT_TRUE(keyDown(key::enter));
    setKeyHeld(key::left, false);
    EXPECT_FALSE(keyDown(key::left));
    releaseAllKeys();
    // Enter was never let go, yet it reads released too: releaseAllKeys clears every code in the
    // table.
    for (int code = 0; code < keyCount; ++code) {
        EXPECT_FALSE(keyDown(code)) << code;
    }
}

TEST(RandomSource, SeededDrawsAreMersenneTwisterOutputsOverTwoToThe32) {
    clearQueuedRandomUnits();
    seedRandomWith(5489);
    std::mt19937 reference(5489);
    for (int i = 0; i < 1000; ++i) {
        // An mt19937 output is at most 4294967295, so dividing by 4294967296 keeps every draw in
        // [0, 1), as the asserts below require.
        const double expected = reference() / 4294967296.0;
        const double drawn = randomUnit();
        ASSERT_EQ(drawn, expected) << i;
        ASSERT_GE(drawn, 0.0);
        ASSERT_LT(drawn, 1.0);
    }
}

TEST(RandomSource, QueuedValuesComeFirstThenTheGeneratorGoesOn) {
    clearQueuedRandomUnits();
    seedRandomWith(7);
    std::mt19937 reference(7);
    // Queued values do not advance the generator, so the third draw equals the reference's first
    // output.
    queueRandomUnits({0.75, 0.0});
    EXPECT_EQ(randomUnit(), 0.75);
    EXPECT_EQ(randomUnit(), 0.0);
    EXPECT_EQ(randomUnit(), reference() / 4294967296.0);
    queueRandomUnits({0.5});
    clearQueuedRandomUnits();
    EXPECT_EQ(randomUnit(), reference() / 4294967296.0) << "a cleared value is never drawn";
}

// Each seedRandom reads the clock, so the two draws differ only if the clock has moved between
// calls.
TEST(RandomSource, ClockSeedsDiffer) {
    clearQueuedRandomUnits();
    seedRandom();
    const double first = randomUnit();
    seedRandom();
    EXPECT_NE(randomUnit(), first);
}

}  // namespace
