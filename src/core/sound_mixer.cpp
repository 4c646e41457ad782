/*
 * Mixes a fixed array of voices with no queue. startVoice overwrites the voice with the fewest
 * samples left, and an idle voice has none. mixVoices adds each voice's next samples into the
 * buffer, advances its position by what it used, then clamps the sum.
 */
#include "core/sound_mixer.h"

#include <algorithm>

namespace {

std::size_t samplesLeft(const SoundVoice& voice) {
    // The min keeps a position past the end from wrapping the unsigned subtraction; it gives 0
    // instead.
    return voice.samples.size() - std::min(voice.position, voice.samples.size());
}

}  // namespace

void startVoice(SoundMixer& mixer, std::span<const float> samples) {
    SoundVoice* chosen = mixer.voices.data();
    for (SoundVoice& voice : mixer.voices) {
        if (samplesLeft(voice) < samplesLeft(*chosen)) {
            chosen = &voice;
        }
    }
    *chosen = SoundVoice{.samples = samples, .position = 0};
}

void mixVoices(SoundMixer& mixer, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (SoundVoice& voice : mixer.voices) {
        const std::size_t count = std::min(samplesLeft(voice), out.size());
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += voice.samples[voice.position + i];
        }
        voice.position += count;
    }
    for (float& sample : out) {
        sample = std::clamp(sample, -1.0f, 1.0f);
    }
}

void stopVoices(SoundMixer& mixer) {
    mixer.voices.fill(SoundVoice{});
}
