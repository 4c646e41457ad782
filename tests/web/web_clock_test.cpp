// The page's frame clock: 100 passes a second from any display, never more,
// and no burst after a stall or a hidden page.
#include "backends/web/web_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Passes over `seconds` of display frames at `hertz`, from a started clock.
int passesOver(double hertz, double seconds, FrameClock& clock, double& nowMs) {
    const double frameMs = 1000.0 / hertz;
    const int frames = static_cast<int>(std::lround(seconds * hertz));
    int passes = 0;
    for (int frame = 0; frame < frames; ++frame) {
        nowMs += frameMs;
        const int due = framePassesDue(clock, nowMs);
        EXPECT_GE(due, 0);
        passes += due;
    }
    return passes;
}

TEST(WebFrameClock, GivesOneHundredPassesASecondAtAnyRefreshRate) {
    for (const double hertz : {24.0, 30.0, 50.0, 59.94, 60.0, 75.0, 90.0, 120.0, 144.0, 240.0}) {
        FrameClock clock{};
        double nowMs = 1234.5;
        EXPECT_EQ(framePassesDue(clock, nowMs), 0) << "the first call only starts the clock";
        const int passes = passesOver(hertz, 10.0, clock, nowMs);
        EXPECT_NEAR(passes, 1000, 1) << hertz << " Hz";
    }
}

TEST(WebFrameClock, NeverRunsAheadOfItsTime) {
    // Irregular display frames: at every moment the passes so far are at
    // most the time so far over 10 ms.
    FrameClock clock{};
    const double startMs = 500.0;
    framePassesDue(clock, startMs);
    double nowMs = startMs;
    int passes = 0;
    const double gaps[] = {1.0, 16.7, 33.4, 3.0, 9.99, 0.01, 50.0, 99.0, 7.5, 16.6, 0.5, 25.0};
    for (int round = 0; round < 200; ++round) {
        for (const double gap : gaps) {
            nowMs += gap;
            passes += framePassesDue(clock, nowMs);
            EXPECT_LE(passes * 10.0, nowMs - startMs + 1e-6);
        }
    }
    EXPECT_GE(passes * 10.0, nowMs - startMs - 10.0) << "and falls no more than a pass behind";
}

TEST(WebFrameClock, SkipsAStallOrAHiddenPageInsteadOfCatchingUp) {
    FrameClock clock{};
    double nowMs = 0.0;
    framePassesDue(clock, nowMs);
    passesOver(60.0, 1.0, clock, nowMs);
    nowMs += 5000.0;  // a hidden page gets no display frames at all
    EXPECT_EQ(framePassesDue(clock, nowMs), 0);
    EXPECT_NEAR(passesOver(60.0, 1.0, clock, nowMs), 100, 1) << "then the usual pace again";

    // The page says it was hidden: the clock starts again from the next frame.
    restartFrameClock(clock);
    EXPECT_EQ(framePassesDue(clock, nowMs + 3000.0), 0);
    EXPECT_EQ(framePassesDue(clock, nowMs + 3010.0), 1);
}

TEST(WebFrameClock, CatchesUpALateDisplayFrameInFull) {
    FrameClock clock{};
    framePassesDue(clock, 0.0);
    EXPECT_EQ(framePassesDue(clock, 100.0), 10) << "a 10 Hz display still gets 100 passes a second";
    EXPECT_EQ(framePassesDue(clock, 100.0), 0) << "the same time stamp again";
    EXPECT_EQ(framePassesDue(clock, 95.0), 0) << "a time stamp from before";
    EXPECT_EQ(framePassesDue(clock, 104.0), 0);
    EXPECT_EQ(framePassesDue(clock, 110.0), 1) << "time from before the odd stamp is still owed";
}

}  // namespace
