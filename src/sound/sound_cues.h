// Sound cues: what a player hears is found in the record between two passes
// of the frame loop (a shot begins, a shot ends in the ground or a fortress,
// a fortress loses health, the turn passes, a battle is won), so the rules
// never know that anything listens.
#pragma once

#include <cstdint>

#include "session/game_session.h"
#include "sound/sound_samples.h"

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

// Where the cues found after each pass go: `play` must not wait (it runs on
// the game's thread). nullptr: nowhere.
void listenForSoundCues(void (*play)(SoundCue cue));

// After each pass: finds the cues since the pass before and hands each one
// to the listener.
void soundCuesAfterPass();
