// Watching an online game: a spectator reads the host's watch records from
// the server, catches up with the game so far without drawing its frames,
// then shows it live, a little behind the players. It sends the players
// nothing and holds none of their keys, so it can neither steer the game nor
// slow it. Added to the play loop as a hook, as online play is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "online/online_message.h"

struct WatchSetup {
    std::string code;  // the watch code, as typed or carried by a link
    std::string server = "nats://127.0.0.1:4222";
    std::string trustFile;  // tls://: the CA certificates to check the server by
    // Tools: called after every frame of the game that ran here, caught up
    // or shown, with its number from 0.
    void (*frameRan)(std::uint32_t frame) = nullptr;
    // Tests only: how long a stream may stay silent before it is no game.
    std::uint64_t noGameMs = 10000;
};

enum class WatchPhase : std::uint8_t {
    Connecting,
    Waiting,  // connected, the first record not yet in
    Watching,
    // Ends: a sentence on screen until Esc or Q.
    Ended,  // every frame of the game has been shown
    CannotReachServer,
    ServerRefused,
    ServerWentAway,
    NoGame,
    Finished,
};

struct WatchReport {
    WatchPhase phase = WatchPhase::Connecting;
    std::uint32_t framesRun = 0;       // frames of the game run here
    std::uint32_t framesKnown = 0;     // frames whose keys have arrived
    std::uint32_t framesCaughtUp = 0;  // of framesRun, run without being drawn
    std::uint64_t catchUpMs = 0;       // from the first record to the first live frame
    std::uint32_t recordsTaken = 0;
    std::array<std::uint32_t, decodeResultCount> received{};  // by decode result
    std::string failure;  // the one stderr line of an end, if any
    std::string shown;    // the lines on screen, as last drawn
};

// Checks the code and the server's address and starts connecting; false
// with one line in `error` when either is wrong.
bool startWatching(const WatchSetup& setup, std::string& error);

// The play-loop hook: false while the next frame's keys are not in.
bool watchBeforePass();
void watchAfterPass();

const WatchReport& watchReport();

// What a watched game falls back to: frames behind the newest known before
// a frame is shown live, and how far behind it may fall before the rest is
// caught up without drawing.
constexpr std::uint32_t watchLiveLagFrames = 2 * 10;
constexpr std::uint32_t watchCatchUpAboveFrames = 100;
