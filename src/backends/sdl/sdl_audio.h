// The game's sound on the desktop, through SDL2's own audio: the effects are
// mixed in SDL's audio callback. The device opens on the main thread, as
// SDL's start-up bookkeeping is not safe beside its event handling, and once
// the first frame shows, so a slow device never holds the window's start
// back; without one the game plays silently and says nothing.
#pragma once

#include <cstdint>

#include "sound/sound_samples.h"

// Plays a cue from the next buffer on; what the cue listener calls on the
// game's thread. Never waits; does nothing while no device is open.
void playSoundCue(SoundCue cue);

// Opens the device, the first time only. Main thread.
void startSound();

// M: silences everything now playing and what comes, or lifts that. Main
// thread.
void toggleSoundMuted();

// Whether M has muted the sound; for the sound tests, which wait for the
// main thread to take their M.
bool soundMuted();

// Closes the device; before SDL_Quit. Main thread.
void stopSound();

// Sample frames the callback has handed to the device so far: where the
// next buffer starts in the device's stream. For the sound tests.
std::uint64_t soundFramesMixed();

// The rate, the buffer size and the device's format, for the sound tests.
constexpr int soundBufferFrames = 256;  // 11.6 ms at 22050 Hz
