// The spectator. Records arrive in the order the host published them; the
// keys of every frame they carry wait in one list. Each pass shows the next
// frame while the list holds it; a list that has grown far ahead (a
// spectator arriving late, or one that was held up) is run through at once
// with the screen's copies skipped, inside one screen lock, so that a long
// game costs a fraction of a second; a list run dry waits until a little is
// in hand again, so that the frames shown flow evenly.
#include "online/online_watch.h"

#include <cstdio>
#include <vector>

#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "core/system.h"
#include "game/main_loop.h"
#include "net/jetstream.h"
#include "net/nats_client.h"
#include "net/server_address.h"
#include "online/online_connection.h"
#include "online/online_play.h"
#include "online/online_replay.h"
#include "online/online_screen.h"
#include "online/online_texts.h"
#include "online/online_watch_code.h"
#include "online/online_watch_record.h"
#include "session/game_session.h"

namespace {

constexpr std::uint64_t quietMs = 1000;  // then the waiting line
// A list run dry waits for a little in hand only while records keep coming:
// the frames known are shown once none has come for this long.
constexpr std::uint64_t streamStillMs = 300;
constexpr int waitForBytesMs = 1;
constexpr int failureStatus = 1;
// About eleven hours of frames: the most a spectator keeps.
constexpr std::size_t largestWatchedFrames = std::size_t{1} << 22;
// Records the server sends beyond the last one acknowledged: 256 of a
// tenth of a second's frames take some 40 KiB, within the server's 64 KiB
// for a connection.
constexpr std::uint32_t watchAckWindow = 256;
// While catching up, a pass may read the server this many times.
constexpr int pollsWhileBehind = 64;

struct Watch {
    bool started = false;
    WatchSetup setup;
    WatchCode code;
    Bytes32 key{};
    NatsClient nats;
    ServerLink link;
    JetStreamReader reader;
    std::string inbox;
    WatchPhase phase = WatchPhase::Connecting;
    std::uint32_t nextIndex = 0;  // the record expected next
    bool seeded = false;
    bool haveSeed = false;
    std::uint32_t seed = 0;
    bool endKnown = false;  // the last record is in
    std::vector<std::uint8_t> frames;
    bool frameRunning = false;
    bool refilling = true;  // ran dry: waits for watchLiveLagFrames
    bool caughtUp = false;
    std::uint64_t phaseSinceMs = 0;
    std::uint64_t firstRecordMs = 0;
    std::uint64_t lastRecordMs = 0;
    std::uint64_t lastFrameMs = 0;
    OnlineLines lines;
    int exitStatus = -1;
    WatchReport report;
};

Watch watch;

std::uint64_t now() {
    return onlinePlatform().nowMs();
}

const char* text(OnlineText which) {
    return onlineText(which, game.language);
}

void enterPhase(WatchPhase phase) {
    watch.phase = phase;
    watch.report.phase = phase;
    watch.phaseSinceMs = now();
    watch.lines.drawn.clear();
}

std::string failureLine(WatchPhase phase) {
    const std::string& server = watch.setup.server;
    const std::string reason = watch.nats.reason.empty() ? "" : ": " + watch.nats.reason;
    switch (phase) {
        case WatchPhase::CannotReachServer:
            return "cannot reach the server " + server + reason;
        case WatchPhase::ServerRefused:
            return "the server " + server + " refused the connection" + reason;
        case WatchPhase::ServerWentAway:
            return "the server " + server + " has gone away" + reason;
        case WatchPhase::NoGame:
            return "there is no game to watch with the code " + shownWatchCode(watch.code) +
                   " on " + server +
                   (watch.reader.reason.empty() ? "" : ": " + watch.reader.reason);
        default:
            return "";
    }
}

void endWith(WatchPhase phase) {
    if (watch.phase >= WatchPhase::Ended) {
        return;
    }
    watch.report.failure = failureLine(phase);
    enterPhase(phase);
}

// One record from the server: taken only in the host's order, and only
// frames that join those already known.
void takeRecord(std::span<const std::uint8_t> bytes) {
    WatchRecord record;
    DecodeResult result = decodeWatchRecord(bytes, watch.key, record);
    if (result == DecodeResult::Accepted) {
        if (record.index < watch.nextIndex) {
            result = DecodeResult::Replayed;
        } else if (record.index > watch.nextIndex || watch.endKnown ||
                   record.firstFrame != watch.frames.size() ||
                   watch.frames.size() + record.keys.size() > largestWatchedFrames) {
            result = DecodeResult::OutOfReach;
        }
    }
    ++watch.report.received[static_cast<std::size_t>(result)];
    if (result != DecodeResult::Accepted) {
        return;
    }
    if (record.hasSeed) {
        watch.haveSeed = true;
        watch.seed = record.seed;
        watch.firstRecordMs = now();
    }
    ++watch.nextIndex;
    ++watch.report.recordsTaken;
    watch.lastRecordMs = now();
    watch.endKnown = record.ended;
    watch.frames.insert(watch.frames.end(), record.keys.begin(), record.keys.end());
    watch.report.framesKnown = static_cast<std::uint32_t>(watch.frames.size());
}

// The stream's messages read since the last pass, in the stream's order.
void takeArrived() {
    pollJetStreamReader(watch.reader, watch.nats, now());
    std::vector<JetStreamMessage> arrived;
    arrived.swap(watch.reader.messages);
    for (const JetStreamMessage& message : arrived) {
        takeRecord(message.payload);
    }
    if (watch.reader.state == JetStreamState::Failed) {
        endWith(WatchPhase::NoGame);
    }
}

void connect() {
    watch.nats.trustFile = watch.setup.trustFile;
    startNats(watch.nats, onlinePlatform().stream, watch.setup.server, "", now());
}

// First contact failing is an end at once; a connection lost later is tried
// again for a while, and the reader goes on from the first record not read.
void serviceConnection() {
    pollNats(watch.nats, now());
    if (watch.nats.state == NatsState::Failed && !watch.nats.everReady) {
        const bool refused = watch.nats.failure == NatsFailure::Refused ||
                             watch.nats.failure == NatsFailure::NeedsTls;
        endWith(refused ? WatchPhase::ServerRefused : WatchPhase::CannotReachServer);
        return;
    }
    const LinkChange change = watchServerLink(watch.link, watch.nats, now());
    if (change == LinkChange::Gone && !watch.endKnown) {
        endWith(WatchPhase::ServerWentAway);
        return;
    }
    if (change == LinkChange::Retry) {
        connect();
    }
    if (watch.nats.state == NatsState::Ready && watch.phase == WatchPhase::Connecting) {
        enterPhase(WatchPhase::Waiting);
    }
    takeArrived();
}

// Far behind: reads what the server holds for a while, then runs all but
// the last few known frames without drawing them.
void catchUp() {
    for (int i = 0; i < pollsWhileBehind && watch.nats.state == NatsState::Ready; ++i) {
        pollNats(watch.nats, now());
        const bool more = !watch.nats.deliveries.empty();
        takeArrived();
        if (!more) {
            break;
        }
    }
    const std::size_t known = watch.frames.size();
    const std::size_t target = watch.endKnown ? known : known - watchLiveLagFrames;
    lockScreen();
    setScreenCopiesSkipped(true);
    while (watch.report.framesRun < target && game.state != GameState::Exit) {
        steerFrameKeys(watch.frames[watch.report.framesRun]);
        runFramePassUnpaused();
        ++watch.report.framesCaughtUp;
        if (watch.setup.frameRan != nullptr) {
            watch.setup.frameRan(watch.report.framesRun);
        }
        ++watch.report.framesRun;
    }
    setScreenCopiesSkipped(false);
    unlockScreen();
}

void showPanel(std::initializer_list<std::string_view> lines) {
    showOnlinePanel(watch.lines, watch.report.shown, now(), lines);
}

void showBanner(const std::string& line) {
    showOnlineBanner(watch.lines, watch.report.shown, now(), line);
}

void waitForBytes() {
    onlinePlatform().stream.waitForBytes(onlinePlatform().stream.context, waitForBytesMs);
}

void leave(int status) {
    closeNats(watch.nats);
    steerKeys(false);
    watch.exitStatus = status;
    enterPhase(WatchPhase::Finished);
    game.state = GameState::Exit;
}

bool atEnd() {
    if (localKeyDown(key::escape) || localKeyDown(key::q)) {
        if (!watch.report.failure.empty()) {
            static_cast<void>(std::fprintf(stderr, "Zendorak: %s\n", watch.report.failure.c_str()));
        }
        leave(watch.phase == WatchPhase::Ended ? 0 : failureStatus);
        return true;
    }
    if (watch.phase == WatchPhase::Ended) {
        showBanner(std::string(text(OnlineText::WatchedGameEnded)) + " " +
                   text(OnlineText::LeaveWithEsc));
    } else if (watch.seeded) {
        showBanner(onlineSentence(watch.phase == WatchPhase::NoGame ? OnlineText::NoGameToWatch
                                                                    : OnlineText::ServerWentAway,
                                  game.language, watch.setup.server) +
                   " " + text(OnlineText::GoOnWithEscOrQ));
    } else {
        const OnlineText sentence = [] {
            switch (watch.phase) {
                case WatchPhase::CannotReachServer:
                    return OnlineText::CannotReachServer;
                case WatchPhase::ServerRefused:
                    return OnlineText::ServerRefused;
                case WatchPhase::ServerWentAway:
                    return OnlineText::ServerWentAway;
                default:
                    return OnlineText::NoGameToWatch;
            }
        }();
        showPanel({onlineSentence(sentence, game.language, watch.setup.server),
                   watch.phase == WatchPhase::ServerRefused ? watch.nats.reason : std::string(),
                   text(OnlineText::GoOnWithEscOrQ)});
    }
    waitForBytes();
    return false;
}

bool beforeRecords() {
    if (localKeyDown(key::escape)) {
        leave(0);
        return true;
    }
    if (watch.phase == WatchPhase::Waiting && now() - watch.phaseSinceMs > watch.setup.noGameMs) {
        endWith(WatchPhase::NoGame);
        return false;
    }
    showPanel({text(watch.phase == WatchPhase::Connecting ? OnlineText::Connecting
                                                          : OnlineText::WatchConnecting),
               text(OnlineText::LeaveWithEsc)});
    waitForBytes();
    return false;
}

bool watching() {
    if (localKeyDown(key::escape)) {
        leave(0);
        return true;
    }
    if (!watch.seeded) {
        // The game as the players' began: a fresh start, the agreed seed.
        watch.seeded = true;
        seedRandomWith(watch.seed);
        steerKeys(true);
    }
    const std::uint32_t behind =
        static_cast<std::uint32_t>(watch.frames.size()) - watch.report.framesRun;
    if (behind > watchCatchUpAboveFrames || (watch.endKnown && !watch.caughtUp)) {
        catchUp();
    }
    const std::size_t next = watch.report.framesRun;
    if (next >= watch.frames.size() && watch.endKnown) {
        enterPhase(WatchPhase::Ended);
        return false;
    }
    const bool streamStill = now() - watch.lastRecordMs > streamStillMs;
    if (next >= watch.frames.size() ||
        (watch.refilling && !watch.endKnown && !streamStill && behind < watchLiveLagFrames)) {
        watch.refilling = true;
        if (now() - watch.lastFrameMs > quietMs && watch.caughtUp) {
            showBanner(text(OnlineText::WatchWaiting));
        }
        waitForBytes();
        return false;
    }
    if (!watch.caughtUp) {
        watch.caughtUp = true;
        watch.report.catchUpMs = now() - watch.firstRecordMs;
    }
    watch.refilling = false;
    watch.report.shown.clear();
    steerFrameKeys(watch.frames[next]);
    watch.frameRunning = true;
    watch.lastFrameMs = now();
    return true;
}

}  // namespace

