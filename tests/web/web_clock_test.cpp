// The page's frame clock: 100 passes a second from any display of 10 Hz or
// more, never more, at most ten passes per display frame (slower, but alive,
// on a slower display or after a stall), and no burst after a hidden page.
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

TEST(WebFrameClock, ASlowDisplayOrAStallSlowsTheGameDownButNeverStopsIt) {
    // Below 10 Hz each display frame gets ten passes and drops the rest of its
    // time; after a stall, ten passes and then the usual pace.
    struct Case {
        const char* what;
        double hertz;
        double stallMs;        // one gap of this length before the frames
        int passesOverStall;   // passes due at the end of that gap
        int passesOverSecond;  // then over one second of frames
    };
    const Case cases[] = {
        {"a 10 Hz display is still caught up in full", 10.0, 0.0, 0, 100},
        {"a 9 Hz display", 9.0, 0.0, 0, 90},
        {"a 5 Hz display", 5.0, 0.0, 0, 50},
        {"one frame a second", 1.0, 0.0, 0, 10},
        {"a 2 s stall on a 60 Hz display", 60.0, 2000.0, 10, 100},
        {"a 101 ms gap", 60.0, 101.0, 10, 100},
        {"a 2 s stall on a 5 Hz display", 5.0, 2000.0, 10, 50},
    };
    for (const Case& c : cases) {
        FrameClock clock{};
        double nowMs = 40.0;
        framePassesDue(clock, nowMs);
        passesOver(60.0, 0.5, clock, nowMs);
        if (c.stallMs > 0.0) {
            nowMs += c.stallMs;
            EXPECT_EQ(framePassesDue(clock, nowMs), c.passesOverStall) << c.what;
        }
        const double frameMs = 1000.0 / c.hertz;
        int passes = 0;
        for (int frame = 0; frame < static_cast<int>(std::lround(c.hertz)); ++frame) {
            nowMs += frameMs;
            const int due = framePassesDue(clock, nowMs);
            EXPECT_LE(due, 10) << c.what << ": never a burst";
            EXPECT_GE(due, c.hertz <= 10.0 ? 9 : 0) << c.what << ": every slow frame runs the game";
            passes += due;
        }
        EXPECT_NEAR(passes, c.passesOverSecond, 1) << c.what;
    }
}

TEST(WebFrameClock, AHiddenPageStartsTheClockAgainWithoutCatchingUp) {
    FrameClock clock{};
    double nowMs = 0.0;
    framePassesDue(clock, nowMs);
    passesOver(60.0, 1.0, clock, nowMs);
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
