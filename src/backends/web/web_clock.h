// The page's frame clock: one pass of the frame loop for every 10 ms of the
// page's time, whatever the display's refresh rate, and never faster.
#pragma once

struct FrameClock {
    bool started;
    double lastMs;  // the page's time at the last call
    double owedMs;  // time not yet paid for with a pass, under one pass's worth
};

// Forgets the time so far: the next call only starts the clock. For a page
// that was hidden or stalled, whose lost time is not made up.
void restartFrameClock(FrameClock& clock);

// How many passes are due at the page's time nowMs. A gap too long to be a
// late display frame is skipped rather than caught up, so the game slows down
// under a stall instead of racing through a burst of frames.
int framePassesDue(FrameClock& clock, double nowMs);
