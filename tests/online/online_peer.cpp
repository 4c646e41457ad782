// One player of an online game with no window, for the end-to-end tests: it
// hosts or joins through a real server, plays a scripted game for a number of
// frames and logs every frame (the turn, its own keys, the merged keys and a
// hash of the record and the screen). It can also replay a game offline from
// a replay file, logging the same way, which is the local game fed the
// merged keys.
//   zendorak_online_peer (--host [CODE] | --join CODE | --quick) --server URL [--ca FILE] --frames
//   N
//       --script S [--log FILE] [--replay-out FILE] [--code-out FILE] [--flip-at F]
//       [--protocol-version V] [--delay D] [--seconds T] [--frame-ms MS]
//       [--link-delay MS] [--link-jitter MS] [--link-bursts 0|1] [--link-outage-at MS]
//       [--link-seed N] [--password-chars N] [--stay-at-end T] [--events FILE]
//       [--other-gone-ms MS] [--dismiss] [--leave-queue-after MS] [--aim] [--start-health H]
//       [--at-result space|q|none] [--rematches N] [--result-wait F] [--flip-in-rematch]
//       [--replay-links] [--cut-when-agreeing]
//       [--watch-code-out FILE] [--state-log FILE]
//   zendorak_online_peer --watch CODE --server URL [--state-log FILE] [--seconds T]
//       [--frame-ms MS] [--forge-at F] [--no-game-ms MS]
//   zendorak_online_peer --watch-backlog FRAMES --watch-code-out FILE --server URL
//   zendorak_online_peer --replay FILE --log FILE
// It prints "playing" once the first frame with the other player has run
// (the two are paired; "caught-up N" first when it came back to a game and
// ran N frames unseen), "queued" once a quick player's ticket is written,
// "still waiting" once it first says so in the queue (its ticket read back,
// it is the one waiting there, paired with nobody), and at the end one
// report line: phase, frames, counts and paths (and this machine's seed
// half, which tests look for in recordings of the game; for a quick player,
// its fortress and the name of its game's subjects).
// --stay-at-end keeps an ended game's screen up for T seconds, as a player
// who has not yet dismissed it. The replay mode's
// --checks-out writes every state check, one a line.
// --events logs, with the wall clock's milliseconds, every change of the
// phase, the connection, the other's pause and the online lines on screen.
// --leave-queue-after presses Esc once a quick player has been queued for MS.
// --state-log writes, for every frame run, its number and the record's hash,
// and every checkEveryFrames frames the world picture's too: what a
// spectator, which skips drawing the frames it catches up, must match.
// --watch follows a game as a spectator, logging the same way, and ends with
// one report line; --forge-at F then publishes, once F frames have run, what
// a spectator could forge with the watch code: Keys sealed with the watch key
// on both players' subjects, and a record under another key on the watch
// subject.
// --watch-backlog publishes, as a host would have over FRAMES frames, the
// watch records of a game of scripted keys under a watch code of its own, at
// once, for measuring how fast a late spectator catches up.
// --dismiss then presses Esc at an end, as a player does, and the program
// ends as the game does (a sentence on stderr, its status); SIGTERM and
// SIGINT leave as they do in the desktop game.
// --aim plays battles to their end instead: on its turn the player turns the
// barrel and sets the power to the computer's best hit (in short bursts that
// the input delay cannot overshoot), then fires. --start-health sets both
// fortresses' health as each battle begins, the same frame on both peers, so
// that a few hits end it. On the result screen it waits --result-wait
// frames, then holds --at-result's key; Space turns to Q once --rematches
// rematches have begun. It prints "battle N seed S frame F" and "result N
// frame F" as battles begin and end. --flip-in-rematch counts --flip-at's
// frames from the rematch battle's first. --replay-links prints each
// finished battle as a replay link, as the game's option does.
// --cut-when-agreeing starts the bad link's outage as the first rematch's
// seed begins to be agreed.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "bad_link.h"
#include "computer/computer_aim.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/test_hooks.h"
#include "modes/battle_replays.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "net/jetstream.h"
#include "net/nats_client.h"
#include "online/online_leave.h"
#include "online/online_lockstep.h"
#include "online/online_play.h"
#include "online/online_replay.h"
#include "online/online_state_hash.h"
#include "online/online_texts.h"
#include "online/online_watch.h"
#include "online/online_watch_code.h"
#include "online/online_watch_feed.h"
#include "online/online_watch_record.h"
#include "session/game_session.h"

