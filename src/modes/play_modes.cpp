// Each way to play adds its own hooks to the play loop; the classic game adds
// none.
#include "modes/play_modes.h"

#include "modes/battle_replays.h"
#include "modes/play_loop.h"
#include "replay/replay_player.h"

// Hooks are added only after startOnline succeeds, so a failed start leaves the loop with none.
bool playOnline(const OnlineSetup& setup, std::string& error) {
    if (!startOnline(setup, error)) {
        return false;
    }
    addPassHooks({.beforePass = onlineBeforePass, .afterPass = onlineAfterPass});
    return true;
}

bool watchOnline(const WatchSetup& setup, std::string& error) {
    if (!startWatching(setup, error)) {
        return false;
    }
    addPassHooks({.beforePass = watchBeforePass, .afterPass = watchAfterPass});
    return true;
}

// There is no afterPass hook: the computer player has only a before-pass hook.
void playAgainstComputer(ComputerLevel level) {
    startComputerPlayer(level);
    addPassHooks({.beforePass = computerBeforePass, .afterPass = nullptr});
}

// Both computer players are started first, then one hook is added for both.
void playComputerAgainstComputer(ComputerLevel first, ComputerLevel second) {
    startComputerPlayer(first, 1);
    startComputerPlayer(second, 2);
    addPassHooks({.beforePass = computerBeforePass, .afterPass = nullptr});
}

void addSoundCueHooks(void (*play)(SoundCue cue)) {
    // listenForSoundCues gets play even when it is nullptr; the after-pass hook is added only for
    // a real function.
    listenForSoundCues(play);
    if (play != nullptr) {
        addPassHooks({.beforePass = nullptr, .afterPass = soundCuesAfterPass});
    }
}

// A source that fails to load leaves nothing started and no hook added.
bool playReplay(const std::string& source, std::string& error) {
    BattleReplay replay;
    if (!loadReplay(source, replay, error)) {
        return false;
    }
    startReplayPlayer(replay);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    return true;
}

namespace {

bool setUpWayToPlay(const LaunchOptions& options, std::string& error) {
    switch (options.mode) {
        case PlayMode::Classic:
            return true;
        case PlayMode::Host:
        case PlayMode::Join:
        case PlayMode::Quick:
            // Host, Join and Quick map to the online role of the same name; joinCode goes with
            // each and stays empty unless --host CODE or --join CODE gave one.
            return playOnline({.role = options.mode == PlayMode::Host   ? OnlineRole::Host
                                       : options.mode == PlayMode::Join ? OnlineRole::Join
                                                                        : OnlineRole::Quick,
                               .code = options.joinCode,
                               .server = options.server,
                               .trustFile = options.caFile},
                              error);
        case PlayMode::Computer:
            playAgainstComputer(options.level);
            return true;
        case PlayMode::Replay:
            return playReplay(options.replaySource, error);
        case PlayMode::Watch:
            // Watch uses watchCode, never joinCode, with the same server and CA file as online
            // play.
            return watchOnline(
                {.code = options.watchCode, .server = options.server, .trustFile = options.caFile},
                error);
    }
    // Reached only for a value outside the enum's seven members, since each case returns.
    return false;
}

}  // namespace

bool setUpPlayMode(const LaunchOptions& options, std::string& error) {
    // A failed way to play returns before the recorder is started.
    if (!setUpWayToPlay(options, error)) {
        return false;
    }
    // After the way to play, so that the recorder sees the keys it filled.
    if (!options.recordFile.empty() || options.replayLink) {
        recordBattles(options.recordFile, options.replayLink);
    }
    return true;
}
