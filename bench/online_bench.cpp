// What online play adds to a frame, against the frame itself: sampling this
// machine's keys and, when due, sending them (a sealed message in a NATS
// PUB), polling the connection and reading the other's (parsing the MSG,
// opening it), merging and steering, keeping the frame's keys for the replay
// and (the host) the watch records, folding a slice of the world picture
// and every 100th frame hashing the record. make bench-online compares the
// medians; the goal is under 2 % of a frame. (Both sides' work runs in one
// loop; one machine's is half of it. The socket's own calls, a read that
// finds nothing each pass and a write for each message, are the platform's
// and not counted.) Also the pairing's key exchange, sealing and opening one
// frame's message, and the slice of a frame after a landing changed its rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "net/nats_client.h"
#include "online/online_lockstep.h"
#include "online/online_pairing.h"
#include "online/online_replay.h"
#include "online/online_state_hash.h"
#include "online/online_watch_feed.h"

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

// Both sides of a pairing's key exchange, start to keys: the arithmetic of
// pairing (its round trips through the server come on top).
void BM_OnlineKeyExchangeBothSides(benchmark::State& state) {
    const SessionCode code{"7K3Q", "MX9P"};
    std::array<std::uint8_t, 64> random{};
    std::uint8_t round = 0;
    for (auto _ : state) {
        random.fill(++round);
        PakeSide host;
        PakeSide joiner;
        SessionKeys hostKeys;
        SessionKeys joinerKeys;
        startPake(host, code, random);
        random[0] ^= 0x55;
        startPake(joiner, code, random);
        finishPake(host, joiner.element, joiner.element, host.element, code, hostKeys);
        finishPake(joiner, host.element, joiner.element, host.element, code, joinerKeys);
        if (!confirmationMatches(hostKeys.joinerConfirms, joinerKeys.joinerConfirms)) {
            state.SkipWithError("the two sides must agree");
        }
    }
}
BENCHMARK(BM_OnlineKeyExchangeBothSides)->Unit(benchmark::kMicrosecond);

OnlineMessage typicalKeys() {
    OnlineMessage message{.kind = MessageKind::Keys, .sender = 1, .sequence = 1};
    message.framesHeld = 1000;
    message.firstFrame = 998;
    message.keyFrames = 3;
    message.hashFrame = 900;
    message.stateHash = 0x0123456789ABCDEFULL;
    return message;
}

// One frame's message, sealed and then opened: the encryption's cost per
// frame on each side.
void BM_OnlineSealKeysMessage(benchmark::State& state) {
    const Bytes32 key = labelledHash("bench key", {});
    OnlineMessage message = typicalKeys();
    for (auto _ : state) {
        ++message.sequence;
        benchmark::DoNotOptimize(encodeMessage(message, key));
    }
}
BENCHMARK(BM_OnlineSealKeysMessage);

void BM_OnlineOpenKeysMessage(benchmark::State& state) {
    const Bytes32 key = labelledHash("bench key", {});
    const std::vector<std::uint8_t> bytes = encodeMessage(typicalKeys(), key);
    OnlineMessage taken;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeMessage(bytes, key, taken));
    }
}
BENCHMARK(BM_OnlineOpenKeysMessage);

// What both sides share once paired.
struct Link {
    Bytes32 key{};
    std::string subject = subjectRoot("7K3Q") + ".h";
};

// The server's side of one connection: what it delivers waits here until
// the client reads it, and what the client publishes goes nowhere.
ByteStream deliveringStream(std::string& arriving) {
    ByteStream stream;
    stream.context = &arriving;
    stream.open = [](void*, std::string_view) { return true; };
    stream.status = [](void*) { return StreamStatus::Open; };
    stream.write = [](void*, std::span<const std::uint8_t>) { return true; };
    stream.read = [](void* context, std::span<std::uint8_t> buffer) {
        std::string& waiting = *static_cast<std::string*>(context);
        const std::size_t count = std::min(buffer.size(), waiting.size());
        std::copy_n(waiting.begin(), count, buffer.begin());
        waiting.erase(0, count);
        return count;
    };
    stream.close = [](void*) {};
    stream.waitForBytes = [](void*, int) {};
    return stream;
}

// One machine's side of the link, with everything it does per frame.
struct Side {
    std::string arriving;
    NatsClient client;
    Lockstep lockstep;
    MessageFilter filter;
    SpreadStateHash stateHash;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> frameKeys;  // the replay's, every frame run
    WatchFeed watch;                      // the host's records for spectators
};