namespace {

struct Arguments {
    OnlineSetup setup;
    std::uint32_t frames = 6000;
    std::uint32_t script = 1;
    std::string log;
    std::string replayOut;
    std::string codeOut;
    std::string replayIn;
    std::uint32_t flipAt = 0;
    bool flipInRematch = false;  // --flip-at counts the rematch battle's frames
    bool replayLinks = false;
    bool cutWhenAgreeing = false;
    int seconds = 90;
    int frameMs = 0;  // a pause after every frame, as the game's own 10 ms
    int stayAtEnd = 0;
    std::string checksOut;
    bool badLink = false;
    BadLinkSettings link;
    std::string events;
    bool dismiss = false;
    int leaveQueueAfterMs = -1;
    bool aim = false;
    std::uint32_t startHealth = 0;
    std::uint8_t atResult = 0;
    std::uint32_t rematches = 0;
    std::uint32_t resultWait = 0;
    std::string watchCodeOut;
    std::string stateLog;
    std::string watchCode;
    std::uint32_t forgeAt = 0;
    std::uint64_t noGameMs = 10000;
    std::uint32_t watchBacklog = 0;
};

Arguments arguments;
std::FILE* logFile = nullptr;
OnlineReplay played;
std::uint8_t playerBefore = 0;
GameState stateLogged = GameState::Title;  // after the last frame logged
std::uint32_t framesLogged = 0;
std::uint32_t battlesBegun = 0;
std::uint32_t battlesEnded = 0;
std::uint32_t rematchFrame = 0;  // the rematch battle's first frame

std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

// A player who holds one thing for a while, then another: aims, fires,
// starts battles on the title and sometimes switches the language or
// abandons; with a little noise on every frame.
std::uint32_t ownPlayer() {
    if (arguments.setup.role == OnlineRole::Quick) {
        return onlineReport().player;
    }
    return arguments.setup.role == OnlineRole::Host ? 1 : 2;
}

std::uint8_t scriptedKeys(std::uint32_t frame) {
    const std::uint32_t player = ownPlayer();
    const std::uint32_t stretch = mix(arguments.script * 7919U + player * 104729U + frame / 24);
    const std::uint32_t noise = mix(stretch ^ frame);
    std::uint8_t keys = 0;
    switch (stretch % 16) {
        case 0:
        case 1:
            keys = keybit::left | keybit::up;
            break;
        case 2:
        case 3:
            keys = keybit::right | keybit::down;
            break;
        case 4:
            keys = keybit::up;
            break;
        case 5:
        case 6:
        case 7:
            keys = keybit::enter;
            break;
        case 8:
        case 9:
            keys = keybit::space;
            break;
        case 10:
            keys = (stretch >> 8) % 8 == 0 ? keybit::q : 0;
            break;
        case 11:
            keys = (stretch >> 8) % 4 == 0 ? keybit::l : 0;
            break;
        default:
            break;
    }
    if (noise % 8 == 0) {
        keys ^= static_cast<std::uint8_t>(1U << ((noise >> 3) % 5));  // an arrow or Enter
    }
    return keys;
}

// The aiming player's own bookkeeping, from one lockstep's sampled frames.
struct Aimer {
    std::uint32_t lastFrame = 0;
    std::uint32_t idleUntil = 0;  // a burst's keys are in the game's record by then
    std::uint32_t burstStart = 0;
    std::uint32_t angleFrames = 0;
    std::uint32_t powerFrames = 0;
    std::uint8_t angleKey = 0;
    std::uint8_t powerKey = 0;
    bool haveTarget = false;
    AimChoice target;
    std::uint32_t resultFrames = 0;
    std::uint32_t shotsFired = 0;  // this battle's, by this player
};

// Some battlefields leave no shot that reaches the other fortress: after
// this many shots the aimer fires straight down at its own, which ends a
// battle begun at --start-health 26 within two hits all the same.
constexpr std::uint32_t shotsBeforeGivingUp = 4;
constexpr std::int32_t straightDown = 270;

Aimer aimer;

std::uint8_t resultKeys() {
    if (++aimer.resultFrames <= arguments.resultWait) {
        return 0;
    }
    // Space for the first --rematches results, then Q.
    return arguments.atResult == keybit::space && onlineReport().rematches >= arguments.rematches
               ? keybit::q
               : arguments.atResult;
}

// Keys sampled for frame n run no sooner than delay frames later: a burst
// of at most `delay` presses, then a pause until it shows in the record.
std::uint8_t aimedKeys(std::uint32_t frame) {
    const std::uint8_t player = arguments.setup.role == OnlineRole::Host ? 1 : 2;
    const std::uint32_t delay = arguments.setup.inputDelay;
    if (frame < aimer.lastFrame) {
        aimer = Aimer{};  // a new lockstep: a rematch
    }
    aimer.lastFrame = frame;
    if (game.state == GameState::GameOver) {
        return resultKeys();
    }
    aimer.resultFrames = 0;
    if (game.state == GameState::Title) {
        aimer.shotsFired = 0;
        return keybit::space;
    }
    if (frame < aimer.idleUntil) {
        const std::uint32_t into = frame - aimer.burstStart;
        return static_cast<std::uint8_t>((into < aimer.angleFrames ? aimer.angleKey : 0) |
                                         (into < aimer.powerFrames ? aimer.powerKey : 0));
    }
    if (game.state != GameState::Battle || game.currentPlayer != player ||
        game.shot.inFlight != 0 || game.turnDelay != 0) {
        aimer.haveTarget = false;
        return 0;
    }
    if (!aimer.haveTarget && aimer.shotsFired >= shotsBeforeGivingUp) {
        aimer.target = {.angle = straightDown, .power = game.aimPower[player], .found = true};
        aimer.haveTarget = true;
    }
    if (!aimer.haveTarget) {
        startAimSearch({.shooter = player, .wantHit = true});
        continueAimSearch(aimSearchSize());
        aimer.target = aimSearchChoice();
        aimer.haveTarget = true;
    }
    const std::int32_t turn = aimer.target.angle - game.aimAngle[player];
    const std::int32_t power = aimer.target.power - game.aimPower[player];
    aimer.burstStart = frame;
    if (turn == 0 && power == 0) {
        ++aimer.shotsFired;
        aimer.angleFrames = 1;
        aimer.angleKey = keybit::enter;
        aimer.powerFrames = 0;
        aimer.idleUntil = frame + delay + 2;
        return keybit::enter;
    }
    aimer.angleKey = turn > 0 ? keybit::left : keybit::right;
    aimer.powerKey = power > 0 ? keybit::up : keybit::down;
    aimer.angleFrames = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(turn)), delay);
    aimer.powerFrames = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(power)), delay);
    aimer.idleUntil = frame + std::max(aimer.angleFrames, aimer.powerFrames) + delay + 1;
    return aimedKeys(frame);
}

