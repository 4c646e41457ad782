// Zendorak in the browser: the page calls for the frame loop's passes, and
// the loop's own test ends the game after the pass that set Exit.
#include "game/game_session.h"
#include "game/main_loop.h"
#include "platform/system.h"
#include "platform/web_page.h"

namespace {

bool runLoopPass() {
    runFramePass();
    if (game.state != GameState::Exit) {
        return true;
    }
    endProgram(0);
    return false;
}

}  // namespace

int main() {
    runInPage(startUp, runLoopPass);
    return 0;
}
