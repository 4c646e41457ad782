// Zendorak in the browser: the page calls for the play loop's passes, one at
// a time, until the game ends; touch controls, pads and sound beside it. The
// page passes its choice as the program's arguments: none for the local game,
// --computer [LEVEL], --host / --join CODE / --watch CODE, with --server when the page's
// address names one (else the page's own host, over wss:// from https), or
// --replay TEXT for #replay=TEXT. Every battle is recorded, and offered as a
// link beside the canvas once it has ended.
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "backends/web/web_devices.h"
#include "backends/web/web_online.h"
#include "backends/web/web_page.h"
#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "net/server_address.h"
#include "online/online_play.h"
#include "online/online_state_hash.h"
#include "online/online_watch.h"
#include "replay/replay_format.h"
#include "replay/replay_recorder.h"

extern "C" {
// web_library.js: shows the host's code and the link that joins its game
// through this server; the page's protocol and host name; the server shown.
void zendorakOfferJoinLink(const char* code, const char* server);
// And, once the game has begun, the link that watches it.
void zendorakOfferWatchLink(const char* code, const char* server);
void zendorakPageLocation(char* protocol, char* host, int size);
void zendorakShowServer(const char* server);
// Offers the replay of the battle that has just ended ("" hides it), or says
// why a replay was refused.
void zendorakOfferReplay(const char* replay, const char* refusal);

// For the page and its tests: the online game's frames so far and its phase.
int zendorakOnlineFrames() {
    return static_cast<int>(onlineReport().framesRun);
}

int zendorakOnlinePhase() {
    return static_cast<int>(onlineReport().phase);
}

// The agreed seed (0 until then), this side's fortress (0 until known) and the
// quick match's tickets written: how a test tells whom a page was paired with.
double zendorakOnlineSeed() {
    return static_cast<double>(onlineReport().seed);
}

int zendorakOnlinePlayer() {
    return static_cast<int>(onlineReport().player);
}

int zendorakOnlineTickets() {
    return static_cast<int>(onlineReport().quickTickets);
}

// A spectator's frames of the watched game so far, and its phase.
int zendorakWatchFrames() {
    return static_cast<int>(watchReport().framesRun);
}

int zendorakWatchPhase() {
    return static_cast<int>(watchReport().phase);
}

// The low 32 bits of the record's hash, for tests that compare the frame a
// page shows, as a spectator or a player, with the desktop's.
double zendorakWatchRecordHash() {
    return static_cast<double>(recordHash() & 0xFFFFFFFFU);
}
}

namespace {

LaunchOptions options;
bool replayOffered = false;

// Online play announces the host's code once the server has taken the game,
// never for a server that cannot be reached: then the page offers its link.
void offerJoinLink(const char* code) {
    zendorakOfferJoinLink(code, options.server.c_str());
}

void offerWatchLink(const char* code) {
    zendorakOfferWatchLink(code, options.server.c_str());
}

void offerBattle(const BattleReplay& replay) {
    zendorakOfferReplay(toBase64Url(encodeReplay(replay)).c_str(), "");
    replayOffered = true;
}

// A new battle takes back the last one's replay link.
bool runPagePass() {
    const bool ran = runPlayPass();
    if (replayOffered && recordingBattle()) {
        replayOffered = false;
        zendorakOfferReplay("", "");
    }
    return ran;
}

}  // namespace

int main(int argc, char** argv) {
    provideWebOnline(offerJoinLink, offerWatchLink);
    startPageDevices();
    constexpr int locationSize = 256;
    std::array<char, locationSize> protocol{};
    std::array<char, locationSize> host{};
    zendorakPageLocation(protocol.data(), host.data(), locationSize);
    options.server = pageDefaultServer(protocol.data(), host.data());
    std::string error;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    // A bad choice in the page's address plays the local game, and says why.
    const bool understood = readLaunchOptions(arguments, options, error);
    if (understood && options.mode == PlayMode::Replay) {
        options.replaySource = "#replay=" + options.replaySource;  // a link: the page has no files
    }
    if (!understood || !setUpPlayMode(options, error)) {
        static_cast<void>(std::fprintf(stderr, "zendorak: %s\n", error.c_str()));
        if (options.mode == PlayMode::Replay) {
            const std::string sentence = "This replay cannot be played: " + error + ".";
            zendorakOfferReplay("", sentence.c_str());
        }
    }
    startRecording(offerBattle);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
    zendorakShowServer(options.server.c_str());
    runInPage(startPlay, runPagePass);
    return 0;
}
