// What the sound costs on the desktop, as a share of one core: one second
// of game (100 passes, each followed by the cue listener) and one second of
// mixing (86 callbacks of 256 frames at 22050 Hz) with every effect playing
// at once, far more than a battle ever asks for. The goal is 1 %: the
// counter `core_share_percent` is the processor time per second of play, in
// percent of one core (shown with SI prefixes: 7.8m is 0.0078 %).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/sound_mixer.h"
#include "session/game_session.h"
#include "sound/sound_cues.h"

namespace {

constexpr int passesPerSecond = 100;
constexpr int bufferFrames = 256;
constexpr int buffersPerSecond = (soundSampleRate + bufferFrames - 1) / bufferFrames;

void BM_SoundForOneSecondOfPlay(benchmark::State& state) {
    game = GameSession{};
    game.state = GameState::Battle;
    game.currentPlayer = 1;
    game.shot.inFlight = 1;
    SoundMixer mixer;
    std::vector<float> buffer(bufferFrames);
    for (auto _ : state) {
        for (int pass = 0; pass < passesPerSecond; ++pass) {
            const CueSnapshot before = snapshotOfGame();
            game.shot.time += 0.05f;
            benchmark::DoNotOptimize(cuesBetween(before, snapshotOfGame()));
        }
        for (int b = 0; b < buffersPerSecond; ++b) {
            if (b % 20 == 0) {
                for (int cue = 0; cue < soundCueCount; ++cue) {
                    startVoice(mixer, soundSample(static_cast<SoundCue>(cue)));
                }
            }
            mixVoices(mixer, buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    // Seconds of work per second of play, as a percentage of one core.
    state.counters["core_share_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoundForOneSecondOfPlay)->Unit(benchmark::kMicrosecond);

}  // namespace
