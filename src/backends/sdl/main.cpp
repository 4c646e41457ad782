// Zendorak: the game run in its SDL2 window. With no options it is the
// classic game; a bad option gets one line on stderr and status 2. Online
// play reaches its server through the sockets backend linked in beside.
#include <cstdio>
#include <span>
#include <string>

#include "backends/sdl/sdl_audio.h"
#include "core/system.h"
#include "modes/battle_replays.h"
#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "online/online_play.h"
#include "sound/sound_cues.h"

namespace {

constexpr int badUsageStatus = 2;

}  // namespace

int main(int argc, char** argv) {
    LaunchOptions options;
    std::string error;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    if (!readLaunchOptions(arguments, options, error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        return badUsageStatus;
    }
    if (options.help) {
        static_cast<void>(std::fputs(launchUsage(), stdout));
        return 0;
    }
    if (!setUpPlayMode(options, error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        return badUsageStatus;
    }
    if (options.mode == PlayMode::Host) {
        // The one line a host's terminal gets: the code to pass on.
        static_cast<void>(
            std::printf("Zendorak: the code of this game is %s\n", onlineReport().code.c_str()));
        static_cast<void>(std::fflush(stdout));
    }
    addSoundCueHooks(playSoundCue);
    const int status = runWithWindow(runPlay);
    if (!finishRecordingBattles(error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        return status == 0 ? 1 : status;
    }
    return status;
}
