// The recorder keeps the random source's seed and draws at the battle's first
// frame, so a battle replays on its own, whatever came before it. While a
// replay is played it stands aside: F's extra passes run without the hooks,
// so it would miss frames; the replay itself is handed over instead, once it
// gives the keys back.
#include "replay/replay_recorder.h"

#include "core/input.h"
#include "core/key_bits.h"
#include "core/random.h"
#include "replay/replay_player.h"
#include "session/game_session.h"

namespace {

struct Recorder {
    bool on = false;
    bool recording = false;
    bool heldKeys = false;  // the recorder steers the keys for this pass
    bool watching = false;  // a replay steers the keys
    Language languageBefore = Language::Hungarian;
    BattleReplay battle;
    void (*battleEnded)(const BattleReplay& replay) = nullptr;
};

Recorder recorder;

}  // namespace

void startRecording(void (*battleEnded)(const BattleReplay& replay)) {
    recorder = Recorder{};
    recorder.on = true;
    recorder.battleEnded = battleEnded;
}

void stopRecording() {
    if (recorder.heldKeys) {
        steerKeys(false);
    }
    recorder.on = false;
    recorder.recording = false;
    recorder.heldKeys = false;
}

bool recorderBeforePass() {
    if (!recorder.on) {
        return true;
    }
    if (replaySteering()) {
        recorder.watching = true;
        return true;
    }
    if (recorder.watching) {
        recorder.watching = false;
        if (recorder.battleEnded != nullptr) {
            recorder.battleEnded(playedReplay());
        }
    }
    const std::uint8_t keys = frameKeysNow();
    recorder.heldKeys = !keysSteered();
    if (recorder.heldKeys) {
        const bool escape = keyDown(key::escape);
        steerKeys(true);
        steerReplayKeys(keys);
        setSteeredKey(key::escape, escape);
    }
    if (!recorder.recording && game.state == GameState::Title && (keys & keybit::space) != 0) {
        recorder.recording = true;
        recorder.battle = BattleReplay{.seed = randomSeedInUse(),
                                       .drawsBefore = randomUnitsDrawn(),
                                       .language = game.language,
                                       .frameKeys = {}};
        recorder.languageBefore = game.language;
    }
    if (recorder.recording) {
        recorder.battle.frameKeys.push_back(keys);
    }
    return true;
}

void recorderAfterPass() {
    if (!recorder.on) {
        return;
    }
    if (recorder.heldKeys) {
        steerKeys(false);
        recorder.heldKeys = false;
    }
    if (!recorder.recording) {
        return;
    }
    std::vector<std::uint8_t>& frames = recorder.battle.frameKeys;
    // L on the first frame switches the language only if the title saw it
    // released before; a replay starts with it released, so an L held from
    // earlier frames, which switched nothing, is left out.
    if (frames.size() == 1 && game.language == recorder.languageBefore) {
        frames.front() &= static_cast<std::uint8_t>(~keybit::l);
    }
    if (game.state != GameState::Battle) {
        recorder.recording = false;
        if (recorder.battleEnded != nullptr) {
            recorder.battleEnded(recorder.battle);
        }
    }
}

const BattleReplay& recordedBattle() {
    return recorder.battle;
}

bool recordingBattle() {
    return recorder.recording;
}
