// Coming back to a game: the history reaches the player coming back whole
// through a lossy way, nothing of another game or out of order is taken, and
// the two lockstep sides go on together from the frame where the one that
// stayed had stopped.
#include <gtest/gtest.h>

#include <utility>

#include "online/online_rejoin.h"

namespace {

std::vector<std::uint8_t> gameKeys(std::size_t frames) {
    std::vector<std::uint8_t> keys(frames);
    std::uint32_t state = 12345;
    for (std::uint8_t& key : keys) {
        state = state * 1103515245U + 12345U;
        key = static_cast<std::uint8_t>(state >> 24);
    }
    return keys;
}

TEST(Rejoin, TheHistoryArrivesWholeThroughLosses) {
    for (const std::size_t frames :
         {std::size_t{0}, std::size_t{1}, maxHistoryFrames, std::size_t{30000}}) {
        const std::vector<std::uint8_t> keys = gameKeys(frames);
        HistoryOut out;
        HistoryIn in;
        startHistory(out, 0);
        EXPECT_FALSE(historyComplete(in));  // not even a game of no frames, before its run
        std::uint64_t nowMs = 0;
        // A third of the runs and a fifth of the acknowledgements are lost,
        // at random but the same each time, and so is the very first run.
        std::uint32_t luck = 1;
        auto lost = [&luck](std::uint32_t oneIn) {
            luck = luck * 1103515245U + 12345U;
            return (luck >> 16) % oneIn == 0;
        };
        bool first = true;
        // The one coming back acknowledges a run it takes, and goes on once
        // a run it takes completes the history.
        bool back = false;
        for (; !back && nowMs < 60000; nowMs += 10) {
            const std::uint32_t held = out.acked;
            for (const OnlineMessage& run : historyDue(out, keys, 77, nowMs)) {
                // At most the runs ahead of what the other held when they went.
                EXPECT_LT(run.firstFrame, held + historyRunsAhead * maxHistoryFrames);
                const bool taken = !std::exchange(first, false) && !lost(3) && takeHistory(in, run);
                if (taken && !lost(5)) {
                    historyAcknowledged(out, historyHeld(in).historyFrames,
                                        static_cast<std::uint32_t>(frames), nowMs);
                }
                back = back || (taken && historyComplete(in));
            }
        }
        ASSERT_TRUE(back) << frames;
        EXPECT_EQ(in.seed, 77U);
        EXPECT_EQ(in.keys, keys);
        historyAcknowledged(out, static_cast<std::uint32_t>(frames),
                            static_cast<std::uint32_t>(frames), nowMs);
        EXPECT_TRUE(historyDue(out, keys, 77, nowMs + historyResendMs).empty());
    }
}

TEST(Rejoin, TakesOnlyRunsOfTheSameGameThatJoinWhatIsHeld) {
    const std::vector<std::uint8_t> keys = gameKeys(300);
    HistoryOut out;
    startHistory(out, 0);
    const std::vector<OnlineMessage> runs = historyDue(out, keys, 5, 0);
    ASSERT_EQ(runs.size(), 4U);
    HistoryIn in;
    EXPECT_TRUE(takeHistory(in, runs[0]));
    EXPECT_FALSE(takeHistory(in, runs[2]));  // a gap
    OnlineMessage otherSeed = runs[1];
    otherSeed.seed = 6;
    EXPECT_FALSE(takeHistory(in, otherSeed));
    OnlineMessage otherLength = runs[1];
    otherLength.historyFrames = 301;
    EXPECT_FALSE(takeHistory(in, otherLength));
    EXPECT_FALSE(takeHistory(in, runs[0]));  // a copy
    for (const OnlineMessage& run : runs) {
        takeHistory(in, run);
    }
    EXPECT_TRUE(historyComplete(in));
    EXPECT_EQ(in.keys, keys);
}

// One side's Keys message sent and taken by the other; false if it was out
// of reach.
bool deliver(Lockstep& from, Lockstep& to) {
    const OnlineMessage message = keysMessage(from);
    keysSent(from, message);
    return takePeerKeys(to, message);
}

TEST(Rejoin, BothSidesGoOnFromTheFrameWhereTheOneThatStayedStopped) {
    // The host played on alone to frame 500: it sampled its keys ahead, and
    // holds keys of the closed game's beyond 500 that it never ran.
    Lockstep stayed;
    startLockstep(stayed, 1, 8);
    Lockstep closed;
    startLockstep(closed, 2, 8);
    for (std::uint32_t frame = 0; frame < 500; ++frame) {
        while (wantsLocalKeys(stayed)) {
            addLocalKeys(stayed, static_cast<std::uint8_t>(frame));
        }
        while (wantsLocalKeys(closed)) {
            addLocalKeys(closed, static_cast<std::uint8_t>(frame * 3));
        }
        ASSERT_TRUE(deliver(stayed, closed) && deliver(closed, stayed));
        ASSERT_TRUE(frameReady(stayed) && frameReady(closed));
        finishFrame(stayed);
        finishFrame(closed);
    }
    while (wantsLocalKeys(closed)) {
        addLocalKeys(closed, 0xAA);
    }
    deliver(closed, stayed);
    ASSERT_GT(stayed.peerHeld, 500U);

    welcomeBackLockstep(stayed);
    Lockstep back;
    startLockstep(back, 2, 8);
    resumeLockstep(back, 500);
    EXPECT_FALSE(frameReady(stayed));  // the closed game's keys are forgotten
    EXPECT_TRUE(keysDue(stayed));      // and its own go out again at once
    for (std::uint32_t frame = 500; frame < 700; ++frame) {
        while (wantsLocalKeys(stayed)) {
            addLocalKeys(stayed, static_cast<std::uint8_t>(frame));
        }
        while (wantsLocalKeys(back)) {
            addLocalKeys(back, static_cast<std::uint8_t>(frame * 5));
        }
        ASSERT_TRUE(deliver(stayed, back) && deliver(back, stayed)) << frame;
        ASSERT_TRUE(frameReady(stayed) && frameReady(back)) << frame;
        for (std::uint8_t turn : {1, 2}) {
            EXPECT_EQ(nextFrameKeys(stayed, turn), nextFrameKeys(back, turn)) << frame;
        }
        finishFrame(stayed);
        finishFrame(back);
    }
    EXPECT_EQ(stayed.refusedMessages, 0U);
    EXPECT_EQ(back.refusedMessages, 0U);
}

}  // namespace
