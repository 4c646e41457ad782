// The frame clock. The desktop game gets its speed from its 10 ms pause; the
// page may not pause, so it counts the same 10 ms from the display's frames.
#include "backends/web/web_clock.h"

#include <algorithm>

namespace {

constexpr double passMs = 10.0;
// Ten passes cover a display frame of 100 ms. A longer gap still gets those
// ten, so that a display slower than 10 Hz slows the game down rather than
// stopping it; the rest of the gap is dropped, never caught up in a burst.
constexpr double longestCaughtUpMs = 100.0;

}  // namespace

void restartFrameClock(FrameClock& clock) {
    clock = FrameClock{};
}

int framePassesDue(FrameClock& clock, double nowMs) {
    if (!clock.started) {
        clock = FrameClock{.started = true, .lastMs = nowMs, .owedMs = 0.0};
        return 0;
    }
    const double elapsedMs = nowMs - clock.lastMs;
    if (elapsedMs <= 0.0) {
        return 0;  // a time stamp from before the last one: nothing has passed
    }
    clock.lastMs = nowMs;
    clock.owedMs += std::min(elapsedMs, longestCaughtUpMs);
    const int due = static_cast<int>(clock.owedMs / passMs);
    clock.owedMs -= due * passMs;
    return due;
}
