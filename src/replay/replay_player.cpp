// Fast play runs the extra passes inside one screen lock, unpaused, so only
// the last of them is shown.
#include "replay/replay_player.h"

#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "session/game_session.h"

namespace {

// `next` indexes the frame to steer next. `begun` marks that the random source and language have
// been set. `playing` stays true up to the pass after the last frame, which gives the keys back.
struct Player {
    BattleReplay replay;
    std::size_t next = 0;
    bool begun = false;
    bool playing = false;
};

Player player;

}  // namespace

void startReplayPlayer(const BattleReplay& replay) {
    // Nothing is seeded here; the first replayPlayerBeforePass does it, right before the pass it
    // steers.
    player = Player{.replay = replay, .next = 0, .begun = false, .playing = true};
}

bool replayPlayerBeforePass() {
    if (!player.playing) {
        return true;
    }
    if (!player.begun) {
        player.begun = true;
        seedRandomAfterDraws(player.replay.seed, player.replay.drawsBefore);
        game.language = player.replay.language;
        steerKeys(true);
    }
    const std::vector<std::uint8_t>& frames = player.replay.frameKeys;
    // Past the last frame this pass runs on the player's own keys.
    if (player.next >= frames.size()) {
        player.playing = false;
        steerKeys(false);
        return true;
    }
    if (localKeyDown(replayFastKey)) {
        lockScreen();
        // The loop stops one frame short, so the last frame is always steered below and shown. For
        // example, with 3 frames left, F runs 2 extra passes and the third is steered below.
        for (int extra = 1; extra < replayFastPasses && player.next + 1 < frames.size() &&
                            game.state != GameState::Exit;
             ++extra) {
            steerReplayKeys(frames[player.next++]);
            runFramePassUnpaused();
        }
        unlockScreen();
    }
    steerReplayKeys(frames[player.next++]);
    return true;
}

bool replayPlaying() {
    return player.playing && player.next < player.replay.frameKeys.size();
}

bool replaySteering() {
    return player.playing;
}

const BattleReplay& playedReplay() {
    return player.replay;
}
