// Keys held by several devices at once: a key reads held while any device
// holds it, and letting go on one leaves what the others hold.
#include "core/key_sources.h"

#include <gtest/gtest.h>

#include "core/input.h"

namespace {

constexpr KeySource firstPad = 6;
constexpr KeySource secondPad = 7;

class KeySources : public ::testing::Test {
protected:
    void SetUp() override { releaseAllSources(); }
    void TearDown() override { releaseAllSources(); }
};

TEST_F(KeySources, AKeyIsHeldWhileAnySourceHoldsIt) {
    // Each row: who presses or lets go, and whether Enter then reads held.
    struct Step {
        KeySource source;
        bool held;
        bool enterHeld;
    };
    const Step steps[] = {
        {firstPad, true, true},    {keyboardSource, true, true},  {secondPad, true, true},
        {firstPad, false, true},   {keyboardSource, false, true}, {keyboardSource, false, true},
        {secondPad, false, false}, {keyboardSource, true, true},  {keyboardSource, false, false},
    };
    for (const Step& step : steps) {
        setSourceKeyHeld(step.source, key::enter, step.held);
        EXPECT_EQ(keyDown(key::enter), step.enterHeld)
            << "source " << step.source << (step.held ? " presses" : " lets go");
    }
}

TEST_F(KeySources, ReleasingASourceLetsGoOfItsKeysOnly) {
    setSourceKeyHeld(firstPad, key::left, true);
    setSourceKeyHeld(firstPad, key::enter, true);
    setSourceKeyHeld(keyboardSource, key::enter, true);
    setSourceKeyHeld(secondPad, key::up, true);
    releaseSource(firstPad);
    EXPECT_FALSE(keyDown(key::left));
    EXPECT_TRUE(keyDown(key::enter)) << "the keyboard still holds it";
    EXPECT_TRUE(keyDown(key::up));
    releaseSource(firstPad);  // again, and a source that never held anything
    releaseSource(99);
    EXPECT_TRUE(keyDown(key::enter));

    // Pressed again after its release, the source holds the key again.
    setSourceKeyHeld(firstPad, key::left, true);
    EXPECT_TRUE(keyDown(key::left));
    setSourceKeyHeld(firstPad, key::left, false);
    EXPECT_FALSE(keyDown(key::left));
}

TEST_F(KeySources, ReleasingEverythingLeavesNothingHeldAnywhere) {
    setSourceKeyHeld(keyboardSource, key::space, true);
    setSourceKeyHeld(firstPad, key::space, true);
    setSourceKeyHeld(secondPad, key::down, true);
    releaseAllSources();
    EXPECT_FALSE(keyDown(key::space));
    EXPECT_FALSE(keyDown(key::down));
    // No source remembers a key from before: one let go leaves nothing held.
    setSourceKeyHeld(keyboardSource, key::space, true);
    setSourceKeyHeld(keyboardSource, key::space, false);
    EXPECT_FALSE(keyDown(key::space));
    setSourceKeyHeld(firstPad, key::down, true);
    setSourceKeyHeld(firstPad, key::down, false);
    EXPECT_FALSE(keyDown(key::down)) << "the second pad's down went with the focus";
}

// keyDown reads every code outside the table as released anyway: what must
// not happen is such a code landing on a key inside it.
TEST_F(KeySources, CodesOutsideTheKeyTableHoldNoKeyInsideIt) {
    for (const int code : {-1, keyCount, keyCount + 1, 1000}) {
        setSourceKeyHeld(keyboardSource, code, true);
        setSourceKeyHeld(firstPad, code, true);
    }
    for (int code = 0; code < keyCount; ++code) {
        EXPECT_FALSE(keyDown(code)) << code;
    }
    setSourceKeyHeld(keyboardSource, keyCount - 1, true);
    EXPECT_TRUE(keyDown(keyCount - 1));
}

}  // namespace