// Samples this frame's keys and sends them when due, as the game does; the
// server delivers them to the other side, for its next poll.
void sendKeys(Side& side, Side& other, const Link& link, std::uint8_t keys) {
    addLocalKeys(side.lockstep, keys);
    if (!keysDue(side.lockstep)) {
        return;
    }
    OnlineMessage message = keysMessage(side.lockstep);
    keysSent(side.lockstep, message);
    message.sequence = ++side.sequence;
    const std::vector<std::uint8_t> bytes = encodeMessage(message, link.key);
    publishNats(side.client, link.subject, bytes);
    other.arriving += "MSG " + link.subject + " 1 " + std::to_string(bytes.size()) + "\r\n";
    other.arriving.append(bytes.begin(), bytes.end());
    other.arriving += "\r\n";
}

// Polls the server and takes the other's keys, merges and steers, runs the
// frame's check; the host also publishes its watch records.
void takeKeys(Side& side, const Link& link) {
    pollNats(side.client, 0);
    std::vector<std::vector<std::uint8_t>> arrived;
    arrived.swap(side.client.inbox);
    for (const std::vector<std::uint8_t>& bytes : arrived) {
        OnlineMessage taken;
        const DecodeResult decoded = decodeMessage(bytes, link.key, taken);
        if (filterMessage(side.filter, decoded, taken) == DecodeResult::Accepted) {
            takePeerKeys(side.lockstep, taken);
        }
    }
    const std::uint8_t merged = nextFrameKeys(side.lockstep, 1);
    steerFrameKeys(merged);
    side.frameKeys.push_back(merged);
    addWatchFrame(side.watch, merged);
    while (watchRecordDue(side.watch)) {
        publishNats(side.client, side.watch.subject, nextWatchRecord(side.watch, false));
    }
    foldWorldSlice(side.stateHash, side.lockstep.nextFrame, checkEveryFrames);
    if (finishFrame(side.lockstep)) {
        addCheckpoint(side.lockstep, finishStateCheck(side.stateHash));
    }
}

// Both machines' online work for one frame, so one machine's is half the
// time: no timer is paused, whose own cost would swamp what is measured.
// The world picture stays as it is, as it does in most frames: only a
// shot's landing changes it.
void BM_OnlineWorkPerFrameBothSides(benchmark::State& state) {
    startSeededBattle(21);
    Link link;
    link.key = labelledHash("bench key", {});
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        sides[i].client.stream = deliveringStream(sides[i].arriving);
        sides[i].client.state = NatsState::Ready;
        sides[i].client.subscription = link.subject;
        startLockstep(sides[i].lockstep, static_cast<std::uint8_t>(i + 1), defaultInputDelay);
        sides[i].filter.expectedSender = static_cast<std::uint8_t>(2 - i);
    }
    startWatchFeed(sides[0].watch, watchCodeOf("7K3Q", SessionKeys{}), 21);
    steerKeys(true);
    for (auto _ : state) {
        // Keys that change now and then, as a player's do, so that batches
        // are those of a game in play rather than of idle hands.
        const bool tap = sides[0].lockstep.localSampled % 8 == 0;
        sendKeys(sides[0], sides[1], link, tap ? keybit::up : keybit::left);
        sendKeys(sides[1], sides[0], link, tap ? keybit::down : keybit::right);
        takeKeys(sides[0], link);
        takeKeys(sides[1], link);
    }
    steerKeys(false);
    if (sides[0].lockstep.outOfStep || sides[0].lockstep.nextFrame == 0 ||
        sides[0].watch.nextIndex == 0) {
        state.SkipWithError("the two sides must keep in step");
    }
}
BENCHMARK(BM_OnlineWorkPerFrameBothSides);

// A frame's slice of the world picture after a landing changed its rows,
// which have to be read again; most frames find theirs unchanged.
void BM_OnlineChangedWorldSlice(benchmark::State& state) {
    startSeededBattle(21);
    SpreadStateHash spread;
    const int rowsPerSlice = imageHeight(game.worldImage) / static_cast<int>(checkEveryFrames);
    std::uint32_t frame = 0;
    for (auto _ : state) {
        const int row = static_cast<int>(frame % checkEveryFrames) * rowsPerSlice;
        plot(game.worldImage, 0, static_cast<float>(row));
        foldWorldSlice(spread, frame++, checkEveryFrames);
    }
    benchmark::DoNotOptimize(spread.world);
}
BENCHMARK(BM_OnlineChangedWorldSlice);

// The whole state hash at once, for scale: spread over 100 frames above.
void BM_OnlineWholeStateHash(benchmark::State& state) {
    startSeededBattle(21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(onlineStateHash());
    }
}
BENCHMARK(BM_OnlineWholeStateHash)->Unit(benchmark::kMicrosecond);

}  // namespace
