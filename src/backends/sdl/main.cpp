// Zendorak: the game run in its SDL2 window. With no options it is the
// classic game; a bad option gets one line on stderr and status 2. Online
// play reaches its server through the sockets backend linked in beside.
#include <csignal>
#include <cstdio>
#include <span>
#include <string>

#include "backends/sdl/sdl_audio.h"
#include "backends/sdl/sdl_window_close.h"
#include "core/system.h"
#include "modes/battle_replays.h"
#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "online/online_leave.h"
#include "online/online_play.h"
#include "sound/sound_cues.h"

namespace {

constexpr int badUsageStatus = 2;
constexpr int killedBySignalStatus = 128;  // plus the signal's number, as a shell says it

// The one line a host's terminal gets: the code to pass on, once the server
// has taken the connection.
void printCode(const char* code) {
    static_cast<void>(std::printf("Zendorak: the code of this game is %s\n", code));
    static_cast<void>(std::fflush(stdout));
}

// And once the game has begun, the watch code for spectators.
void printWatchCode(const char* code) {
    static_cast<void>(
        std::printf("Zendorak: spectators watch this game with zendorak --watch %s\n", code));
    static_cast<void>(std::fflush(stdout));
}

// Ctrl+C or kill in an online game: the other player is told before the
// program ends.
void leaveOnSignal(int signal) {
    requestOnlineLeave(killedBySignalStatus + signal);
}

// Closing the window of an online game leaves it, as Esc on the title does.
void leaveOnWindowClose() {
    requestOnlineLeave(0);
}

void announceOnline() {
    OnlinePlatform platform = onlinePlatform();
    platform.announceCode = printCode;
    platform.announceWatchCode = printWatchCode;
    provideOnlinePlatform(platform);
    static_cast<void>(std::signal(SIGINT, leaveOnSignal));
    static_cast<void>(std::signal(SIGTERM, leaveOnSignal));
    onWindowClose(leaveOnWindowClose);
}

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
    if (options.mode == PlayMode::Host || options.mode == PlayMode::Join) {
        announceOnline();
    }
    if (!setUpPlayMode(options, error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        return badUsageStatus;
    }
    addSoundCueHooks(playSoundCue);
    const int status = runWithWindow(runPlay);
    if (!finishRecordingBattles(error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        return status == 0 ? 1 : status;
    }
    return status;
}
