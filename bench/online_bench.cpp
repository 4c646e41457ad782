// What online play adds to a frame, against the frame itself: sampling and
// sending this machine's keys (a tagged message in a NATS PUB), reading the
// other's (parsing the MSG, checking its tag), merging and steering, and
// every 100th frame hashing the record and the world picture. make
// bench-online compares the medians; the goal is under 2 % of a frame.
// (Both sides' work runs in one loop; one machine's is half of it.)
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "net/nats_client.h"
#include "online/online_lockstep.h"
#include "online/online_replay.h"
#include "online/online_session_code.h"
#include "online/online_state_hash.h"

namespace {

// A typical battle frame: the active player turning the barrel.
void BM_OnlineReferenceBattleFrame(benchmark::State& state) {
    startSeededBattle(21);
    bool left = false;
    for (auto _ : state) {
        left = !left;
        setKeyHeld(key::left, left);
        setKeyHeld(key::right, !left);
        runFramePass();
        benchmark::ClobberMemory();
    }
    releaseAllKeys();
}
BENCHMARK(BM_OnlineReferenceBattleFrame);

ByteStream quietStream() {
    ByteStream stream;
    stream.open = [](void*, std::string_view) { return true; };
    stream.status = [](void*) { return StreamStatus::Open; };
    stream.write = [](void*, std::span<const std::uint8_t>) { return true; };
    stream.read = [](void*, std::span<std::uint8_t>) { return std::size_t{0}; };
    stream.close = [](void*) {};
    stream.waitForBytes = [](void*, int) {};
    return stream;
}

// One machine's side of the link, with everything it does per frame.
struct Side {
    NatsClient client;
    Lockstep lockstep;
    MessageFilter filter;
    SpreadStateHash stateHash;
    std::uint32_t sequence = 0;
    std::vector<NatsEvent> events;
};

// Samples and sends this frame's keys; answers the bytes as the server
// delivers them to the other side.
std::string sendKeys(Side& side, const SessionSecrets& secrets, std::uint8_t keys) {
    addLocalKeys(side.lockstep, keys);
    OnlineMessage message = keysMessage(side.lockstep);
    message.sequence = ++side.sequence;
    const std::vector<std::uint8_t> bytes = encodeMessage(message, secrets.key);
    publishNats(side.client, secrets.subjectRoot + ".h", bytes);
    std::string delivered =
        "MSG " + secrets.subjectRoot + ".h 1 " + std::to_string(bytes.size()) + "\r\n";
    delivered.append(bytes.begin(), bytes.end());
    delivered += "\r\n";
    return delivered;
}

// Takes the other's keys, merges and steers, runs the frame's check.
void takeKeys(Side& side, const SessionSecrets& secrets, const std::string& delivered) {
    side.events.clear();
    feedNatsParser(side.client.parser, textBytes(delivered), side.events);
    OnlineMessage taken;
    const DecodeResult decoded = decodeMessage(side.events.front().payload, secrets.key, taken);
    if (filterMessage(side.filter, decoded, taken) == DecodeResult::Accepted) {
        takePeerKeys(side.lockstep, taken);
    }
    steerFrameKeys(nextFrameKeys(side.lockstep, 1));
    foldWorldSlice(side.stateHash, side.lockstep.nextFrame, checkEveryFrames);
    if (finishFrame(side.lockstep)) {
        addCheckpoint(side.lockstep, finishStateCheck(side.stateHash));
    }
}

// Both machines' online work for one frame, so one machine's is half the
// time: no timer is paused, whose own cost would swamp what is measured.
void BM_OnlineWorkPerFrameBothSides(benchmark::State& state) {
    startSeededBattle(21);
    const SessionSecrets secrets = sessionSecrets("ABCD-EFG");
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        sides[i].client.stream = quietStream();
        sides[i].client.state = NatsState::Ready;
        startLockstep(sides[i].lockstep, static_cast<std::uint8_t>(i + 1), defaultInputDelay);
        sides[i].filter.expectedSender = static_cast<std::uint8_t>(2 - i);
    }
    steerKeys(true);
    for (auto _ : state) {
        const std::string toSecond = sendKeys(sides[0], secrets, keybit::left);
        const std::string toFirst = sendKeys(sides[1], secrets, keybit::right);
        takeKeys(sides[0], secrets, toFirst);
        takeKeys(sides[1], secrets, toSecond);
    }
    steerKeys(false);
    if (sides[0].lockstep.outOfStep || sides[0].lockstep.nextFrame == 0) {
        state.SkipWithError("the two sides must keep in step");
    }
}
BENCHMARK(BM_OnlineWorkPerFrameBothSides);

// The whole state hash at once, for scale: spread over 100 frames above.
void BM_OnlineWholeStateHash(benchmark::State& state) {
    startSeededBattle(21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(onlineStateHash());
    }
}
BENCHMARK(BM_OnlineWholeStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