std::uint8_t sampledKeys(std::uint32_t frame) {
    return arguments.aim ? aimedKeys(frame) : scriptedKeys(frame);
}

std::uint64_t frameHash() {
    return imageHash(screenImage(), recordHash());
}

void logFrame(std::uint8_t local, std::uint8_t merged) {
    if (logFile != nullptr) {
        std::fprintf(logFile, "%" PRIu32 " %u %u %u %016" PRIx64 "\n", framesLogged,
                     static_cast<unsigned>(playerBefore), static_cast<unsigned>(local),
                     static_cast<unsigned>(merged), frameHash());
    }
    ++framesLogged;
}

std::FILE* stateLogFile = nullptr;

void logState(std::uint32_t frame) {
    if (stateLogFile == nullptr) {
        return;
    }
    std::fprintf(stateLogFile, "%" PRIu32 " %016" PRIx64, frame, recordHash());
    if ((frame + 1) % checkEveryFrames == 0) {
        std::fprintf(stateLogFile, " %016" PRIx64, onlineStateHash());
    }
    std::fputc('\n', stateLogFile);
}

bool rememberPlayer() {
    playerBefore = game.currentPlayer;
    return true;
}

// A rematch's battle is set up by passes outside the lockstep, which are not
// logged, so the state is compared with the last logged frame's.
void noteBattles() {
    const GameState before = stateLogged;
    stateLogged = game.state;
    if (game.state == GameState::Battle && before != GameState::Battle) {
        std::printf("battle %" PRIu32 " seed %" PRIu32 " frame %" PRIu32 "\n", ++battlesBegun,
                    onlineReport().seed, framesLogged);
        if (onlineReport().rematches > 0) {
            rematchFrame = framesLogged;
        }
        std::fflush(stdout);
        if (arguments.startHealth != 0) {
            game.fortressHealth[1] = static_cast<std::uint8_t>(arguments.startHealth);
            game.fortressHealth[2] = static_cast<std::uint8_t>(arguments.startHealth);
        }
    }
    if (game.state == GameState::GameOver && before != GameState::GameOver) {
        std::printf("result %" PRIu32 " frame %" PRIu32 "\n", ++battlesEnded, framesLogged);
        std::fflush(stdout);
    }
}

