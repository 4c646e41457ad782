// The game's sound effects, made in code when first asked for: no sound file
// ships with the game, and every build plays the very same samples.
#pragma once

#include <cstdint>
#include <span>

enum class SoundCue : std::uint8_t { ShotFired, Crater, FortressHit, TurnPassed, Victory };

constexpr int soundCueCount = 5;

// Mono samples from -1 to 1, at this rate.
constexpr int soundSampleRate = 22050;

// The samples of one effect; made once, for every cue, on the first call.
std::span<const float> soundSample(SoundCue cue);
