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
#include "net/nats_client.h"
#include "net/server_address.h"
#include "online/online_connection.h"
#include "online/online_leave.h"
#include "online/online_lockstep.h"
#include "online/online_pairing.h"
#include "online/online_replay.h"
#include "online/online_screen.h"
#include "online/online_state_hash.h"
#include "online/online_texts.h"
#include "session/game_session.h"

namespace {

constexpr std::uint64_t handshakeResendMs = 250;
constexpr std::uint64_t keysResendMs = 50;
// A flood of strangers' Hellos gets no flood of refusals.
constexpr std::uint64_t refuseEveryMs = 100;
constexpr std::uint64_t quietPeerMs = 1000;    // then the waiting line
constexpr std::uint64_t goneMs = 30000;        // then the game cannot be joined
constexpr std::uint64_t pausedEveryMs = 1000;  // a hidden game says so again
constexpr std::uint64_t redrawEveryMs = 250;
constexpr int waitForBytesMs = 1;
constexpr int failureStatus = 1;

struct Online {
    bool started = false;
    OnlineSetup setup;
    Pairing pairing;
    std::string publishSubject;
    std::string listenSubject;
    NatsClient nats;
    std::uint8_t player = 1;
    OnlinePhase phase = OnlinePhase::Connecting;
    MessageFilter filter;
    std::uint32_t sequence = 0;
    Lockstep lockstep;
    SpreadStateHash stateHash;
    OnlineReplay replay;
    std::uint8_t merged = 0;
    bool frameRunning = false;
    bool frameWaited = false;
    bool gameStarted = false;
    ServerLink link;
    bool otherPaused = false;  // until the other's next Keys
    bool hidden = false;       // this machine's game cannot be seen, and waits
    bool handingBack = false;  // after the other left: back to a local title
    int exitStatus = -1;       // set once an end is dismissed
    std::uint64_t lastPeerMs = 0;
    std::uint64_t connectedMs = 0;
    std::uint64_t lastSentMs = 0;
    std::uint64_t lastRefusedMs = 0;
    std::uint64_t phaseSinceMs = 0;
    std::uint64_t lastPausedSentMs = 0;
    std::uint64_t lastDrawMs = 0;
    std::string lastDrawn;
    OnlineReport report;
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
}

void enterPhase(OnlinePhase phase) {
    online.phase = phase;
    online.report.phase = phase;
    online.phaseSinceMs = now();
    online.lastDrawn.clear();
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

// An end: the sentence stays on screen until Esc or Q.
void endWith(OnlinePhase phase) {
    if (online.phase >= OnlinePhase::OtherLeft) {
        return;
    }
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
}

void takePairingStep(const PairingStep& step) {
    sendAll(step.replies);
    if (step.heard) {
        online.lastPeerMs = now();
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

void takeMessage(std::span<const std::uint8_t> bytes) {
    OnlineMessage message;
    const DecodeResult decoded =
        decodeMessage(bytes, receiveKey(online.pairing), message, online.setup.protocolVersion);
    if (decoded == DecodeResult::OtherVersion && online.phase < OnlinePhase::Playing) {
        ++online.filter.counts[static_cast<std::size_t>(decoded)];
        if (online.player == 1) {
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
    }
    switch (message.kind) {
        case MessageKind::Keys:
            if (online.phase == OnlinePhase::Playing) {
                online.otherPaused = false;
                if (!takePeerKeys(online.lockstep, message)) {
                    ++online.filter.counts[static_cast<std::size_t>(DecodeResult::OutOfReach)];
                }
            }
            break;
        case MessageKind::Paused:
            online.otherPaused = online.phase == OnlinePhase::Playing;
            break;
        case MessageKind::Bye:
            if (online.phase != OnlinePhase::Connecting &&
                online.phase != OnlinePhase::AwaitingPeer) {
                endWith(OnlinePhase::OtherLeft);
            }
            break;
        default:
            takePairingStep(pairingStep(online.pairing, online.phase, message));
            break;
    }
}

void connect() {
    online.nats.trustFile = online.setup.trustFile;
    startNats(online.nats, platform().stream, online.setup.server, online.listenSubject, now());
}

// The server has taken the connection again: the other player is heard
// afresh, and what it may have missed goes out again.
void resumeAfterReconnect() {
    if (online.phase == OnlinePhase::Playing) {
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
    if (online.nats.state == NatsState::Ready && online.phase == OnlinePhase::Connecting) {
        online.connectedMs = now();
        enterPhase(OnlinePhase::AwaitingPeer);
        announceCode();
    }
    std::vector<std::vector<std::uint8_t>> arrived;
    arrived.swap(online.nats.inbox);
    online.report.mostHandledInPass =
        std::max(online.report.mostHandledInPass, static_cast<std::uint32_t>(arrived.size()));
    for (const std::vector<std::uint8_t>& bytes : arrived) {
        if (online.phase < OnlinePhase::OtherLeft) {
            takeMessage(bytes);
        } else if (online.phase == OnlinePhase::WrongCode && online.player == 1) {
            // The code is burnt: whoever comes with it now is turned away.
            OnlineMessage message;
            if (decodeMessage(bytes, receiveKey(online.pairing), message,
                              online.setup.protocolVersion) == DecodeResult::Accepted &&
                message.kind == MessageKind::Hello) {
                send(refusalOf(message));
            }
        }
    }
    online.report.otherPaused = online.otherPaused;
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

// Redraws only when the words change, or now and then for a window that
// may have been covered.
bool shouldDraw(const std::string& words) {
    if (words == online.lastDrawn && now() - online.lastDrawMs < redrawEveryMs) {
        return false;
    }
    online.lastDrawn = words;
    online.report.shown = words;
    online.lastDrawMs = now();
    return true;
}

void showPanel(std::initializer_list<std::string_view> lines) {
    std::string words;
    for (std::string_view line : lines) {
        words.append(line).append("\n");
    }
    if (shouldDraw(words)) {
        drawOnlinePanel(lines);
    }
}

void showBanner(const std::string& line) {
    if (shouldDraw(line)) {
        drawOnlineBanner(line);
    }
}

void leaveNow() {
    if (online.nats.state == NatsState::Ready && online.phase != OnlinePhase::Connecting) {
        send(OnlineMessage{.kind = MessageKind::Bye});
    }
    closeNats(online.nats);
    steerKeys(false);
    enterPhase(OnlinePhase::Finished);
}

bool beforeGame() {
    if (localKeyDown(key::escape)) {
        leaveNow();
        game.state = GameState::Exit;
        return true;
    }
    const std::uint64_t inPhaseMs = now() - online.phaseSinceMs;
    if (online.player == 2 && online.phase == OnlinePhase::AwaitingPeer) {
        if (inPhaseMs > goneMs) {
            endWith(OnlinePhase::GameTaken);
            return false;
        }
        if (now() - online.lastSentMs >= handshakeResendMs) {
            sendAll(pairingResends(online.pairing, online.phase));
        }
    } else if (online.phase == OnlinePhase::Agreeing) {
        if (peerQuietMs(online.link, online.lastPeerMs, now()) > online.setup.otherGoneMs) {
            endWith(OnlinePhase::OtherLeft);
            return false;
        }
        if (online.player == 2 && now() - online.lastSentMs >= handshakeResendMs) {
            sendAll(pairingResends(online.pairing, online.phase));
        }
    }
    const std::string code = online.report.code;
    if (online.link.down) {
        showPanel(
            {serverSentence(OnlineText::ReconnectingToServer), text(OnlineText::LeaveWithEsc)});
    } else if (online.phase == OnlinePhase::Connecting) {
        showPanel({text(OnlineText::Connecting), text(OnlineText::LeaveWithEsc)});
    } else if (online.phase == OnlinePhase::Agreeing) {
        showPanel({text(OnlineText::AgreeingOnSeed), text(OnlineText::LeaveWithEsc)});
    } else if (online.player == 1) {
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
    writeOutOfStepReplay();
    endWith(OnlinePhase::OutOfStep);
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
    if (now() - online.lastSentMs >= keysResendMs) {
        sendKeys();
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
    if (online.nats.state == NatsState::Ready && online.phase != OnlinePhase::GameTaken) {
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
        foldWorldSlice(online.stateHash, online.lockstep.nextFrame, checkEveryFrames);
        if (finishFrame(online.lockstep)) {
            addCheckpoint(online.lockstep, finishStateCheck(online.stateHash));
            sendKeys();  // the check goes out at once
            if (online.lockstep.outOfStep) {
                goOutOfStep();
            }
        }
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
    SessionCode code;
    if (online.player == 1) {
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
    if (!startPairing(online.pairing, online.player, code, random, setup.inputDelay)) {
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