void afterOnlineFrame() {
    const OnlineReport& report = onlineReport();
    if (report.framesRun == framesLogged) {
        return;  // no lockstep frame ran
    }
    if (report.caughtUpFrames != 0 && framesLogged == 0) {
        // Back in a game: the frames run unseen are the other's to log.
        framesLogged = report.caughtUpFrames;
        std::printf("caught-up %" PRIu32 "\n", framesLogged);
    }
    const std::uint32_t frame = framesLogged;
    if (frame == report.caughtUpFrames) {
        std::printf("playing\n");
        std::fflush(stdout);
    }
    noteBattles();
    if (arguments.cutWhenAgreeing &&
        report.shown == onlineText(OnlineText::AgreeingOnSeed, game.language)) {
        cutBadLinkNow();
    }
    // The aimer's keys depend on when they were sampled: not logged.
    const std::uint8_t local =
        frame < arguments.setup.inputDelay || arguments.aim ? 0 : scriptedKeys(frame);
    played.frameKeys.push_back(lastMergedKeys());
    logFrame(local, lastMergedKeys());
    const bool flipCounting = !arguments.flipInRematch || rematchFrame != 0;
    const std::uint32_t counted =
        arguments.flipInRematch ? framesLogged - rematchFrame : framesLogged;
    logState(frame);
    if (arguments.flipAt != 0 && flipCounting && counted == arguments.flipAt) {
        game.aimAngle[1] ^= 1;  // one bit of the record goes its own way
    }
    if (arguments.frameMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(arguments.frameMs));
    }
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

const char* phaseName(OnlinePhase phase) {
    constexpr const char* names[] = {"connecting",
                                     "queueing",
                                     "awaiting-peer",
                                     "agreeing",
                                     "playing",
                                     "other-left",
                                     "cannot-reach-server",
                                     "server-refused",
                                     "server-went-away",
                                     "game-taken",
                                     "other-version",
                                     "other-delay",
                                     "wrong-code",
                                     "out-of-step",
                                     "finished",
                                     "no-such-game"};
    return names[static_cast<int>(phase)];
}

// The most memory the process has held (VmHWM), in kB; 0 when not known.
long peakMemoryKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kb;
}

int replayOffline() {
    OnlineReplay replay;
    if (!readReplay(arguments.replayIn, replay)) {
        std::fprintf(stderr, "online_peer: cannot read %s\n", arguments.replayIn.c_str());
        return 2;
    }
    startReplay(replay.seed);
    std::uint64_t checkedHash = 0;
    SpreadStateHash spread;
    std::FILE* checks =
        arguments.checksOut.empty() ? nullptr : std::fopen(arguments.checksOut.c_str(), "w");
    for (std::uint32_t frame = 0; frame < replay.frameKeys.size(); ++frame) {
        playerBefore = game.currentPlayer;
        playReplayFrame(replay.frameKeys[frame]);
        logFrame(0, replay.frameKeys[frame]);
        // The checks as the online game takes them.
        foldWorldSlice(spread, frame, checkEveryFrames);
        if ((frame + 1) % checkEveryFrames == 0) {
            const std::uint64_t check = finishStateCheck(spread);
            if (checks != nullptr) {
                std::fprintf(checks, "%016" PRIx64 "\n", check);
            }
            if (frame + 1 == replay.checkedFrame) {
                checkedHash = check;
            }
        }
    }
    if (checks != nullptr) {
        std::fclose(checks);
    }
    std::printf("replayed frames=%zu checked=%" PRIu32 " hash=%016" PRIx64 " local=%016" PRIx64
                " other=%016" PRIx64 "\n",
                replay.frameKeys.size(), replay.checkedFrame, checkedHash, replay.localHash,
                replay.otherHash);
    return 0;
}

