// Each way to play adds its own hooks to the play loop; the classic game adds
// none.
#include "modes/play_modes.h"

#include "modes/computer_player.h"
#include "modes/online_play.h"

bool setUpPlayMode(const LaunchOptions& options, std::string& error) {
    switch (options.mode) {
        case PlayMode::Classic:
            return true;
        case PlayMode::Host:
        case PlayMode::Join:
            return startOnline(
                {.mode = options.mode, .code = options.joinCode, .server = options.server}, error);
        case PlayMode::Computer:
            startComputerPlayer(options.level);
            return true;
    }
    return false;
}
