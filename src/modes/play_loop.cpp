// The frame loop with what plays beside the rules. A pass whose keys are not
// in yet is held back with a short pause, so waiting never spins a core.
#include "modes/play_loop.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/system.h"
#include "game/main_loop.h"

namespace {

// One way to play (online or the computer), the sound, and room for what a
// test harness adds beside them (the SDL sound test adds two).
constexpr std::size_t hookCapacity = 4;
constexpr int heldBackPauseMs = 1;

std::array<PassHooks, hookCapacity> hooks{};
std::size_t hookCount = 0;

bool everyHookReady() {
    for (std::size_t i = 0; i < hookCount; ++i) {
        if (hooks[i].beforePass != nullptr && !hooks[i].beforePass()) {
            return false;
        }
    }
    return true;
}

}  // namespace

void addPassHooks(PassHooks added) {
    // A hook dropped in silence would leave a way to play half set up: the
    // capacity is the code's own mistake, so it stops the program at once.
    if (hookCount == hookCapacity) {
        static_cast<void>(
            std::fprintf(stderr, "Zendorak: more than %zu pass hooks added\n", hookCapacity));
        std::abort();
    }
    hooks[hookCount++] = added;
}

void clearPassHooks() {
    hookCount = 0;
}

void startPlay() {
    startUp();
}

bool runPlayPass() {
    if (!everyHookReady()) {
        sleepMs(heldBackPauseMs);
        return true;
    }
    const bool goesOn = runLoopPass();
    for (std::size_t i = 0; i < hookCount; ++i) {
        if (hooks[i].afterPass != nullptr) {
            hooks[i].afterPass();
        }
    }
    return goesOn;
}

int runPlay() {
    startPlay();
    while (runPlayPass()) {
    }
    return 0;
}
