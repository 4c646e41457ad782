// Sound cues: what a player hears is found in the record between two passes
// of the frame loop (a shot begins, a shot ends in the ground or a fortress,
// a fortress loses health, the turn passes, a battle is won), so the rules
// never know that anything listens.
#pragma once

#include <cstdint>

#include "modes/sound_samples.h"
#include "session/game_session.h"

// M (set-1 code 50), which the game never reads: each backend takes it from
// this machine's keyboard to mute and unmute, and never passes it on.
constexpr int muteKeyCode = 50;

// What the cues are told apart by, as it stood after one pass.
struct CueSnapshot {
    GameState state;
    std::uint8_t currentPlayer;
    std::uint8_t fortressHealth[3];
    ShotState shot;
};

CueSnapshot snapshotOfGame();

// The cues between two snapshots, one bit per cue (bit n for cue n).
std::uint32_t cuesBetween(const CueSnapshot& before, const CueSnapshot& after);

constexpr bool hasCue(std::uint32_t cues, SoundCue cue) {
    return (cues >> static_cast<unsigned>(cue) & 1U) != 0;
}

// Adds the pass hooks that find the cues after every pass and hand each one
// to `play`, which must not wait (it runs on the game's thread).
void addSoundCueHooks(void (*play)(SoundCue cue));
