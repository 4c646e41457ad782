// The command line: no options is the classic two-player game; the options
// open the other ways to play.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "computer/computer_player.h"

enum class PlayMode : std::uint8_t { Classic, Host, Join, Quick, Computer, Replay, Watch };

struct LaunchOptions {
    PlayMode mode = PlayMode::Classic;
    std::string joinCode;                          // --join CODE, --host CODE
    std::string watchCode;                         // --watch CODE
    std::string server = "nats://127.0.0.1:4222";  // --server nats://HOST:PORT
    std::string caFile;  // --ca FILE: the CA certificates a tls:// server is checked by
    ComputerLevel level = ComputerLevel::Normal;  // --computer [easy|normal|hard]
    std::string recordFile;    // --record FILE: each battle's replay is written there
    bool replayLink = false;   // --replay-link: each battle's replay printed as a link
    std::string replaySource;  // --replay FILE|LINK: play a battle back
    bool help = false;         // --help: print the usage, play nothing
};

// Reads the arguments after the program's name. On a bad one answers false
// and puts one line saying what is wrong (no newline) in `error`.
bool readLaunchOptions(std::span<const char* const> arguments, LaunchOptions& options,
                       std::string& error);

// What --help prints, every option on a line of its own.
const char* launchUsage();
