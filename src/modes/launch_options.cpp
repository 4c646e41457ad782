// The command line, read strictly: an unknown option, a missing value or two
// ways to play at once is an error, never a guess.
#include "modes/launch_options.h"

#include <string_view>

namespace {

// Matches exact lowercase words only; on false, level is left as it was.
bool readLevel(std::string_view word, ComputerLevel& level) {
    if (word == "easy") {
        level = ComputerLevel::Easy;
    } else if (word == "normal") {
        level = ComputerLevel::Normal;
    } else if (word == "hard") {
        level = ComputerLevel::Hard;
    } else {
        return false;
    }
    return true;
}

// Classic is the default and no option chooses it, so any other mode means one was already chosen:
// "--quick --quick" is refused just as "--quick --host" is.
bool choose(LaunchOptions& options, PlayMode mode, std::string& error) {
    if (options.mode != PlayMode::Classic) {
        error = "choose one of --host, --join, --quick, --watch, --computer and --replay";
        return false;
    }
    options.mode = mode;
    return true;
}

}  // namespace

bool readLaunchOptions(std::span<const char* const> arguments, LaunchOptions& options,
                       std::string& error) {
    bool serverGiven = false;
    // Each option that takes a value moves i past it with ++i, so a value is never read again as
    // an option.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Only says that another argument follows; an option that needs a value takes it whatever
        // it looks like, so "--join --quick" makes "--quick" the code.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--help" || argument == "-h") {
            // Reading goes on after --help, so a bad argument later still answers false.
            options.help = true;
        } else if (argument == "--host") {
            if (!choose(options, PlayMode::Host, error)) {
                return false;
            }
            // A code after it: back to that game, which the other plays on.
            if (hasValue && !std::string_view(arguments[i + 1]).starts_with("-")) {
                options.joinCode = arguments[++i];
            }
        } else if (argument == "--join") {
            // The missing value is checked before choose, so "--quick --join" reports the missing
            // code rather than two ways to play.
            if (!hasValue) {
                error = "--join needs the code of the game to join";
                return false;
            }
            if (!choose(options, PlayMode::Join, error)) {
                return false;
            }
            // Shares joinCode with --host CODE; the two cannot both be given, since each chooses a
            // mode.
            options.joinCode = arguments[++i];
        } else if (argument == "--quick") {
            if (!choose(options, PlayMode::Quick, error)) {
                return false;
            }
        } else if (argument == "--watch") {
            if (!hasValue) {
                error = "--watch needs the watch code the host handed out";
                return false;
            }
            if (!choose(options, PlayMode::Watch, error)) {
                return false;
            }
            options.watchCode = arguments[++i];
        } else if (argument == "--server") {
            if (!hasValue) {
                error = "--server needs an address, such as nats://127.0.0.1:4222";
                return false;
            }
            options.server = arguments[++i];
            // Kept apart from the value because server has a default, which must not count as
            // given.
            serverGiven = true;
        } else if (argument == "--ca") {
            if (!hasValue) {
                error = "--ca needs a file of CA certificates (PEM)";
                return false;
            }
            // Takes any following word; whether it fits the server is checked only after the loop.
            options.caFile = arguments[++i];
        } else if (argument == "--computer") {
            if (!choose(options, PlayMode::Computer, error)) {
                return false;
            }
            // "--computer hard" sets Hard; "--computer" alone, or followed by an option, keeps the
            // Normal that LaunchOptions starts with.
            if (hasValue && !std::string_view(arguments[i + 1]).starts_with("-")) {
                if (!readLevel(arguments[++i], options.level)) {
                    // i has already moved onto the word, so the message quotes it.
                    error = "unknown computer level '" + std::string(arguments[i]) +
                            "' (easy, normal or hard)";
                    return false;
                }
            }
        } else if (argument == "--record") {
            if (!hasValue) {
                error = "--record needs the file to write each battle's replay to";
                return false;
            }
            options.recordFile = arguments[++i];
        } else if (argument == "--replay-link") {
            options.replayLink = true;
        } else if (argument == "--replay") {
            if (!hasValue) {
                error = "--replay needs a replay file or link";
                return false;
            }
            if (!choose(options, PlayMode::Replay, error)) {
                return false;
            }
            options.replaySource = arguments[++i];
        } else {
            // Plain words with no option before them land here too, such as "easy" given without
            // --computer.
            error = "unknown option '" + std::string(argument) + "' (try --help)";
            return false;
        }
    }
    // These checks run after the loop, so they hold whatever order the options came in.
    if (serverGiven && options.mode != PlayMode::Host && options.mode != PlayMode::Join &&
        options.mode != PlayMode::Quick && options.mode != PlayMode::Watch) {
        error = "--server goes with --host, --join, --quick or --watch";
        return false;
    }
    if (!options.caFile.empty() && !options.server.starts_with("tls://")) {
        error = "--ca goes with a tls:// server (--server tls://HOST:PORT)";
        return false;
    }
    // --replay-link counts here just as a non-empty record file does.
    if ((options.mode == PlayMode::Replay || options.mode == PlayMode::Watch) &&
        (!options.recordFile.empty() || options.replayLink)) {
        error = "--record and --replay-link record battles played, not --replay or --watch";
        return false;
    }
    return true;
}

// A string literal, so the pointer stays valid for the whole run and the caller never frees it.
const char* launchUsage() {
    return "Usage: zendorak [OPTION]\n"
           "With no option, two players share one keyboard.\n"
           "  --computer [easy|normal|hard]  play against the computer (normal by default)\n"
           "  --host                         start an online game and show its code\n"
           "  --host CODE                    come back as its host to the online game\n"
           "                                 with this code, after this game closed\n"
           "  --join CODE                    join the online game with this code, or\n"
           "                                 come back to it after this game closed\n"
           "  --quick                        play online with anyone else waiting on the\n"
           "                                 server (Esc leaves the queue)\n"
           "  --watch CODE                   watch an online game live with the watch code\n"
           "                                 its host handed out (the host prints it)\n"
           "  --server nats://HOST:PORT      the message server of an online game\n"
           "                                 (nats://127.0.0.1:4222 by default;\n"
           "                                 tls://HOST:PORT encrypts the connection)\n"
           "  --ca FILE                      check a tls:// server's certificate against\n"
           "                                 the CA certificates in FILE, not the system's\n"
           "  --record FILE                  write each battle's replay to FILE as it ends\n"
           "                                 (the latest battle stays)\n"
           "  --replay-link                  print each battle's replay as a link as it ends\n"
           "  --replay FILE|LINK             play a recorded battle back (F held: faster),\n"
           "                                 then go on as usual\n"
           "  --help                         show this help and quit\n";
}
