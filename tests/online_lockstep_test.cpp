// The lockstep's rules: whose keys count, that a frame waits for both
// players' keys, that lost messages cost nothing, and that differing state
// hashes are caught on both sides.
#include <gtest/gtest.h>

#include <random>

#include "modes/online_lockstep.h"

namespace {

TEST(MergeFrameKeys, TakesSteeringOnlyFromThePlayerWhoseTurnItIs) {
    using namespace keybit;
    struct Case {
        std::uint8_t host, joiner, currentPlayer, merged;
    };
    const Case cases[] = {
        {left | enter, right | up, 1, left | enter},
        {left | enter, right | up, 2, right | up},
        {down, 0, 2, 0},      // the waiting host turns nothing
        {0, enter, 1, 0},     // nor fires for the other
        {left, right, 0, 0},  // before any battle nobody steers
        {q, 0, 2, q},         // Q from either
        {0, q, 1, q},
        {space, l, 1, space | l},  // the title's keys from either
        {0xFF, 0xFF, 1, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mergeFrameKeys(c.host, c.joiner, c.currentPlayer), c.merged)
            << int(c.host) << " " << int(c.joiner) << " " << int(c.currentPlayer);
    }
}

TEST(Lockstep, TheFirstFramesRunWithNoKeysAndThenWaitForThePeer) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 3);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(wantsLocalKeys(lockstep));
        addLocalKeys(lockstep, keybit::left);
        EXPECT_FALSE(wantsLocalKeys(lockstep));
        ASSERT_TRUE(frameReady(lockstep));
        EXPECT_EQ(nextFrameKeys(lockstep, 1), 0);
        finishFrame(lockstep);
    }
    addLocalKeys(lockstep, 0);
    EXPECT_FALSE(frameReady(lockstep));  // frame 3 needs the other's keys
}

// Two players' lockstep, each frame's message lost with some chance and
// delivered late otherwise; both must run the same merged keys.
TEST(Lockstep, LostAndLateMessagesCostNothingButWaiting) {
    std::mt19937 random(7);
    Lockstep sides[2];
    startLockstep(sides[0], 1, 4);
    startLockstep(sides[1], 2, 4);
    std::vector<std::uint8_t> merged[2];
    std::vector<OnlineMessage> inFlight[2];  // to side 0, to side 1
    const std::uint32_t frames = 3000;
    for (int step = 0; step < 200000 && (merged[0].size() < frames || merged[1].size() < frames);
         ++step) {
        for (int side = 0; side < 2; ++side) {
            Lockstep& me = sides[side];
            while (wantsLocalKeys(me)) {
                addLocalKeys(me, static_cast<std::uint8_t>(random()));
                if (random() % 4 != 0) {  // a quarter of the messages are lost
                    inFlight[1 - side].push_back(keysMessage(me));
                }
            }
            if (random() % 3 == 0 && !inFlight[side].empty()) {
                takePeerKeys(me, inFlight[side].front());
                inFlight[side].erase(inFlight[side].begin());
            }
            if (frameReady(me) && merged[side].size() < frames) {
                merged[side].push_back(
                    nextFrameKeys(me, static_cast<std::uint8_t>(1 + merged[side].size() % 2)));
                finishFrame(me);
            } else if (random() % 8 == 0) {
                inFlight[1 - side].push_back(keysMessage(me));  // the resend while waiting
            }
        }
    }
    ASSERT_EQ(merged[0].size(), frames);
    EXPECT_EQ(merged[0], merged[1]);
}

TEST(Lockstep, DifferingHashesAreCaughtOnBothSides) {
    Lockstep host;
    Lockstep joiner;
    startLockstep(host, 1, 2);
    startLockstep(joiner, 2, 2);
    for (std::uint32_t frame = 0; frame < 2 * checkEveryFrames; ++frame) {
        for (Lockstep* me : {&host, &joiner}) {
            while (wantsLocalKeys(*me)) {
                addLocalKeys(*me, 0);
            }
        }
        takePeerKeys(host, keysMessage(joiner));
        takePeerKeys(joiner, keysMessage(host));
        for (Lockstep* me : {&host, &joiner}) {
            ASSERT_TRUE(frameReady(*me));
            if (finishFrame(*me)) {
                // The second check differs: the joiner's state went its own way.
                const bool diverged = me == &joiner && me->nextFrame == 2 * checkEveryFrames;
                addCheckpoint(*me, diverged ? 2 : 1);
            }
        }
    }
    EXPECT_FALSE(host.outOfStep);
    takePeerKeys(host, keysMessage(joiner));
    takePeerKeys(joiner, keysMessage(host));
    EXPECT_TRUE(host.outOfStep);
    EXPECT_TRUE(joiner.outOfStep);
    EXPECT_EQ(host.mismatchFrame, 2 * checkEveryFrames);
    EXPECT_EQ(joiner.mismatchFrame, 2 * checkEveryFrames);
    EXPECT_FALSE(frameReady(host));
}

}  // namespace
