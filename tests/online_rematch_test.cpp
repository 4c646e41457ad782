// The rematch's bookkeeping: which frames count as an ask, that Q on the
// result screen names who leaves, and that the new seed comes only from a
// half that matches its commitment.
#include <gtest/gtest.h>

#include "online/online_message.h"
#include "online/online_rematch.h"
#include "online/online_seed.h"

namespace {

// Each case reads better with the result screen's state under a short name, since most frames both
// start and end there.
constexpr GameState over = GameState::GameOver;

// Each case runs its frames through one fresh Rematch, so an ask carries across the frames of a
// case but never into the next. Traced for "one, then the other": the host's Space gives None with
// lone 1, an empty frame keeps lone 1, and the joiner's Space, even with Left held too, gives
// Rematch and lone 0.
TEST(RematchAsks, BothPlayersSpaceOnTheShownResultScreenStartOne) {
    using namespace keybit;
    struct Frame {
        // The states before and after a frame are what tell a Space pressed on the shown result
        // screen from one held as the battle ends.
        GameState before, after;
        std::uint8_t host, joiner;
        ResultChoice choice;
        std::uint8_t lone;  // who has asked alone afterwards
    };
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"both in one frame", {{over, over, space, space, ResultChoice::Rematch, 0}}},
        {"one, then the other some frames later",
         {{over, over, space, 0, ResultChoice::None, 1},
          {over, over, 0, 0, ResultChoice::None, 1},
          {over, over, 0, space | left, ResultChoice::Rematch, 0}}},
        {"Space held in the battle's last frame is no ask",
         {{GameState::Battle, over, space, space, ResultChoice::None, 0},
          {over, over, 0, space, ResultChoice::None, 2}}},
        {"an ask is forgotten once the screen is left",
         {{over, over, 0, space, ResultChoice::None, 2},
          {over, GameState::Title, q, 0, ResultChoice::HostLeft, 2},
          {GameState::Title, GameState::Battle, space, 0, ResultChoice::None, 0}}},
        {"Q from the joiner", {{over, GameState::Title, space, q, ResultChoice::JoinerLeft, 0}}},
        {"Q from both", {{over, GameState::Title, q, q, ResultChoice::BothLeft, 0}}},
        {"Q outside the result screen leaves nothing",
         {{GameState::Battle, GameState::Title, q, 0, ResultChoice::None, 0}}},
    };
    for (const Case& c : cases) {
        Rematch rematch;
        for (const Frame& frame : c.frames) {
            // Both the choice and the lone asker are checked after every frame, so a case also
            // pins down what is kept between frames.
            EXPECT_EQ(takeResultFrame(rematch, frame.before, frame.after, frame.host, frame.joiner),
                      frame.choice)
                << c.what;
            EXPECT_EQ(lonePlayerAsking(rematch), frame.lone) << c.what;
        }
    }
}

// Every byte of the half is set to `fill`, so different fills give different halves.
Bytes32 half(std::uint8_t fill) {
    Bytes32 bytes{};
    bytes.fill(fill);
    return bytes;
}

// The steps go start, commitments crossed, then halves revealed. A half before any commitment, a
// second commitment and a half that does not match are each expected to be refused.
TEST(RematchSeed, BothSidesAgreeOnANewSeedFromMatchingHalves) {
    Rematch host;
    Rematch joiner;
    startRematchAgreement(host, half(1));
    startRematchAgreement(joiner, half(2));
    EXPECT_FALSE(takeRematchHalf(host, joiner.seedHalf));  // no commitment yet
    EXPECT_TRUE(takeRematchCommitment(host, joiner.commitment));
    EXPECT_FALSE(takeRematchCommitment(host, half(9)));  // the first one holds
    EXPECT_TRUE(takeRematchCommitment(joiner, host.commitment));
    EXPECT_FALSE(takeRematchHalf(host, half(3)));  // not what was committed
    EXPECT_TRUE(takeRematchHalf(host, joiner.seedHalf));
    EXPECT_TRUE(takeRematchHalf(joiner, host.seedHalf));
    // Each side passes its own player number, 1 or 2, and the seed must still match, with the
    // host's half first.
    EXPECT_EQ(rematchSeed(host, 1), rematchSeed(joiner, 2));
    EXPECT_EQ(rematchSeed(host, 1), agreedSeed(half(1), half(2)));
}

// Restarting must replace the commitment, drop the other half and accept a fresh commitment.
TEST(RematchSeed, AStartedAgreementForgetsTheLastOnesHalves) {
    Rematch rematch;
    startRematchAgreement(rematch, half(1));
    ASSERT_TRUE(takeRematchCommitment(rematch, commitmentTo(half(2))));
    ASSERT_TRUE(takeRematchHalf(rematch, half(2)));
    startRematchAgreement(rematch, half(4));
    EXPECT_EQ(rematch.commitment, commitmentTo(half(4)));
    EXPECT_FALSE(rematch.haveOtherHalf);
    EXPECT_FALSE(takeRematchHalf(rematch, half(2)));  // last battle's half opens nothing
    EXPECT_TRUE(takeRematchCommitment(rematch, commitmentTo(half(5))));  // this one's is taken
    startRematchAgreement(rematch, half(6));
    // With `agreeing` cleared by hand, even a commitment to a new half is expected to be refused.
    rematch.agreeing = false;
    EXPECT_FALSE(takeRematchCommitment(rematch, commitmentTo(half(5))));
}

}  // namespace