bool readArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&] {
            return static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        };
        if (option == "--host") {
            arguments.setup.role = OnlineRole::Host;
            if (value != nullptr && value[0] != '-') {
                arguments.setup.code = argv[++i];  // back to that game
            }
        } else if (option == "--quick") {
            arguments.setup.role = OnlineRole::Quick;
        } else if (option == "--dismiss") {
            arguments.dismiss = true;
        } else if (option == "--aim") {
            arguments.aim = true;
        } else if (option == "--flip-in-rematch") {
            arguments.flipInRematch = true;
        } else if (option == "--replay-links") {
            arguments.replayLinks = true;
        } else if (option == "--cut-when-agreeing") {
            arguments.badLink = true;
            arguments.cutWhenAgreeing = true;
        } else if (value == nullptr) {
            return false;
        } else if (option == "--join") {
            arguments.setup.role = OnlineRole::Join;
            arguments.setup.code = argv[++i];
        } else if (option == "--server") {
            arguments.setup.server = argv[++i];
        } else if (option == "--ca") {
            arguments.setup.trustFile = argv[++i];
        } else if (option == "--frames") {
            arguments.frames = number();
        } else if (option == "--script") {
            arguments.script = number();
        } else if (option == "--log") {
            arguments.log = argv[++i];
        } else if (option == "--replay-out") {
            arguments.replayOut = argv[++i];
        } else if (option == "--code-out") {
            arguments.codeOut = argv[++i];
        } else if (option == "--replay") {
            arguments.replayIn = argv[++i];
        } else if (option == "--flip-at") {
            arguments.flipAt = number();
        } else if (option == "--protocol-version") {
            arguments.setup.protocolVersion = static_cast<std::uint8_t>(number());
        } else if (option == "--delay") {
            arguments.setup.inputDelay = number();
        } else if (option == "--seconds") {
            arguments.seconds = static_cast<int>(number());
        } else if (option == "--frame-ms") {
            arguments.frameMs = static_cast<int>(number());
        } else if (option == "--link-delay") {
            arguments.badLink = true;
            arguments.link.delayMs = static_cast<int>(number());
        } else if (option == "--link-jitter") {
            arguments.badLink = true;
            arguments.link.jitterMs = static_cast<int>(number());
        } else if (option == "--link-bursts") {
            arguments.badLink = true;
            arguments.link.bursts = number() != 0;
        } else if (option == "--link-outage-at") {
            arguments.badLink = true;
            arguments.link.outageAtMs = static_cast<int>(number());
        } else if (option == "--password-chars") {
            arguments.setup.passwordChars = number();
        } else if (option == "--stay-at-end") {
            arguments.stayAtEnd = static_cast<int>(number());
        } else if (option == "--checks-out") {
            arguments.checksOut = argv[++i];
        } else if (option == "--link-seed") {
            arguments.link.seed = number();
        } else if (option == "--events") {
            arguments.events = argv[++i];
        } else if (option == "--watch-code-out") {
            arguments.watchCodeOut = argv[++i];
        } else if (option == "--state-log") {
            arguments.stateLog = argv[++i];
        } else if (option == "--watch") {
            arguments.watchCode = argv[++i];
        } else if (option == "--forge-at") {
            arguments.forgeAt = number();
        } else if (option == "--watch-backlog") {
            arguments.watchBacklog = number();
        } else if (option == "--no-game-ms") {
            arguments.noGameMs = number();
        } else if (option == "--other-gone-ms") {
            arguments.setup.otherGoneMs = number();
        } else if (option == "--leave-queue-after") {
            arguments.leaveQueueAfterMs = static_cast<int>(number());
        } else if (option == "--start-health") {
            arguments.startHealth = number();
        } else if (option == "--rematches") {
            arguments.rematches = number();
        } else if (option == "--result-wait") {
            arguments.resultWait = number();
        } else if (option == "--at-result") {
            const std::string_view key = argv[++i];
            arguments.atResult = key == "space" ? keybit::space : key == "q" ? keybit::q : 0;
        } else {
            return false;
        }
    }
    return true;
}

// Written beside and renamed into place, so that a test never reads half a
// code.
void writeFile(const std::string& path, const char* code) {
    const std::string partial = path + ".partial";
    if (std::FILE* file = std::fopen(partial.c_str(), "w")) {
        std::fprintf(file, "%s\n", code);
        std::fclose(file);
        std::rename(partial.c_str(), path.c_str());
    }
}

void writeCode(const char* code) {
    writeFile(arguments.codeOut, code);
}

void writeWatchCode(const char* code) {
    writeFile(arguments.watchCodeOut, code);
}

