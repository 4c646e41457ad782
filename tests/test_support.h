// Shared helpers for driving the game frame by frame with no window.
#pragma once

#include <initializer_list>

#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "core/test_hooks.h"
#include "game/main_loop.h"
#include "modes/play_loop.h"
#include "session/game_session.h"

// The plain colours the tests look for on screen and in the world.
constexpr Colour black = 0xFF000000;
constexpr Colour red = 0xFFFF0000;
constexpr Colour green = 0xFF00FF00;
constexpr Colour blue = 0xFF0000FF;
constexpr Colour yellow = 0xFFFFFF00;

// Puts the game back to a freshly started program: a zero-filled record (any
// world picture released), no key held, nothing queued for the random source,
// a fixed seed, white drawing colour, a black screen, no mode steering the
// keys or hooked into the loop, and start-up done.
inline void restartGame(std::uint32_t seed = 1) {
    destroyImage(game.worldImage);
    game = GameSession{};
    steerKeys(false);
    releaseAllKeys();
    clearPassHooks();
    clearQueuedRandomUnits();
    setImageCreationFailing(false);
    setColour(white);
    clearScreen();
    startUp();
    seedRandomWith(seed);
}

// Holds exactly these keys (all others released).
inline void holdOnly(std::initializer_list<int> codes) {
    releaseAllKeys();
    for (int code : codes) {
        setKeyHeld(code, true);
    }
}

inline void runFrames(int count) {
    for (int i = 0; i < count; ++i) {
        runFramePass();
    }
}

// From the title screen into a new battle: one frame with Space held.
inline void startBattle() {
    holdOnly({key::space});
    runFramePass();
    releaseAllKeys();
}

inline Colour screenPixel(int x, int y) {
    return readPixel(screenImage(), static_cast<float>(x), static_cast<float>(y));
}
