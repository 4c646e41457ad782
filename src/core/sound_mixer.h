// A few sounds played at once into one mono stream: each voice walks its
// samples from the start and goes quiet at their end. No allocation, no
// lock: the audio callback owns the mixer.
#pragma once

#include <array>
#include <cstddef>
#include <span>

struct SoundVoice {
    std::span<const float> samples;
    std::size_t position = 0;
};

constexpr std::size_t voiceCapacity = 8;

struct SoundMixer {
    std::array<SoundVoice, voiceCapacity> voices{};
};

// Starts a sound at the next sample mixed. With every voice busy, the one
// nearest its end makes way.
void startVoice(SoundMixer& mixer, std::span<const float> samples);

// Fills `out` with the sum of the voices, held within -1 to 1, and moves
// them on; silence where nothing plays.
void mixVoices(SoundMixer& mixer, std::span<float> out);

// Stops every voice at once.
void stopVoices(SoundMixer& mixer);
