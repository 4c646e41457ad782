// The headless backend for tests and benchmarks: no window, no pause, and a
// shown frame simply stays readable in the screen image. It keeps what it was
// asked for, so that tests can see the frames handed over, the pauses and the
// exit status.
#include "core/system.h"
#include "core/test_hooks.h"

namespace {

int framesShown = 0;
int pausedMs = 0;
int endStatus = -1;

}  // namespace

bool openScreen() {
    return true;
}

void showFrame(const Image& /*screen*/) {
    ++framesShown;
}

void sleepMs(int milliseconds) {
    pausedMs += milliseconds;
}

void endProgram(int status) {
    endStatus = status;
}

int runWithWindow(int (*game)()) {
    return game();
}

int headlessFramesShown() {
    return framesShown;
}

int headlessPausedMs() {
    return pausedMs;
}

int headlessEndStatus() {
    return endStatus;
}
