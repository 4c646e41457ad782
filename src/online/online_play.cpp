// Online play as hooks of the play loop. Before each pass: take what the
// server delivered, run the handshake, and when both players' keys for the
// next frame are in, steer the game's keys to their merge; otherwise hold the
// pass back and say why on screen. After each pass: the state check.
#include "online/online_play.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "core/input.h"
#include "core/key_bits.h"
#include "core/random.h"
#include "core/system.h"
#include "game/main_loop.h"
#include "net/nats_client.h"
#include "net/server_address.h"
#include "online/online_connection.h"
#include "online/online_leave.h"
#include "online/online_lockstep.h"
#include "online/online_pairing.h"
#include "online/online_quick_match.h"
#include "online/online_rejoin.h"
#include "online/online_rematch.h"
#include "online/online_replay.h"
#include "online/online_screen.h"
#include "online/online_state_hash.h"
#include "online/online_texts.h"
#include "online/online_watch_feed.h"
#include "session/game_session.h"

namespace {

constexpr std::uint64_t handshakeResendMs = 250;
// A flood of strangers' Hellos gets no flood of refusals.
constexpr std::uint64_t refuseEveryMs = 100;
constexpr std::uint64_t quietPeerMs = 1000;  // then the waiting line
// A Hello unanswered this long, the server reached: no game waits with the
// code. A host answers at once, even from a hidden page, and the Hello goes
// again every handshakeResendMs; the player is told within 3 s.
constexpr std::uint64_t noAnswerMs = 2500;
// The other quiet this long: the server is asked whether anyone still
// listens where it did, and again as often while it stays quiet.
constexpr std::uint64_t probeAfterQuietMs = 400;
constexpr std::uint64_t probeEveryMs = 500;
// A Hello while playing: the other, heard this recently, still plays (the
// code is taken); quiet this long, or gone from the server, the Hello may
// be the other coming back. In between it waits to be asked again.
constexpr std::uint64_t otherActiveMs = 250;
constexpr std::uint64_t rejoinQuietMs = 2000;
constexpr std::uint64_t pausedEveryMs = 1000;  // a hidden game says so again
// A quick pair whose other player says nothing this long was not a pair in
// its eyes (or it has gone): this one queues again.
constexpr std::uint64_t quickUnansweredMs = 5000;
constexpr int waitForBytesMs = 1;
constexpr int failureStatus = 1;

// Grouped by size, largest first, so that the record packs tightly.
struct Online {
    SpreadStateHash stateHash;
    std::uint64_t lastPeerMs = 0;
    std::uint64_t connectedMs = 0;
    std::uint64_t lastSentMs = 0;
    std::uint64_t lastRefusedMs = 0;
    std::uint64_t phaseSinceMs = 0;
    std::uint64_t lastPausedSentMs = 0;
    std::uint64_t lastProbeMs = 0;
    std::uint64_t lastRematchAnswerMs = 0;
    HistoryOut historyOut;  // to the other, back
    std::string inbox;
    std::string publishSubject;
    std::string listenSubject;
    OnlineLines lines;
    HistoryIn historyIn;  // from the other, this side back
    OnlineReplay replay;
    ServerLink link;
    OnlineSetup setup;
    WatchFeed watch;  // the host's records for spectators
    OnlineReport report;
    Pairing pairing;
    Pairing rejoin;  // the other coming back: its exchange
    NatsClient nats;
    Lockstep lockstep;
    QuickMatch quick;
    std::uint32_t sequence = 0;
    int exitStatus = -1;  // set once an end is dismissed
    std::uint32_t noRespondersSeen = 0;
    std::uint32_t watchStreamAsked = 0;  // the connection that last asked for the stream
    MessageFilter filter;
    Rematch rematch;
    bool started = false;
    bool peerHeard = false;
    std::uint8_t player = 1;
    OnlinePhase phase = OnlinePhase::Connecting;
    std::uint8_t merged = 0;
    bool frameRunning = false;
    bool frameWaited = false;
    bool gameStarted = false;
    bool otherPaused = false;  // until the other's next Keys
    bool hidden = false;       // this machine's game cannot be seen, and waits
    bool handingBack = false;  // after the other left: back to a local title
    bool otherGone = false;    // nobody listened where the other did, since heard
    bool rejoinBurnt = false;
    GameState stateBeforeFrame = GameState::Title;
    bool screenHeld = false;  // the result frame waits for its online line
    // The passes that take a rematch from the result screen to its battle,
    // outside the lockstep: Q, then Space on the title.
    std::uint8_t rematchSetupPasses = 0;
    bool setupPassRunning = false;
    std::uint8_t frameKeysOf[3] = {};  // each player's own keys in the frame that runs
};

// Kept in a function so that a backend may provide it while the program's
// statics are still being set up.
OnlinePlatform& platform() {
    static OnlinePlatform provided;
    return provided;
}

Online online;

std::uint64_t now() {
    return platform().nowMs();
}

template <typename Value>
Value randomValue() {
    std::array<std::uint8_t, sizeof(Value)> bytes{};
    platform().fillRandom(bytes);
    return std::accumulate(
        bytes.begin(), bytes.end(), Value{0},
        [](Value value, std::uint8_t byte) { return static_cast<Value>((value << 8) | byte); });
}

const char* text(OnlineText which) {
    return onlineText(which, game.language);
}

void send(OnlineMessage message) {
    message.sender = online.player;
    if (isSealed(message.kind) && !online.pairing.keyed) {
        return;  // nothing to seal with before the key exchange
    }
    if (message.kind == MessageKind::Refuse) {
        if (online.lastRefusedMs != 0 && now() - online.lastRefusedMs < refuseEveryMs) {
            return;
        }
        online.lastRefusedMs = now();
    }
    // Only a sealed message's sequence is authentic, and only it moves the
    // other's window: refusals that strangers provoke must not push it out.
    message.sequence = isSealed(message.kind) ? ++online.sequence : online.sequence;
    const std::vector<std::uint8_t> bytes =
        encodeMessage(message, sendKey(online.pairing), online.setup.protocolVersion);
    publishNats(online.nats, online.publishSubject, bytes);
    online.lastSentMs = now();
    ++online.report.messagesSent;
}

void sendAll(const std::vector<OnlineMessage>& messages) {
    for (const OnlineMessage& message : messages) {
        send(message);
    }
}

void sendKeys() {
    const OnlineMessage message = keysMessage(online.lockstep);
    send(message);
    keysSent(online.lockstep, message);
    online.report.toldHolding = message.framesHeld;
}

void enterPhase(OnlinePhase phase) {
    online.phase = phase;
    online.report.phase = phase;
    online.phaseSinceMs = now();
    online.lines.drawn.clear();
}

// The host asks for the watch stream on every connection the server takes
// (a restarted server has lost it), long before the first record; no answer
// is awaited, as the server takes the request before anything sent after it.
void askForWatchStream() {
    if (online.player != 1 || online.nats.state != NatsState::Ready ||
        online.watchStreamAsked == online.nats.connections) {
        return;
    }
    online.watchStreamAsked = online.nats.connections;
    const JetStreamStream stream = watchStream();
    const std::string request = streamCreateRequest(stream);
    publishNats(online.nats, "$JS.API.STREAM.CREATE." + stream.name,
                {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
}

// Publishes the watch records that are due, or at the game's end all that
// is left; they wait while the connection is down.
void publishWatchRecords(bool ended) {
    askForWatchStream();
    while (
        online.nats.state == NatsState::Ready &&
        (watchRecordDue(online.watch) || (ended && online.watch.started && !online.watch.ended))) {
        const std::vector<std::uint8_t> record = nextWatchRecord(online.watch, ended);
        publishNats(online.nats, online.watch.subject, record);
        ++online.report.watchRecordsSent;
    }
}

// The address that would work, for a plain address to a TLS-only server.
std::string tlsAddress() {
    ServerAddress address;
    return parseServerAddress(online.setup.server, address)
               ? addressWithScheme(address, ServerScheme::Tls)
               : online.setup.server;
}

std::string failureLine(OnlinePhase phase) {
    const std::string reason = online.nats.reason.empty() ? "" : ": " + online.nats.reason;
    if (online.nats.failure == NatsFailure::NeedsTls) {
        return "the server " + online.setup.server + " requires TLS: use " + tlsAddress();
    }
    if (online.nats.failure == NatsFailure::Untrusted) {
        return "the certificate of the server " + online.setup.server + " is not trusted" + reason;
    }
    switch (phase) {
        case OnlinePhase::CannotReachServer:
            return "cannot reach the server " + online.setup.server + reason;
        case OnlinePhase::ServerRefused:
            return "the server " + online.setup.server + " refused the connection" + reason;
        case OnlinePhase::ServerWentAway:
            return "the server " + online.setup.server + " has gone away" +
                   (online.link.lostReason.empty() ? "" : ": " + online.link.lostReason);
        case OnlinePhase::GameTaken:
            return "the game " + online.report.code +
                   " has already started, or there is no such game";
        case OnlinePhase::NoSuchGame:
            return "no game is waiting with the code " + online.report.code +
                   ": it has ended, or never was";
        case OnlinePhase::OtherVersion:
            return "the other player runs another version of the game";
        case OnlinePhase::OtherDelay:
            return "the other player's game uses an input delay of " +
                   std::to_string(online.pairing.otherInputDelay) + " frames, this one " +
                   std::to_string(online.pairing.inputDelay);
        case OnlinePhase::WrongCode:
            return "the code did not match on both sides; it cannot be used again";
        case OnlinePhase::OutOfStep:
            return "the two games went out of step after frame " +
                   std::to_string(online.lockstep.mismatchFrame) +
                   (online.report.replayPath.empty()
                        ? std::string()
                        : "; the replay is in " + online.report.replayPath);
        default:
            return "";
    }
}

// A frame held back from the screen is shown as it stands once the game
// ends or is left, so that the end's own lines can be seen.
void releaseHeldScreen() {
    if (online.screenHeld) {
        online.screenHeld = false;
        unlockScreen();
    }
}

// An end: the sentence stays on screen until Esc or Q.
void endWith(OnlinePhase phase) {
    if (online.phase >= OnlinePhase::OtherLeft) {
        return;
    }
    releaseHeldScreen();
    publishWatchRecords(true);
    online.report.failure = failureLine(phase);
    enterPhase(phase);
}

void writeOutOfStepReplay() {
    online.replay.checkedFrame = online.lockstep.mismatchFrame;
    online.replay.localHash =
        online.lockstep
            .checkpoints[(online.lockstep.mismatchFrame / checkEveryFrames) % checkpointRingSize]
            .hash;
    online.replay.otherHash = online.lockstep.mismatchPeerHash;
    if (platform().replayDirectory.empty()) {
        return;
    }
    // The nameplate only: the password stays out of file names.
    const std::string path = platform().replayDirectory + "/zendorak-out-of-step-" +
                             online.pairing.code.nameplate + "-player" +
                             std::to_string(online.player) + ".replay";
    if (writeReplay(online.replay, path)) {
        online.report.replayPath = path;
    }
}

void startPlaying(std::uint32_t seed) {
    online.replay.seed = seed;
    online.replay.player = online.player;
    online.report.seed = seed;
    seedRandomWith(seed);
    steerKeys(true);
    startLockstep(online.lockstep, online.player, online.setup.inputDelay);
    online.gameStarted = true;
    online.report.pairingMs = now() - online.connectedMs;
    online.lastPeerMs = now();
    enterPhase(OnlinePhase::Playing);
    if (online.player == 1) {
        startWatchFeed(online.watch,
                       watchCodeOf(online.pairing.code.nameplate, online.pairing.keys), seed);
        online.report.watchCode = shownWatchCode(online.watch.code);
        if (platform().announceWatchCode != nullptr) {
            platform().announceWatchCode(online.report.watchCode.c_str());
        }
        publishWatchRecords(false);
    }
}

void takePairingStep(const PairingStep& step) {
    sendAll(step.replies);
    if (step.heard) {
        online.lastPeerMs = now();
        online.peerHeard = true;
    }
    if (step.phase == online.phase) {
        return;
    }
    if (step.phase == OnlinePhase::Playing) {
        online.report.seedHalf = online.pairing.seedHalf;
        startPlaying(step.seed);
    } else if (step.phase >= OnlinePhase::OtherLeft) {
        endWith(step.phase);
    } else {
        enterPhase(step.phase);
    }
}

// The rematch's commitment, and its half once the other's commitment is in.
void sendRematchHalves() {
    OnlineMessage commit{.kind = MessageKind::Commit};
    commit.commitment = online.rematch.commitment;
    send(commit);
    if (online.rematch.haveOtherCommitment) {
        OnlineMessage reveal{.kind = MessageKind::Reveal};
        reveal.seedHalf = online.rematch.seedHalf;
        send(reveal);
    }
    online.lastRematchAnswerMs = now();
}

// Both players asked after the same frame on both machines: the battle's
// lockstep stops there. Its last keys go out first, as the other may still
// need them to reach that frame.
void startRematch() {
    Bytes32 half{};
    platform().fillRandom(half);
    startRematchAgreement(online.rematch, half);
    sendKeys();
    sendRematchHalves();
}

// The new battle starts as a local one would from its seed, through the
// title's Space; the usual first player begins, since online play changes
// no rule. The lockstep starts over at frame 0, while the sequence numbers,
// and with them the other's anti-replay window, run on.
void beginRematchBattle() {
    Rematch& rematch = online.rematch;
    const std::uint32_t seed = rematchSeed(rematch, online.player);
    rematch.agreeing = false;
    ++rematch.battles;
    online.report.rematches = rematch.battles;
    online.report.seed = seed;
    online.report.seedHalf = rematch.seedHalf;
    // The out-of-step replay reaches this battle as a local game would: from
    // the title, in this language, with Space.
    online.replay = OnlineReplay{};
    online.replay.seed = seed;
    online.replay.player = online.player;
    if (game.language == Language::English) {
        online.replay.frameKeys.push_back(keybit::l);
    }
    online.replay.frameKeys.push_back(keybit::space);
    seedRandomWith(seed);
    online.rematchSetupPasses = 2;
    startLockstep(online.lockstep, online.player, online.setup.inputDelay);
    online.stateHash = SpreadStateHash{};
    online.lastPeerMs = now();
    online.lines.drawn.clear();
}

// A repeated commitment is answered at most this often, so that two
// machines answering each other's answers soon fall quiet.
constexpr std::uint64_t rematchAnswerEveryMs = 100;

void takeRematchMessage(const OnlineMessage& message) {
    Rematch& rematch = online.rematch;
    if (!rematch.agreeing) {
        // This machine plays the new battle while the other, none of whose
        // keys for it are in, still waits for what it missed.
        if (message.kind == MessageKind::Commit &&
            online.lockstep.peerHeld == online.lockstep.inputDelay &&
            now() - online.lastRematchAnswerMs >= rematchAnswerEveryMs) {
            sendRematchHalves();
        }
        return;
    }
    if (message.kind == MessageKind::Commit) {
        if (takeRematchCommitment(rematch, message.commitment) ||
            now() - online.lastRematchAnswerMs >= rematchAnswerEveryMs) {
            sendRematchHalves();
        }
    } else if (takeRematchHalf(rematch, message.seedHalf)) {
        beginRematchBattle();
    }
}

// The other is back and holds the new keys: the old ones and their counts
// go, its unrun keys are forgotten, and the game so far goes to it.
void welcomeBack() {
    online.pairing.keys = online.rejoin.keys;
    online.pairing.initiator = false;
    online.pairing.keyed = true;
    online.rejoin = Pairing{};
    online.filter.lastSequence = 0;
    online.sequence = 0;
    welcomeBackLockstep(online.lockstep);
    startHistory(online.historyOut, now());
    online.otherGone = false;
    online.otherPaused = false;
    online.lastPeerMs = now();
}

// A Hello or Confirm while playing: someone with the code asks to come
// back. Only a missing other's place is offered, and only the password
// wins it. Each exchange answered is a guess at the password, so there is
// one at a time and it stays until proven: one never confirmed holds the
// place, a failed proof burns the code for coming back, and either way
// this game plays on with the keys it has.
void takeRejoin(const OnlineMessage& message) {
    Pairing& rejoin = online.rejoin;
    if (message.kind == MessageKind::Hello && !rejoin.paired) {
        const std::uint64_t quietMs = peerQuietMs(online.link, online.lastPeerMs, now());
        if (online.rejoinBurnt || (!online.otherGone && quietMs < otherActiveMs)) {
            send(refusalOf(message));
            return;
        }
        if (!online.otherGone && quietMs < rejoinQuietMs) {
            return;  // perhaps the other, back before it was missed: it asks again
        }
        std::array<std::uint8_t, 96> random{};
        platform().fillRandom(random);
        if (!startPairing(rejoin, online.player, false, online.pairing.code, random,
                          online.setup.inputDelay)) {
            return;
        }
    }
    if (message.kind == MessageKind::Confirm && !rejoin.paired) {
        return;
    }
    const PairingStep step = rejoinStep(rejoin, message);
    sendAll(step.replies);
    if (step.phase == OnlinePhase::WrongCode) {
        online.rejoinBurnt = true;
        rejoin = Pairing{};
    } else if (step.phase == OnlinePhase::OtherDelay) {
        rejoin = Pairing{};
    } else if (step.phase == OnlinePhase::Playing) {
        welcomeBack();
    }
}

// This side back: the frames the other ran, run here unseen and unheard,
// the state checks taken as they go; then the game goes on from there.
void catchUp() {
    const HistoryIn& in = online.historyIn;
    online.replay.seed = in.seed;
    online.replay.player = online.player;
    online.replay.frameKeys = in.keys;
    online.report.seed = in.seed;
    seedRandomWith(in.seed);
    steerKeys(true);
    startLockstep(online.lockstep, online.player, online.setup.inputDelay);
    for (std::uint32_t frame = 0; frame < in.frames; ++frame) {
        steerFrameKeys(in.keys[frame]);
        runFramePassUnpaused();
        foldWorldSlice(online.stateHash, frame, checkEveryFrames);
        online.lockstep.nextFrame = frame + 1;
        if (online.lockstep.nextFrame % checkEveryFrames == 0) {
            addCheckpoint(online.lockstep, finishStateCheck(online.stateHash));
        }
    }
    resumeLockstep(online.lockstep, in.frames);
    online.report.framesRun = in.frames;
    online.report.caughtUpFrames = in.frames;
    online.merged = in.frames > 0 ? in.keys.back() : 0;
    online.gameStarted = true;
    online.report.pairingMs = now() - online.connectedMs;
    online.lastPeerMs = now();
    enterPhase(OnlinePhase::Playing);
}

void takeHistoryRun(const OnlineMessage& run) {
    if (!takeHistory(online.historyIn, run)) {
        return;
    }
    send(historyHeld(online.historyIn));
    if (historyComplete(online.historyIn)) {
        catchUp();
    }
}

void takeMessage(std::span<const std::uint8_t> bytes) {
    OnlineMessage message;
    const DecodeResult decoded =
        decodeMessage(bytes, receiveKey(online.pairing), message, online.setup.protocolVersion);
    if (decoded == DecodeResult::OtherVersion && online.phase < OnlinePhase::Playing) {
        ++online.filter.counts[static_cast<std::size_t>(decoded)];
        if (!online.pairing.initiator) {
            send(OnlineMessage{.kind = MessageKind::Refuse});
        }
        endWith(OnlinePhase::OtherVersion);
        return;
    }
    if (filterMessage(online.filter, decoded, message) != DecodeResult::Accepted) {
        return;
    }
    if (isSealed(message.kind)) {
        online.lastPeerMs = now();  // only a sealed message is surely the other's
        online.peerHeard = true;
        online.otherGone = false;
    }
    switch (message.kind) {
        case MessageKind::Keys:
            // Between a rematch's battles no lockstep runs: whatever keys come
            // then belong to neither.
            if (online.phase == OnlinePhase::Playing && !online.rematch.agreeing) {
                online.otherPaused = false;
                online.historyOut.sending = false;  // it plays: it holds the history
                if (!takePeerKeys(online.lockstep, message)) {
                    ++online.filter.counts[static_cast<std::size_t>(DecodeResult::OutOfReach)];
                }
            }
            break;
        case MessageKind::Paused:
            online.otherPaused = online.phase == OnlinePhase::Playing;
            break;
        case MessageKind::Commit:
        case MessageKind::Reveal:
            if (online.rematch.agreeing || online.rematch.battles > 0) {
                takeRematchMessage(message);
            } else {
                takePairingStep(pairingStep(online.pairing, online.phase, message));
            }
            break;
        case MessageKind::Bye:
            if (online.phase != OnlinePhase::Connecting &&
                online.phase != OnlinePhase::AwaitingPeer) {
                endWith(OnlinePhase::OtherLeft);
            }
            break;
        case MessageKind::Hello:
        case MessageKind::Confirm:
            if (online.phase == OnlinePhase::Playing) {
                takeRejoin(message);
            } else {
                takePairingStep(pairingStep(online.pairing, online.phase, message));
            }
            break;
        case MessageKind::History:
            if (online.phase == OnlinePhase::Agreeing && online.pairing.initiator &&
                !online.pairing.haveOtherCommitment) {
                takeHistoryRun(message);
            }
            break;
        case MessageKind::HistoryHeld:
            if (online.phase == OnlinePhase::Playing) {
                historyAcknowledged(online.historyOut, message.historyFrames,
                                    static_cast<std::uint32_t>(online.replay.frameKeys.size()),
                                    now());
            }
            break;
        default:
            takePairingStep(pairingStep(online.pairing, online.phase, message));
            break;
    }
}

// While playing: a quiet other is looked for on the server. Nobody listening
// where it did, and nothing heard from it since the question, means that its
// game has closed or lost the server; anyone may send the same answer, so it
// only changes the words on screen and lets the other come back, and the
// other's next message undoes it.
void watchOther() {
    if (online.link.down) {
        return;
    }
    if (online.nats.noResponders != online.noRespondersSeen) {
        online.noRespondersSeen = online.nats.noResponders;
        if (online.lastProbeMs != 0 && online.lastPeerMs <= online.lastProbeMs) {
            online.otherGone = true;
        }
    }
    if (peerQuietMs(online.link, online.lastPeerMs, now()) >= probeAfterQuietMs &&
        now() - online.lastProbeMs >= probeEveryMs) {
        requestNats(online.nats, online.publishSubject);
        online.lastProbeMs = now();
    }
}

void connect() {
    online.nats.trustFile = online.setup.trustFile;
    startNats(online.nats, platform().stream, online.setup.server, online.listenSubject, now());
}

// The server has taken the connection again: the other player is heard
// afresh, and what it may have missed goes out again.
void resumeAfterReconnect() {
    if (online.rematch.agreeing) {
        sendKeys();
        sendRematchHalves();
    } else if (online.phase == OnlinePhase::Playing) {
        sendKeys();
    } else if (online.phase == OnlinePhase::Agreeing) {
        sendAll(pairingResends(online.pairing, online.phase));
    }
}

// The host's code is passed on only once the server has taken the
// connection: a code shown before may lead nowhere.
void announceCode() {
    if (online.player == 1 && platform().announceCode != nullptr) {
        platform().announceCode(online.report.code.c_str());
    }
}

std::array<std::uint8_t, 32> randomBytes32() {
    std::array<std::uint8_t, 32> random{};
    platform().fillRandom(random);
    return random;
}

// Paired by the queue's rule: the game's keys are agreed already, so the
// two go straight to the seed, on subjects only they can name.
void beginQuickGame() {
    const QuickMatch& quick = online.quick;
    online.player = quick.player;
    online.report.player = quick.player;
    online.setup.inputDelay = quick.pair.inputDelay;
    const SessionKeys keys{.hostToJoiner = quick.session.hostToJoiner,
                           .joinerToHost = quick.session.joinerToHost,
                           .hostConfirms = quick.session.hostConfirms,
                           .joinerConfirms = quick.session.joinerConfirms};
    startKeyedPairing(online.pairing, online.player, keys, randomBytes32(), quick.pair.inputDelay);
    const std::string root = quickSubjectRoot(quick.session);
    online.pairing.code.nameplate = root.substr(root.rfind('.') + 1);
    online.report.code = online.pairing.code.nameplate;
    online.publishSubject = root + (online.player == 1 ? ".h" : ".j");
    online.listenSubject = root + (online.player == 1 ? ".j" : ".h");
    online.filter = MessageFilter{};
    online.filter.expectedSender = online.player == 1 ? 2 : 1;
    online.sequence = 0;
    online.peerHeard = false;
    subscribeNats(online.nats, online.listenSubject);
    online.lastPeerMs = now();
    enterPhase(OnlinePhase::Agreeing);
    sendAll(keyedPairingOpening(online.pairing));
}

void joinQueue() {
    subscribeNats(online.nats, "");
    online.listenSubject.clear();
    online.report.code.clear();
    if (!startQuickMatch(online.quick, online.nats, online.inbox, randomBytes32(),
                         static_cast<std::uint8_t>(online.setup.inputDelay))) {
        online.nats.reason = "the key exchange cannot start";
        endWith(OnlinePhase::ServerRefused);
        return;
    }
    enterPhase(OnlinePhase::Queueing);
}

void serviceQueue() {
    pollQuickMatch(online.quick, online.nats, now(), randomBytes32());
    online.report.quickWaiting = quickWaiting(online.quick.queue);
    online.report.quickTickets = online.quick.tickets;
    online.report.quickStills = online.quick.stills;
    if (online.quick.stage == QuickStage::Paired) {
        beginQuickGame();
    } else if (online.quick.stage == QuickStage::Failed) {
        online.nats.reason = "quick match: " + online.quick.reason;
        endWith(OnlinePhase::ServerRefused);
    }
}

// The connection: first contact failing is an end at once; a connection lost
// later is tried again for a while, and the game waits meanwhile.
void serviceConnection() {
    pollNats(online.nats, now());
    if (online.nats.state == NatsState::Failed && !online.nats.everReady) {
        const bool refused = online.nats.failure == NatsFailure::Refused ||
                             online.nats.failure == NatsFailure::NeedsTls;
        endWith(refused ? OnlinePhase::ServerRefused : OnlinePhase::CannotReachServer);
        return;
    }
    switch (watchServerLink(online.link, online.nats, now())) {
        case LinkChange::Gone:
            endWith(OnlinePhase::ServerWentAway);
            return;
        case LinkChange::Retry:
            connect();
            break;
        case LinkChange::Back:
            resumeAfterReconnect();
            break;
        case LinkChange::Lost:
        case LinkChange::None:
            break;
    }
    online.report.serverLost = online.link.down;
    askForWatchStream();
    if (online.nats.state == NatsState::Ready && online.phase == OnlinePhase::Connecting) {
        online.connectedMs = now();
        if (online.setup.role == OnlineRole::Quick) {
            enterPhase(OnlinePhase::Queueing);
        } else {
            enterPhase(OnlinePhase::AwaitingPeer);
            announceCode();
        }
    }
    if (online.phase == OnlinePhase::Queueing) {
        serviceQueue();
    }
    std::vector<std::vector<std::uint8_t>> arrived;
    arrived.swap(online.nats.inbox);
    online.report.mostHandledInPass =
        std::max(online.report.mostHandledInPass, static_cast<std::uint32_t>(arrived.size()));
    for (const std::vector<std::uint8_t>& bytes : arrived) {
        if (bytes.empty()) {
            continue;  // the other asking the server whether this side listens
        }
        if (online.phase < OnlinePhase::OtherLeft) {
            takeMessage(bytes);
        } else if (online.phase == OnlinePhase::WrongCode && !online.pairing.initiator) {
            // The code is burnt: whoever comes with it now is turned away.
            OnlineMessage message;
            if (decodeMessage(bytes, receiveKey(online.pairing), message,
                              online.setup.protocolVersion) == DecodeResult::Accepted &&
                message.kind == MessageKind::Hello) {
                send(refusalOf(message));
            }
        }
    }
    if (online.phase == OnlinePhase::Playing) {
        watchOther();
        sendAll(historyDue(online.historyOut, online.replay.frameKeys, online.replay.seed, now()));
    }
    online.report.otherPaused = online.otherPaused;
    online.report.otherGone = online.otherGone;
    online.report.otherHolds = online.lockstep.peerHoldsMine;
    for (std::size_t i = 0; i < decodeResultCount; ++i) {
        online.report.received[i] = online.filter.counts[i];
    }
}

std::string serverSentence(OnlineText which) {
    return onlineSentence(which, game.language, online.setup.server);
}

void waitForBytes() {
    platform().stream.waitForBytes(platform().stream.context, waitForBytesMs);
}

void showPanel(std::initializer_list<std::string_view> lines) {
    showOnlinePanel(online.lines, online.report.shown, now(), lines);
}

void showBanner(const std::string& line) {
    showOnlineBanner(online.lines, online.report.shown, now(), line);
}

void leaveNow() {
    publishWatchRecords(true);
    if (online.phase == OnlinePhase::Queueing) {
        leaveQuickMatch(online.quick, online.nats);
    } else if (online.nats.state == NatsState::Ready && online.phase != OnlinePhase::Connecting) {
        send(OnlineMessage{.kind = MessageKind::Bye});
    }
    closeNats(online.nats);
    steerKeys(false);
    releaseHeldScreen();
    enterPhase(OnlinePhase::Finished);
}

bool beforeGame() {
    if (localKeyDown(key::escape)) {
        leaveNow();
        game.state = GameState::Exit;
        return true;
    }
    if (online.pairing.initiator && online.phase == OnlinePhase::AwaitingPeer) {
        if (peerQuietMs(online.link, online.phaseSinceMs, now()) > noAnswerMs) {
            endWith(OnlinePhase::NoSuchGame);
            return false;
        }
        if (now() - online.lastSentMs >= handshakeResendMs) {
            sendAll(pairingResends(online.pairing, online.phase));
        }
    } else if (online.phase == OnlinePhase::Agreeing) {
        if (online.setup.role == OnlineRole::Quick && !online.peerHeard &&
            peerQuietMs(online.link, online.lastPeerMs, now()) > quickUnansweredMs) {
            joinQueue();
            return false;
        }
        if (peerQuietMs(online.link, online.lastPeerMs, now()) > online.setup.otherGoneMs) {
            endWith(OnlinePhase::OtherLeft);
            return false;
        }
        if (online.pairing.initiator && now() - online.lastSentMs >= handshakeResendMs) {
            if (online.historyIn.started) {
                send(historyHeld(online.historyIn));  // what is held, so the rest comes
            } else {
                sendAll(pairingResends(online.pairing, online.phase));
            }
        }
    }
    const std::string code = online.report.code;
    if (online.link.down) {
        showPanel(
            {serverSentence(OnlineText::ReconnectingToServer), text(OnlineText::LeaveWithEsc)});
    } else if (online.phase == OnlinePhase::Connecting) {
        showPanel({text(OnlineText::Connecting), text(OnlineText::LeaveWithEsc)});
    } else if (online.phase == OnlinePhase::Queueing) {
        showPanel({text(OnlineText::WaitingForAnyone),
                   text(OnlineText::PlayersWaiting) + std::to_string(online.report.quickWaiting),
                   text(OnlineText::LeaveWithEsc)});
    } else if (online.phase == OnlinePhase::Agreeing) {
        showPanel(
            {text(online.historyIn.started ? OnlineText::CatchingUp : OnlineText::AgreeingOnSeed),
             text(OnlineText::LeaveWithEsc)});
    } else if (!online.pairing.initiator) {
        showPanel({text(OnlineText::CodeIs) + code, text(OnlineText::WaitingToJoin),
                   text(OnlineText::LeaveWithEsc)});
    } else {
        showPanel({text(OnlineText::Joining) + code, text(OnlineText::LeaveWithEsc)});
    }
    waitForBytes();
    return false;
}

std::uint8_t keyboardKeys() {
    return heldKeyBits(localKeyDown);
}

void goOutOfStep() {
    // The other hears this side's check now, rather than with keys that will
    // never be sent, and stops as well.
    sendKeys();
    writeOutOfStepReplay();
    endWith(OnlinePhase::OutOfStep);
}

// Between the battles of a rematch: no frame runs until the new seed is in.
bool agreeOnRematch() {
    const std::uint64_t quietMs = peerQuietMs(online.link, online.lastPeerMs, now());
    if (quietMs > online.setup.otherGoneMs) {
        endWith(OnlinePhase::OtherLeft);
        return false;
    }
    if (now() - online.lastSentMs >= handshakeResendMs) {
        if (!online.rematch.haveOtherCommitment) {
            sendKeys();  // the other may not have reached the last frame yet
        }
        sendRematchHalves();
    }
    if (online.link.down) {
        showBanner(serverSentence(OnlineText::ReconnectingToServer));
    } else if (online.otherPaused) {
        showBanner(text(OnlineText::OtherPaused));
    } else if (quietMs > quietPeerMs) {
        showBanner(text(OnlineText::WaitingForOther));
    }
    waitForBytes();
    return false;
}

// Under the result line of an online battle: Space asks for a rematch, and
// who has asked. The same words on both machines, as every frame is.
void drawRematchLine() {
    if (game.state != GameState::GameOver) {
        return;
    }
    std::string line = text(OnlineText::RematchOffer);
    if (online.rematch.agreeing) {
        line = text(OnlineText::AgreeingOnSeed);
    } else if (const std::uint8_t asking = lonePlayerAsking(online.rematch); asking != 0) {
        line = text(OnlineText::RematchPlayerReady);
        line.replace(line.find('#'), 1, std::to_string(asking) + ".");
    }
    drawResultScreenLine(line);
    online.report.shown = line;
}

// After a frame on the result screen: both asked for a rematch, or Q took
// the game to the title as it does offline, and whoever pressed it leaves.
void takeResultChoice() {
    const ResultChoice choice = takeResultFrame(online.rematch, online.stateBeforeFrame, game.state,
                                                online.frameKeysOf[1], online.frameKeysOf[2]);
    const bool thisPlayerLeft = choice == ResultChoice::BothLeft ||
                                (choice == ResultChoice::HostLeft && online.player == 1) ||
                                (choice == ResultChoice::JoinerLeft && online.player == 2);
    if (choice == ResultChoice::Rematch) {
        startRematch();
    } else if (thisPlayerLeft) {
        sendKeys();  // the other sees the Q too, if its keys come before the Bye
        leaveNow();
    } else if (choice != ResultChoice::None) {
        endWith(OnlinePhase::OtherLeft);
    }
}

bool duringGame() {
    if (game.state == GameState::Title && localKeyDown(key::escape)) {
        // Esc on the title leaves for this player alone: the game ends here
        // as the classic one does, and the other is told.
        leaveNow();
        return true;
    }
    if (online.hidden) {
        // Nobody sees this game: it waits, and the other is told so.
        waitForBytes();
        return false;
    }
    if (online.rematch.agreeing) {
        return agreeOnRematch();
    }
    if (online.rematchSetupPasses > 0) {
        // Q on the result screen, then Space on the title, as a player would
        // press them; the screen is shown again only with the battle's
        // first frame.
        steerFrameKeys(online.rematchSetupPasses == 2 ? keybit::q : keybit::space);
        if (!online.screenHeld) {
            lockScreen();
            online.screenHeld = true;
        }
        online.setupPassRunning = true;
        return true;
    }
    Lockstep& lockstep = online.lockstep;
    while (wantsLocalKeys(lockstep)) {
        const std::uint32_t frame = lockstep.localSampled;
        addLocalKeys(lockstep, online.setup.sampleKeys != nullptr ? online.setup.sampleKeys(frame)
                                                                  : keyboardKeys());
    }
    if (keysDue(lockstep)) {
        sendKeys();
    }
    if (lockstep.outOfStep) {
        goOutOfStep();
        return false;
    }
    if (holdToKeepEven(lockstep)) {
        // A frame ahead of the other: this frame waits one short pause, so
        // that the two drift back together.
        ++online.report.pacedFrames;
        waitForBytes();
        return false;
    }
    if (frameReady(lockstep)) {
        online.report.shown.clear();  // the frame covers any line drawn over the last
        online.merged = nextFrameKeys(lockstep, game.currentPlayer);
        steerFrameKeys(online.merged);
        online.stateBeforeFrame = game.state;
        online.frameKeysOf[1] = nextFramePlayerKeys(lockstep, 1);
        online.frameKeysOf[2] = nextFramePlayerKeys(lockstep, 2);
        if (game.state == GameState::GameOver && !online.screenHeld) {
            // The frame is shown once its online line is drawn into it.
            lockScreen();
            online.screenHeld = true;
        }
        online.frameRunning = true;
        if (online.frameWaited) {
            online.frameWaited = false;
            ++online.report.waitedFrames;
        }
        return true;
    }
    ++online.report.waitedPasses;
    online.frameWaited = true;
    const std::uint64_t quietMs = peerQuietMs(online.link, online.lastPeerMs, now());
    if (quietMs > online.setup.otherGoneMs) {
        endWith(OnlinePhase::OtherLeft);
        return false;
    }
    if (keysResendDue(lockstep, now() - online.lastSentMs)) {
        sendKeys();
    }
    if (online.link.down) {
        showBanner(serverSentence(OnlineText::ReconnectingToServer));
    } else if (online.otherGone) {
        showBanner(text(OnlineText::OtherGone));
    } else if (online.otherPaused) {
        showBanner(text(OnlineText::OtherPaused));
    } else if (quietMs > quietPeerMs) {
        showBanner(text(OnlineText::WaitingForOther));
    }
    waitForBytes();
    return false;
}

// After an end is dismissed: the other left, so the game goes on here as a
// local one from the title; any other end closes the program.
void dismissEnd() {
    if (online.phase == OnlinePhase::OtherLeft) {
        closeNats(online.nats);
        online.handingBack = true;
        enterPhase(OnlinePhase::Finished);
        return;
    }
    static_cast<void>(std::fprintf(stderr, "Zendorak: %s\n", online.report.failure.c_str()));
    if (online.nats.state == NatsState::Ready && online.phase != OnlinePhase::GameTaken &&
        online.phase != OnlinePhase::NoSuchGame) {
        send(OnlineMessage{.kind = MessageKind::Bye});
    }
    closeNats(online.nats);
    steerKeys(false);
    online.exitStatus = failureStatus;
    enterPhase(OnlinePhase::Finished);
    game.state = GameState::Exit;
}

// A connection's end that the player can mend gets its own sentence, with
// what to mend on the line below.
bool connectionSentence(OnlineText& sentence, std::string& detail) {
    if (online.phase != OnlinePhase::ServerRefused &&
        online.phase != OnlinePhase::CannotReachServer) {
        return false;
    }
    ServerAddress address;
    parseServerAddress(online.setup.server, address);
    if (online.nats.failure == NatsFailure::NeedsTls) {
        sentence = OnlineText::ServerNeedsTls;
        detail = tlsAddress();
        return true;
    }
    if (online.nats.failure == NatsFailure::Untrusted) {
        sentence = OnlineText::UntrustedCertificate;
        detail = address.host + ": " + online.nats.reason;
        return true;
    }
    return false;
}

bool atEnd() {
    if (localKeyDown(key::escape) || localKeyDown(key::q)) {
        dismissEnd();
        return true;
    }
    OnlineText mendable = OnlineText::ServerRefused;
    std::string detail;
    const OnlineText sentence = [] {
        switch (online.phase) {
            case OnlinePhase::OtherLeft:
                return OnlineText::OtherLeft;
            case OnlinePhase::CannotReachServer:
                return OnlineText::CannotReachServer;
            case OnlinePhase::ServerRefused:
                return OnlineText::ServerRefused;
            case OnlinePhase::ServerWentAway:
                return OnlineText::ServerWentAway;
            case OnlinePhase::GameTaken:
                return OnlineText::GameTaken;
            case OnlinePhase::OtherVersion:
                return OnlineText::OtherVersion;
            case OnlinePhase::OtherDelay:
                return OnlineText::OtherDelay;
            case OnlinePhase::WrongCode:
                return OnlineText::WrongCode;
            case OnlinePhase::NoSuchGame:
                return OnlineText::NoSuchGame;
            default:
                return OnlineText::OutOfStep;
        }
    }();
    const std::string words = serverSentence(sentence);
    if (connectionSentence(mendable, detail)) {
        showPanel({text(mendable), detail, text(OnlineText::GoOnWithEscOrQ)});
    } else if (online.phase == OnlinePhase::ServerRefused && !online.nats.reason.empty()) {
        // The server's own words say what to do about it.
        showPanel({words, online.nats.reason, text(OnlineText::GoOnWithEscOrQ)});
    } else if (online.gameStarted && online.phase != OnlinePhase::OutOfStep) {
        showBanner(words + " " + text(OnlineText::GoOnWithEscOrQ));
    } else if (online.phase == OnlinePhase::OutOfStep && !online.report.replayPath.empty()) {
        const std::string& path = online.report.replayPath;
        const std::string file = path.substr(path.rfind('/') + 1);
        showPanel(
            {words, text(OnlineText::ReplayWrittenTo) + file, text(OnlineText::GoOnWithEscOrQ)});
    } else {
        showPanel({words, text(OnlineText::GoOnWithEscOrQ)});
    }
    waitForBytes();
    return false;
}

// Back to a local game: Q leaves a battle or the result screen; the keys
// go back to this keyboard once Esc and Q are let go, so the key that
// dismissed the end does not also act.
bool handBack() {
    steerFrameKeys(game.state == GameState::Title ? 0 : keybit::q);
    if (game.state == GameState::Title && !localKeyDown(key::escape) && !localKeyDown(key::q)) {
        steerKeys(false);
        online.handingBack = false;
    }
    return true;
}

bool startQuick(std::string& error) {
    if (!inputDelayAccepted(online.setup.inputDelay)) {
        error = "the input delay must be 1 to " + std::to_string(maxInputDelay) + " frames";
        return false;
    }
    online.player = 0;
    // An inbox nobody can guess: the queue's stream is delivered there.
    constexpr std::string_view hex = "0123456789abcdef";
    online.inbox = "_INBOX.";
    for (const std::uint8_t byte : randomBytes32()) {
        online.inbox += hex[byte >> 4];
        online.inbox += hex[byte & 0xF];
    }
    enterPhase(OnlinePhase::Connecting);
    if (!startQuickMatch(online.quick, online.nats, online.inbox, randomBytes32(),
                         static_cast<std::uint8_t>(online.setup.inputDelay))) {
        error = "the key exchange cannot start";
        return false;
    }
    connect();
    return true;
}

}  // namespace

bool onlineBeforePass() {
    if (onlineLeaveRequested()) {
        // Asked to end from outside the game: the other is told first, if
        // still there; the program ends even after the online game has.
        if (online.phase != OnlinePhase::Finished) {
            leaveNow();
        }
        online.exitStatus = onlineLeaveStatus();
        game.state = GameState::Exit;
        return true;
    }
    if (online.phase == OnlinePhase::Finished) {
        return online.handingBack ? handBack() : true;
    }
    serviceConnection();
    if (online.phase >= OnlinePhase::OtherLeft) {
        return atEnd();
    }
    if (online.phase == OnlinePhase::Playing) {
        return duringGame();
    }
    return beforeGame();
}

void onlineAfterPass() {
    if (online.frameRunning) {
        online.frameRunning = false;
        online.replay.frameKeys.push_back(online.merged);
        ++online.report.framesRun;
        addWatchFrame(online.watch, online.merged);
        publishWatchRecords(false);
        foldWorldSlice(online.stateHash, online.lockstep.nextFrame, checkEveryFrames);
        if (finishFrame(online.lockstep)) {
            addCheckpoint(online.lockstep, finishStateCheck(online.stateHash));
            if (online.lockstep.outOfStep) {
                goOutOfStep();
            }
        }
        if (online.phase == OnlinePhase::Playing) {
            takeResultChoice();
        }
    }
    const bool setupPass = online.setupPassRunning;
    if (setupPass) {
        online.setupPassRunning = false;
        --online.rematchSetupPasses;
    }
    if (online.screenHeld && !setupPass) {
        drawRematchLine();
        online.screenHeld = false;
        unlockScreen();
    }
    if (online.exitStatus >= 0) {
        endProgram(online.exitStatus);
    }
}

void serviceOnlineConnection() {
    if (!online.started || online.phase >= OnlinePhase::OtherLeft) {
        return;
    }
    serviceConnection();
    // Keys the other still lacks (a message the server dropped), or news of
    // more of its keys held here, go again, as they do while a frame waits.
    if (online.phase == OnlinePhase::Playing &&
        keysResendDue(online.lockstep, now() - online.lastSentMs)) {
        sendKeys();
    }
    if (online.hidden && online.phase == OnlinePhase::Playing &&
        now() - online.lastPausedSentMs >= pausedEveryMs) {
        online.lastPausedSentMs = now();
        send(OnlineMessage{.kind = MessageKind::Paused});
    }
}

void setOnlineHidden(bool hidden) {
    if (!online.started) {
        return;
    }
    online.hidden = hidden;
    online.lastPausedSentMs = 0;
    if (hidden) {
        serviceOnlineConnection();  // the other hears of it at once
    }
}

void leaveOnlineNow() {
    if (online.started && online.phase != OnlinePhase::Finished) {
        leaveNow();
    }
}

void provideOnlinePlatform(const OnlinePlatform& given) {
    platform() = given;
}

const OnlinePlatform& onlinePlatform() {
    return platform();
}

bool onlinePlatformProvided() {
    return platform().stream.open != nullptr && platform().nowMs != nullptr &&
           platform().fillRandom != nullptr;
}

bool startOnline(const OnlineSetup& setup, std::string& error) {
    if (!onlinePlatformProvided()) {
        error = "online play is not available in this build";
        return false;
    }
    ServerAddress address;
    if (!parseServerAddress(setup.server, address)) {
        error = "bad server address '" + setup.server + "' (nats://HOST:PORT or tls://HOST:PORT)";
        return false;
    }
    online = Online{};
    online.started = true;
    online.setup = setup;
    online.player = setup.role == OnlineRole::Host ? 1 : 2;
    if (setup.role == OnlineRole::Quick) {
        return startQuick(error);
    }
    SessionCode code;
    // A host given a code comes back to that game: it asks, as a joining
    // player does.
    const bool initiator = online.player == 2 || !setup.code.empty();
    if (!initiator) {
        code = makeSessionCode(randomValue<std::uint64_t>(), setup.passwordChars);
    } else if (!readSessionCode(setup.code, code, setup.passwordChars)) {
        error = "'" + setup.code + "' is not a game code (such as 7K3Q-MX9P)";
        return false;
    }
    online.report.code = shownCode(code);
    std::array<std::uint8_t, 96> random{};
    platform().fillRandom(random);
    if (!inputDelayAccepted(setup.inputDelay)) {
        error = "the input delay must be 1 to " + std::to_string(maxInputDelay) + " frames";
        return false;
    }
    if (!startPairing(online.pairing, online.player, initiator, code, random, setup.inputDelay)) {
        error = "the key exchange cannot start";
        return false;
    }
    const std::string root = subjectRoot(code.nameplate);
    online.publishSubject = root + (online.player == 1 ? ".h" : ".j");
    online.listenSubject = root + (online.player == 1 ? ".j" : ".h");
    online.filter.expectedSender = online.player == 1 ? 2 : 1;
    enterPhase(OnlinePhase::Connecting);
    connect();
    return true;
}

const OnlineReport& onlineReport() {
    return online.report;
}

std::uint8_t lastMergedKeys() {
    return online.merged;
}
