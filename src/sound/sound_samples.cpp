// Each effect is a few lines of synthesis: tones that slide, noise that
// thumps, and an envelope that lets them fade. The noise comes from a fixed
// generator of its own, so the game's random source is never touched.
#include "sound/sound_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

struct Noise {
    std::uint32_t state = 0x2545F491U;
    // xorshift32: white noise from -1 to 1.
    double next() {
        state ^= state << 13U;
        state ^= state >> 17U;
        state ^= state << 5U;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

std::size_t sampleCountFor(double seconds) {
    return static_cast<std::size_t>(seconds * soundSampleRate);
}

// Starts at full strength at once (a burst is heard on the very first
// sample) and dies away exponentially, with a short fade at the very end.
double decay(double t, double length, double halfLife) {
    const double fadeOut = std::min(1.0, (length - t) / 0.01);
    return std::exp2(-t / halfLife) * fadeOut;
}

// The shot: a tone that falls from high to low, over a breath of noise.
std::vector<float> makeShot() {
    constexpr double length = 0.25;
    std::vector<float> samples(sampleCountFor(length));
    Noise noise;
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / soundSampleRate;
        const double frequency = 900.0 - 2400.0 * t;
        phase += twoPi * frequency / soundSampleRate;
        const double tone = std::sin(phase) > 0.0 ? 0.35 : -0.35;  // square: a sharp report
        samples[i] = static_cast<float>((tone + 0.3 * noise.next()) * decay(t, length, 0.06));
    }
    return samples;
}

// A low-passed noise burst over a falling rumble: earth thrown up.
std::vector<float> makeCrater() {
    constexpr double length = 0.6;
    std::vector<float> samples(sampleCountFor(length));
    Noise noise;
    double smoothed = 0.0;
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / soundSampleRate;
        smoothed += 0.25 * (noise.next() - smoothed);
        phase += twoPi * (90.0 - 60.0 * t) / soundSampleRate;
        const double body = 1.6 * smoothed + 0.5 * std::sin(phase);
        samples[i] = static_cast<float>(std::clamp(0.8 * body, -1.0, 1.0) * decay(t, length, 0.12));
    }
    return samples;
}

// Stone and metal struck: two inharmonic tones ringing over a thud.
std::vector<float> makeFortressHit() {
    constexpr double length = 0.5;
    std::vector<float> samples(sampleCountFor(length));
    Noise noise;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / soundSampleRate;
        const double ring = 0.3 * std::sin(twoPi * 220.0 * t) + 0.2 * std::sin(twoPi * 587.0 * t);
        const double thud = 0.4 * noise.next() * std::exp2(-t / 0.02);
        samples[i] = static_cast<float>((ring * decay(t, length, 0.1)) + thud);
    }
    return samples;
}

void addNote(std::vector<float>& samples, double start, double length, double frequency,
             double strength) {
    const std::size_t first = sampleCountFor(start);
    const std::size_t count = sampleCountFor(length);
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / soundSampleRate;
        const double tone =
            std::sin(twoPi * frequency * t) + 0.3 * std::sin(twoPi * 2.0 * frequency * t);
        samples[first + i] += static_cast<float>(strength * tone * decay(t, length, length / 3.0));
    }
}

// The turn passing: two soft rising notes.
std::vector<float> makeTurnPassed() {
    std::vector<float> samples(sampleCountFor(0.22));
    addNote(samples, 0.0, 0.1, 660.0, 0.25);
    addNote(samples, 0.1, 0.12, 880.0, 0.25);
    return samples;
}

// Victory: a rising major arpeggio and a held chord.
std::vector<float> makeVictory() {
    std::vector<float> samples(sampleCountFor(1.3));
    constexpr std::array<double, 3> arpeggio{523.25, 659.25, 783.99};
    for (std::size_t n = 0; n < arpeggio.size(); ++n) {
        addNote(samples, 0.12 * static_cast<double>(n), 0.14, arpeggio[n], 0.3);
    }
    for (const double frequency : {523.25, 659.25, 783.99, 1046.5}) {
        addNote(samples, 0.36, 0.9, frequency, 0.15);
    }
    return samples;
}

const std::array<std::vector<float>, soundCueCount>& allSamples() {
    static const std::array<std::vector<float>, soundCueCount> samples{
        makeShot(), makeCrater(), makeFortressHit(), makeTurnPassed(), makeVictory()};
    return samples;
}

}  // namespace

std::span<const float> soundSample(SoundCue cue) {
    return allSamples()[static_cast<std::size_t>(cue)];
}
