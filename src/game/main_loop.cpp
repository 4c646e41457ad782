// Start-up and the frame loop. There is no timer: every speed, countdown and
// lifetime in the game is an amount per frame of work plus a 10 ms pause.
#include "game/main_loop.h"

#include "ballistics/shot.h"
#include "ballistics/sparks.h"
#include "battlefield/camera.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "core/system.h"
#include "game/screens.h"
#include "game/turns.h"
#include "session/game_session.h"

namespace {

constexpr int framePauseMs = 10;

// Every state's frame is bracketed the same way.
void runFrame(void (*drawFrame)(), int pauseMs) {
    lockScreen();
    clearScreen();
    drawFrame();
    unlockScreen();
    if (pauseMs > 0) {
        sleepMs(pauseMs);
    }
}

void runStateFrame(int pauseMs) {
    switch (game.state) {
        case GameState::Title:
            runFrame(titleFrame, pauseMs);
            break;
        case GameState::Battle:
            runFrame(battleFrame, pauseMs);
            break;
        case GameState::GameOver:
            runFrame(gameOverFrame, pauseMs);
            break;
        case GameState::Exit:
            break;
    }
}

}  // namespace

void startUp() {
    seedRandom();
    openScreen();
    game.language = Language::Hungarian;
    game.state = GameState::Title;
    resetLanguageKeyLatch();
}

void runFramePass() {
    runStateFrame(framePauseMs);
}

void runFramePassUnpaused() {
    runStateFrame(0);
}

bool runLoopPass() {
    runFramePass();
    if (game.state != GameState::Exit) {
        return true;
    }
    endProgram(0);
    return false;
}

int runGame() {
    startUp();
    while (runLoopPass()) {
    }
    return 0;
}

void battleFrame() {
    drawWorldView();
    if (game.shot.inFlight == 0) {
        updateAim();
    }
    if (keyDown(key::q)) {
        abandonBattle();
    }
    tryFireShot();
    advanceShot();
    updateSparks();
    drawStatusBar();
    drawHelpLine();
    countDownTurn();
}