// What a spectator holds, turned against the players: Keys for every frame
// ahead sealed with the watch key (the only key it has), as either player,
// and a record on the watch subject under a key of its own.
void forge(const WatchCode& code) {
    NatsClient client;
    const auto nowMs = onlinePlatform().nowMs;
    startNats(client, onlinePlatform().stream, arguments.setup.server, "", nowMs());
    const std::uint64_t until = nowMs() + 5000;
    while (client.state != NatsState::Ready && client.state != NatsState::Failed &&
           nowMs() < until) {
        pollNats(client, nowMs());
        onlinePlatform().stream.waitForBytes(onlinePlatform().stream.context, 5);
    }
    const Bytes32 watchKey = watchSealKey(code);
    const std::string root = subjectRoot(code.nameplate);
    int sent = 0;
    for (std::uint8_t sender = 1; sender <= 2; ++sender) {
        for (std::uint32_t sequence = 1; sequence <= 50; ++sequence) {
            OnlineMessage keys{.kind = MessageKind::Keys, .sender = sender, .sequence = sequence};
            keys.firstFrame = watchReport().framesRun + 20;
            keys.framesHeld = keys.firstFrame;
            keys.keyFrames = 8;
            keys.keys.fill(keybit::q | keybit::enter);
            const std::vector<std::uint8_t> bytes = encodeMessage(keys, watchKey);
            sent += publishNats(client, root + (sender == 1 ? ".h" : ".j"), bytes) ? 1 : 0;
            const OnlineMessage bye{
                .kind = MessageKind::Bye, .sender = sender, .sequence = sequence + 1000};
            sent += publishNats(client, root + (sender == 1 ? ".h" : ".j"),
                                encodeMessage(bye, watchKey))
                        ? 1
                        : 0;
        }
    }
    WatchRecord record{.index = 1, .firstFrame = 0, .keys = std::vector<std::uint8_t>(10, 0)};
    Bytes32 otherKey = watchKey;
    otherKey[0] ^= 1;
    sent += publishNats(client, watchSubject(code), encodeWatchRecord(record, otherKey)) ? 1 : 0;
    for (int i = 0; i < 20; ++i) {
        pollNats(client, nowMs());  // flushes what was published
        onlinePlatform().stream.waitForBytes(onlinePlatform().stream.context, 5);
    }
    closeNats(client);
    std::printf("forged %d\n", sent);
    std::fflush(stdout);
}

int publishBacklog() {
    SessionKeys keys;
    onlinePlatform().fillRandom(keys.hostToJoiner);
    const WatchCode code = watchCodeOf("BKMG", keys);
    NatsClient client;
    const auto nowMs = onlinePlatform().nowMs;
    startNats(client, onlinePlatform().stream, arguments.setup.server, "", nowMs());
    while (client.state != NatsState::Ready && client.state != NatsState::Failed) {
        pollNats(client, nowMs());
        onlinePlatform().stream.waitForBytes(onlinePlatform().stream.context, 5);
    }
    const std::string request = streamCreateRequest(watchStream());
    publishNats(client, "$JS.API.STREAM.CREATE." + watchStream().name,
                {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
    WatchFeed feed;
    startWatchFeed(feed, code, 4242);
    std::uint32_t records = 0;
    for (std::uint32_t frame = 0; frame < arguments.watchBacklog; ++frame) {
        if (watchRecordDue(feed)) {
            publishNats(client, feed.subject, nextWatchRecord(feed, false));
            ++records;
            pollNats(client, nowMs());  // answers the server's pings meanwhile
        }
        addWatchFrame(feed, scriptedKeys(frame));  // the host's script as the merged keys
    }
    publishNats(client, feed.subject, nextWatchRecord(feed, true));
    for (int i = 0; i < 40; ++i) {
        pollNats(client, nowMs());
        onlinePlatform().stream.waitForBytes(onlinePlatform().stream.context, 5);
    }
    closeNats(client);
    writeFile(arguments.watchCodeOut, shownWatchCode(code).c_str());
    std::printf("published records=%" PRIu32 "\n", records + 1);
    return 0;
}

const char* watchPhaseName(WatchPhase phase) {
    constexpr const char* names[] = {
        "connecting",     "waiting",          "watching", "ended",   "cannot-reach-server",
        "server-refused", "server-went-away", "no-game",  "finished"};
    return names[static_cast<int>(phase)];
}

void watchedFrame(std::uint32_t frame) {
    if (frame == 0) {
        std::printf("watching\n");
        std::fflush(stdout);
    }
    logState(frame);
}

void pauseAfterShownFrame() {
    if (arguments.frameMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(arguments.frameMs));
    }
}

int watchGame() {
    WatchCode code;
    readWatchCode(arguments.watchCode, code);
    std::string error;
    if (!watchOnline({.code = arguments.watchCode,
                      .server = arguments.setup.server,
                      .trustFile = arguments.setup.trustFile,
                      .frameRan = watchedFrame,
                      .noGameMs = arguments.noGameMs},
                     error)) {
        std::fprintf(stderr, "online_peer: %s\n", error.c_str());
        return 2;
    }
    addPassHooks({nullptr, pauseAfterShownFrame});
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(arguments.seconds);
    startPlay();
    bool forged = false;
    while (watchReport().phase < WatchPhase::Ended && std::chrono::steady_clock::now() < deadline &&
           runPlayPass()) {
        if (!forged && arguments.forgeAt != 0 && watchReport().framesRun >= arguments.forgeAt) {
            forged = true;
            forge(code);
        }
    }
    const WatchReport& report = watchReport();
    const auto count = [&report](DecodeResult result) {
        return report.received[static_cast<std::size_t>(result)];
    };
    std::printf("watched phase=%s frames=%" PRIu32 " known=%" PRIu32 " caught_up=%" PRIu32
                " catch_up_ms=%" PRIu64 " records=%" PRIu32
                " forged=%u malformed=%u replayed=%u out_of_reach=%u failure=%s\n",
                watchPhaseName(report.phase), report.framesRun, report.framesKnown,
                report.framesCaughtUp, report.catchUpMs, report.recordsTaken,
                count(DecodeResult::Forged), count(DecodeResult::Malformed),
                count(DecodeResult::Replayed), count(DecodeResult::OutOfReach),
                report.failure.empty() ? "-" : report.failure.c_str());
    std::fflush(stdout);
    return 0;
}

// One line for each change of what the report says about the game's state.
void logEvents(std::FILE* events) {
    static std::string before;
    const OnlineReport& report = onlineReport();
    std::string shown = report.shown;
    std::replace(shown.begin(), shown.end(), '\n', '|');
    const std::string now = std::string("phase=") + phaseName(report.phase) +
                            " server-lost=" + (report.serverLost ? "1" : "0") +
                            " other-paused=" + (report.otherPaused ? "1" : "0") +
                            " other-gone=" + (report.otherGone ? "1" : "0") +
                            " frames=" + std::to_string(report.framesRun) + " shown=" + shown;
    // The frame count alone changes every frame; it is logged with the rest.
    const std::string key = now.substr(0, now.find(" frames=")) + shown;
    if (key == before) {
        return;
    }
    before = key;
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::fprintf(events, "%lld %s\n", static_cast<long long>(wallMs), now.c_str());
    std::fflush(events);
}

void leaveOnSignal(int signal) {
    requestOnlineLeave(128 + signal);
}

// Esc held at an end until the game ends the program, as a player would.
int dismissEnd(std::FILE* events) {
    setKeyHeld(key::escape, true);
    while (onlineReport().phase != OnlinePhase::Finished && runPlayPass()) {
        if (events != nullptr) {
            logEvents(events);
        }
    }
    return headlessEndStatus() < 0 ? 0 : headlessEndStatus();
}

}  // namespace

