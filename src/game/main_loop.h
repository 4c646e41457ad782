// Start-up and the frame loop: one pass is one frame of one screen state.
#pragma once

// Seeds the random source, opens the screen, Hungarian, Title, latch at 0.
void startUp();

// One pass of the frame loop: looks at the state once and runs its frame,
// the 10 ms pause included.
void runFramePass();

// The same pass without its pause, for playing recorded frames faster.
void runFramePassUnpaused();

// One pass of the loop and, after the pass that set Exit, the end of the
// program; answers whether the game goes on. For backends whose host calls
// for the passes one by one, such as a page.
bool runLoopPass();

// Start-up, frames until the state is Exit, and the end of the program.
int runGame();

// The battle frame: world view, aiming, abandon, fire, flight, leaving a
// battle that Q or a fall has ended, sparks, status bar, help line and turn
// countdown, in that order.
void battleFrame();
