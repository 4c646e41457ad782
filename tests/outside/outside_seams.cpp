// Plays a few frames of the game through the seam headers alone, as a tool
// outside the project would: the title, Space, then a battle.
#include <cstdio>

#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "session/game_session.h"

int main() {
    startUp();
    seedRandomWith(7);
    setKeyHeld(57, true);  // Space on the title starts a battle
    for (int pass = 0; pass < 5 && game.state != GameState::Battle; ++pass) {
        runFramePass();
    }
    setKeyHeld(57, false);
    runFramePass();
    const bool inBattle = game.state == GameState::Battle && game.fortressHealth[1] > 0 &&
                          readPixel(screenImage(), 0, 0) != 0xFFFFFFFF;
    std::printf("%s\n", inBattle ? "battle" : "no battle");
    return inBattle ? 0 : 1;
}
