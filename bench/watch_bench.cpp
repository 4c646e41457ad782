// A spectator's catch-up: a ten-minute game (60,000 frames) taken from its
// watch records and run without drawing, as a spectator arriving near the end
// does; beside it the same frames drawn, for the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/graphics.h"
#include "game/main_loop.h"
#include "online/online_message.h"
#include "online/online_replay.h"
#include "online/online_watch_code.h"
#include "online/online_watch_feed.h"
#include "online/online_watch_record.h"
#include "session/game_session.h"

namespace {

// Ten minutes at 100 frames a second, one key byte per frame.
constexpr std::uint32_t tenMinutes = 60000;

// Scrambles a value with alternating xor-shifts and multiplications; with input 0 every step keeps
// it 0, so the first hold is always left and up.
std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

// Players who start battles, aim and fire, each hold lasting a while.
std::vector<std::uint8_t> playedKeys() {
    constexpr std::uint8_t holds[] = {keybit::left | keybit::up,
                                      keybit::right | keybit::down,
                                      keybit::up,
                                      keybit::enter,
                                      keybit::space,
                                      0};
    std::vector<std::uint8_t> keys;
    for (std::uint32_t frame = 0; frame < tenMinutes; ++frame) {
        // Frames 0 to 23 share frame / 24 == 0 and so the same hold; the next 24 frames get mix(1)
        // % 6, one of the six holds, the last of which is no key at all.
        keys.push_back(holds[mix(frame / 24) % std::size(holds)]);
    }
    return keys;
}

std::vector<std::vector<std::uint8_t>> recordsOf(const std::vector<std::uint8_t>& keys,
                                                 const WatchCode& code) {
    WatchFeed feed;
    startWatchFeed(feed, code, 12345);
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint8_t frame : keys) {
        // A record is taken, when due, before the frame is added, and the call after the loop,
        // passed true, takes the frames added since the last due record.
        if (watchRecordDue(feed)) {
            records.push_back(nextWatchRecord(feed, false));
        }
        addWatchFrame(feed, frame);
    }
    records.push_back(nextWatchRecord(feed, true));
    return records;
}

void catchUp(benchmark::State& state, bool drawn) {
    const WatchCode code = watchCodeOf("K7QM", SessionKeys{});
    const Bytes32 key = watchSealKey(code);
    // Built once, outside the timed loop, so only decoding the records and playing their frames
    // are timed.
    const std::vector<std::vector<std::uint8_t>> records = recordsOf(playedKeys(), code);
    std::uint32_t battles = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> frames;
        for (const std::vector<std::uint8_t>& bytes : records) {
            WatchRecord record;
            decodeWatchRecord(bytes, key, record);
            frames.insert(frames.end(), record.keys.begin(), record.keys.end());
        }
        // The same 12345 that startWatchFeed was given when the records were made.
        startReplay(12345);
        lockScreen();
        // The only difference between the two benchmarks; it is set back to false after the loop
        // so that later drawing is not skipped.
        setScreenCopiesSkipped(!drawn);
        GameState before = game.state;
        for (std::uint8_t keys : frames) {
            steerFrameKeys(keys);
            runFramePassUnpaused();
            // Counts each change into a battle from any other state, starting from the state
            // startReplay left.
            battles += static_cast<std::uint32_t>(before != GameState::Battle &&
                                                  game.state == GameState::Battle);
            before = game.state;
        }
        setScreenCopiesSkipped(false);
        unlockScreen();
    }
    // Divided by the iteration count, fixed at three below, so it reads as battles per ten minutes
    // of play.
    state.counters["battles"] = benchmark::Counter(battles, benchmark::Counter::kAvgIterations);
}

void BM_WatchCatchUpTenMinutes(benchmark::State& state) {
    catchUp(state, false);
}
BENCHMARK(BM_WatchCatchUpTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WatchTenMinutesDrawn(benchmark::State& state) {
    catchUp(state, true);
}
BENCHMARK(BM_WatchTenMinutesDrawn)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
