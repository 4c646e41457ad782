// Zendorak in the browser: the page calls for the play loop's passes, one at
// a time, until the game ends; touch controls, pads and sound beside it. The
// page passes its choice as the program's arguments: none for the local game,
// --computer [LEVEL], or --host / --join CODE with --server.
#include <cstdio>
#include <span>
#include <string>

#include "backends/web/web_devices.h"
#include "backends/web/web_online.h"
#include "backends/web/web_page.h"
#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "online/online_play.h"

extern "C" {
// web_library.js: shows the host's code and the link that joins its game.
void zendorakOfferJoinLink(const char* code);

// For the page and its tests: the online game's frames so far and its phase.
int zendorakOnlineFrames() {
    return static_cast<int>(onlineReport().framesRun);
}

int zendorakOnlinePhase() {
    return static_cast<int>(onlineReport().phase);
}
}

int main(int argc, char** argv) {
    provideWebOnline();
    startPageDevices();
    LaunchOptions options;
    std::string error;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    // A bad choice in the page's address plays the local game, and says why.
    if (!readLaunchOptions(arguments, options, error) || !setUpPlayMode(options, error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
    } else if (options.mode == PlayMode::Host) {
        zendorakOfferJoinLink(onlineReport().code.c_str());
    }
    runInPage(startPlay, runPlayPass);
    return 0;
}
