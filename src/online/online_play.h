// Online play: two machines run the same game from the same seed and the
// same keys, frame by frame, through a NATS message server. Added to the play
// loop as hooks; the rules never know.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "net/byte_stream.h"
#include "online/online_lockstep.h"
#include "online/online_message.h"
#include "online/online_session_code.h"

// What a backend gives online play: the stream to the server, a steady clock
// unpredictable bytes for the code and the seed, and a place for files.
struct OnlinePlatform {
    ByteStream stream;
    std::uint64_t (*nowMs)() = nullptr;
    void (*fillRandom)(std::span<std::uint8_t> bytes) = nullptr;
    // Where an out-of-step replay is written; empty: nowhere (the page).
    std::string replayDirectory;
    // Passes the host's code on (printed, or offered as a link) once the
    // server has taken the connection; nullptr: the screen alone shows it.
    void (*announceCode)(const char* code) = nullptr;
    // Passes the host's watch code on once the game has begun; nullptr: the
    // report alone holds it.
    void (*announceWatchCode)(const char* code) = nullptr;
};

// A backend that can reach a server says so before the game starts.
void provideOnlinePlatform(const OnlinePlatform& given);
const OnlinePlatform& onlinePlatform();
bool onlinePlatformProvided();

// The host makes the code and plays the first fortress; the other joins.
// Quick: waits on the server for anyone else who does, and plays the first
// fortress if it waited first.
enum class OnlineRole : std::uint8_t { Host, Join, Quick };

struct OnlineSetup {
    OnlineRole role = OnlineRole::Host;
    // Join: as the player typed it. Host: empty for a new game; a code
    // brings this host back to its game, which the other plays on.
    std::string code;
    std::string server = "nats://127.0.0.1:4222";
    std::string
        trustFile;  // tls://: the CA certificates to check the server by; empty: the system's
    std::uint32_t inputDelay = defaultInputDelay;
    // The keys this machine sends for a frame; nullptr: the keyboard's.
    // Tests and tools play scripts through it.
    std::uint8_t (*sampleKeys)(std::uint32_t frame) = nullptr;
    // Tests only: the protocol version written into every message, and the
    // password's length (a short one can be searched through).
    std::uint8_t protocolVersion = onlineProtocolVersion;
    std::size_t passwordChars = passwordLength;
    // Tests only: how long the other may be silent before it has left.
    std::uint64_t otherGoneMs = 30000;
};

// Checks the setup, makes the host's code and starts connecting; the play
// loop then calls the two hooks below. On a bad code or no way to reach a
// server answers false with one line in `error`.
bool startOnline(const OnlineSetup& setup, std::string& error);

// Before each pass: services the connection and sets the frame's merged
// keys; false while the other player's keys for the frame are not in.
bool onlineBeforePass();

// After each pass that ran: records the frame and checks the state.
void onlineAfterPass();

enum class OnlinePhase : std::uint8_t {
    Connecting,
    Queueing,      // a quick player waits for another
    AwaitingPeer,  // the host shows its code; the other asks to join
    Agreeing,      // the seed's commitments and reveals
    Playing,
    // Ends: a sentence on screen until Esc or Q.
    OtherLeft,  // then the game goes on at the title as a local game
    CannotReachServer,
    ServerRefused,
    ServerWentAway,
    GameTaken,
    OtherVersion,
    OtherDelay,  // the two would play with different input delays
    WrongCode,   // the key exchange failed: the code is burnt
    OutOfStep,
    Finished,  // this player left, or the end above was dismissed
    // An end: nobody answered the Hello (no game is waiting with the code:
    // it has ended, or never was).
    NoSuchGame,
};

struct OnlineReport {
    OnlinePhase phase = OnlinePhase::Connecting;
    std::string code;               // the game's code, as shown; quick: its subjects' name
    std::uint32_t framesRun = 0;    // lockstep frames run
    std::uint32_t otherHolds = 0;   // the other has this machine's keys below this frame
    std::uint32_t toldHolding = 0;  // the other was last told this machine has its keys below this
    std::uint32_t seed = 0;         // once agreed
    std::uint64_t pairingMs = 0;    // from connected to playing
    std::array<std::uint8_t, 32> seedHalf{};  // this machine's, once agreed
    std::uint32_t waitedPasses = 0;           // passes held back for keys while playing
    std::uint32_t waitedFrames = 0;           // frames that had to wait for keys at all
    std::uint32_t pacedFrames = 0;            // frames held a moment to keep even with the other
    std::uint32_t messagesSent = 0;           // every message this machine published
    std::uint32_t mostHandledInPass = 0;      // the most messages taken in one pass
    std::array<std::uint32_t, decodeResultCount> received{};  // by decode result
    std::string replayPath;                                   // written when out of step
    std::string failure;               // the one stderr line of an end, if any
    std::string shown;                 // the online lines on screen, as last drawn
    bool serverLost = false;           // the connection is down and being tried again
    bool otherPaused = false;          // the other's game is hidden and waits
    bool otherGone = false;            // the server holds no connection of the other's
    std::uint32_t caughtUpFrames = 0;  // frames run unseen on coming back
    std::uint32_t quickWaiting = 0;    // quick: how many wait on the server, as last read
    std::uint32_t quickTickets = 0;    // quick: tickets written, one a key
    std::uint32_t quickStills = 0;     // quick: still-waiting notes, written as the waiter
    std::uint8_t player = 0;           // once known
    // Battles begun on the result screen by both players' Space.
    std::uint32_t rematches = 0;
    std::string watchCode;  // the host's, for spectators, once playing
    std::uint32_t watchRecordsSent = 0;
};

const OnlineReport& onlineReport();

// Between passes, or while the passes have stopped (a hidden page): takes
// what the server delivered and keeps the connection alive; a hidden game
// tells the other now and then that it waits.
void serviceOnlineConnection();

// This machine's game can no longer be seen (a page in a background tab): it
// waits, and the other player is told, until it is seen again.
void setOnlineHidden(bool hidden);

// Leaves at once, telling the other player, as a page does when it closes.
void leaveOnlineNow();

// The merged keys and the state as the frame about to run sees them; for
// tools that log frames. Valid in an afterPass hook added after online play's.
std::uint8_t lastMergedKeys();