int main(int argc, char** argv) {
    if (!readArguments(argc, argv)) {
        std::fprintf(stderr, "online_peer: bad arguments\n");
        return 2;
    }
    if (!arguments.log.empty()) {
        logFile = std::fopen(arguments.log.c_str(), "w");
    }
    if (!arguments.stateLog.empty()) {
        stateLogFile = std::fopen(arguments.stateLog.c_str(), "w");
    }
    if (arguments.watchBacklog != 0) {
        return publishBacklog();
    }
    if (!arguments.watchCode.empty()) {
        const int status = watchGame();
        if (stateLogFile != nullptr) {
            std::fclose(stateLogFile);
        }
        return status;
    }
    if (!arguments.replayIn.empty()) {
        const int status = replayOffline();
        if (logFile != nullptr) {
            std::fclose(logFile);
        }
        return status;
    }
    arguments.setup.sampleKeys = sampledKeys;
    OnlinePlatform platform = onlinePlatform();
    if (arguments.badLink) {
        platform.stream = badLink(platform.stream, arguments.link, platform.nowMs);
    }
    if (!arguments.codeOut.empty()) {
        platform.announceCode = writeCode;
    }
    if (!arguments.watchCodeOut.empty()) {
        platform.announceWatchCode = writeWatchCode;
    }
    provideOnlinePlatform(platform);
    static_cast<void>(std::signal(SIGTERM, leaveOnSignal));
    static_cast<void>(std::signal(SIGINT, leaveOnSignal));
    std::FILE* events =
        arguments.events.empty() ? nullptr : std::fopen(arguments.events.c_str(), "w");
    std::string error;
    if (!playOnline(arguments.setup, error)) {
        std::fprintf(stderr, "online_peer: %s\n", error.c_str());
        return 2;
    }
    if (arguments.replayLinks) {
        recordBattles("", true);  // after online play, as the game adds it
    }
    addPassHooks({rememberPlayer, afterOnlineFrame});
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(arguments.seconds);
    startPlay();
    bool queuedSaid = false;
    bool stillSaid = false;
    auto queuedAt = std::chrono::steady_clock::now();
    // Until the frames are played, an end is reached, or time runs out.
    while (onlineReport().framesRun < arguments.frames &&
           onlineReport().phase < OnlinePhase::OtherLeft &&
           std::chrono::steady_clock::now() < deadline && runPlayPass()) {
        if (!queuedSaid && onlineReport().quickTickets > 0) {
            queuedSaid = true;
            queuedAt = std::chrono::steady_clock::now();
            std::printf("queued\n");
            std::fflush(stdout);
        }
        if (!stillSaid && onlineReport().quickStills > 0) {
            stillSaid = true;
            std::printf("still waiting\n");
            std::fflush(stdout);
        }
        if (queuedSaid && arguments.leaveQueueAfterMs >= 0 &&
            onlineReport().phase == OnlinePhase::Queueing &&
            std::chrono::steady_clock::now() - queuedAt >
                std::chrono::milliseconds(arguments.leaveQueueAfterMs)) {
            setKeyHeld(key::escape, true);
        }
        if (events != nullptr) {
            logEvents(events);
        }
    }
    if (events != nullptr) {
        logEvents(events);
    }
    // Its frames run, this side stays while the other may still lack its keys
    // for them (the server drops what a flooded client cannot take in time),
    // until the other says it holds them and has been told that this side
    // holds its own, or is gone.
    while (onlineReport().phase == OnlinePhase::Playing &&
           onlineReport().framesRun >= arguments.frames &&
           (onlineReport().otherHolds < arguments.frames ||
            onlineReport().toldHolding < arguments.frames) &&
           !onlineReport().otherGone && std::chrono::steady_clock::now() < deadline) {
        serviceOnlineConnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto stayUntil =
        std::chrono::steady_clock::now() + std::chrono::seconds(arguments.stayAtEnd);
    while (onlineReport().phase >= OnlinePhase::OtherLeft &&
           onlineReport().phase != OnlinePhase::Finished &&
           std::chrono::steady_clock::now() < stayUntil && runPlayPass()) {
        if (events != nullptr) {
            logEvents(events);
        }
    }
    if (arguments.badLink) {
        drainBadLink(2000);
    }
    const OnlineReport& report = onlineReport();
    played.seed = report.seed;
    played.player = static_cast<std::uint8_t>(ownPlayer());
    if (!arguments.replayOut.empty()) {
        writeReplay(played, arguments.replayOut);
    }
    if (logFile != nullptr) {
        std::fclose(logFile);
    }
    if (stateLogFile != nullptr) {
        std::fclose(stateLogFile);
    }
    const auto count = [&report](DecodeResult result) {
        return report.received[static_cast<std::size_t>(result)];
    };
    std::printf(
        "phase=%s frames=%" PRIu32 " seed=%" PRIu32 " waited=%" PRIu32 " waited_frames=%" PRIu32
        " paced=%" PRIu32
        " outages=%d accepted=%u forged=%u replayed=%u malformed=%u truncated=%u oversized=%u "
        "out_of_reach=%u sent=%" PRIu32 " most_in_pass=%" PRIu32
        " max_rss_kb=%ld "
        "pairing_ms=%" PRIu64 " rematches=%" PRIu32 " caught_up=%" PRIu32 " watch_records=%" PRIu32
        " mismatch=%s replay=%s half=%s player=%u game=%s tickets=%" PRIu32 "\n",
        phaseName(report.phase), report.framesRun, report.seed, report.waitedPasses,
        report.waitedFrames, report.pacedFrames, badLinkOutages(), count(DecodeResult::Accepted),
        count(DecodeResult::Forged), count(DecodeResult::Replayed), count(DecodeResult::Malformed),
        count(DecodeResult::Truncated), count(DecodeResult::Oversized),
        count(DecodeResult::OutOfReach), report.messagesSent, report.mostHandledInPass,
        peakMemoryKb(), report.pairingMs, report.rematches, report.caughtUpFrames,
        report.watchRecordsSent, report.failure.empty() ? "-" : report.failure.c_str(),
        report.replayPath.empty() ? "-" : report.replayPath.c_str(), hexOf(report.seedHalf).c_str(),
        static_cast<unsigned>(ownPlayer()),
        arguments.setup.role != OnlineRole::Quick || report.code.empty() ? "-"
                                                                         : report.code.c_str(),
        report.quickTickets);
    std::fflush(stdout);
    const int status = arguments.dismiss && report.phase != OnlinePhase::Finished
                           ? dismissEnd(events)
                           : std::max(headlessEndStatus(), 0);
    if (events != nullptr) {
        std::fclose(events);
    }
    return status;
}