bool startWatching(const WatchSetup& setup, std::string& error) {
    if (!onlinePlatformProvided()) {
        error = "watching online games is not available in this build";
        return false;
    }
    ServerAddress address;
    if (!parseServerAddress(setup.server, address)) {
        error = "bad server address '" + setup.server + "' (nats://HOST:PORT or tls://HOST:PORT)";
        return false;
    }
    WatchCode code;
    if (!readWatchCode(setup.code, code)) {
        error = "'" + setup.code + "' is not a watch code (such as K7QM-" +
                std::string(27, 'X').insert(18, "-").insert(9, "-") + ")";
        return false;
    }
    watch = Watch{};
    watch.started = true;
    watch.setup = setup;
    watch.code = code;
    watch.key = watchSealKey(code);
    // An inbox no one else can guess, so that no one else's consumer or
    // answer is pointed at it by chance.
    std::array<std::uint8_t, 16> random{};
    onlinePlatform().fillRandom(random);
    watch.inbox = "_INBOX.";
    for (std::uint8_t byte : random) {
        watch.inbox += "0123456789ABCDEFGHJKMNPQRSTVWXYZ"[byte & 31U];
        watch.inbox += "0123456789ABCDEFGHJKMNPQRSTVWXYZ"[byte >> 5U];
    }
    enterPhase(WatchPhase::Connecting);
    connect();
    startJetStreamReader(watch.reader, watch.nats, watchStream(), watch.inbox,
                         watchSubject(watch.code));
    // A late spectator's backlog comes a window at a time: all of it at once
    // would outgrow what the server holds for one connection.
    watch.reader.maxAckPending = watchAckWindow;
    return true;
}

bool watchBeforePass() {
    if (watch.phase == WatchPhase::Finished) {
        return true;
    }
    serviceConnection();
    if (watch.phase >= WatchPhase::Ended) {
        return atEnd();
    }
    if (!watch.haveSeed) {
        return beforeRecords();
    }
    if (watch.phase != WatchPhase::Watching) {
        enterPhase(WatchPhase::Watching);
    }
    return watching();
}

void watchAfterPass() {
    if (watch.frameRunning) {
        watch.frameRunning = false;
        if (watch.setup.frameRan != nullptr) {
            watch.setup.frameRan(watch.report.framesRun);
        }
        ++watch.report.framesRun;
    }
    if (watch.exitStatus >= 0) {
        endProgram(watch.exitStatus);
    }
}

const WatchReport& watchReport() {
    return watch.report;
}
