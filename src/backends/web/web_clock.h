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

// How many passes are due at the page's time nowMs, at most ten. A gap longer
// than ten passes' worth counts as ten and the rest is dropped: under a slow
// display or a stall the game slows down instead of freezing, and never races
// through a burst of frames to catch up.
int framePassesDue(FrameClock& clock, double nowMs);
