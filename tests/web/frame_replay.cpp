// Plays a key script from a seed with no window and prints a hash of every
// finished frame, one per line. The desktop build and the browser build of
// this same program must print the same lines: that is the proof that both
// compilers and both C libraries make the same game, frame for frame.
//
//   zendorak_frame_replay [--time] SEED SCRIPT [LAST_FRAME_FILE]
//
// SCRIPT is the script's text itself (the browser build has no files), one
// step per line, '#' starting a comment:
//   hold N KEY...   hold exactly these keys for N frames; KEY is a name (esc q
//                   enter l space up left right down) or a set-1 code; none
//                   for no key
//   gun N FORTRESS  both players aim at that fortress (1 or 2) and fire, turn
//                   after turn, for N frames or until the battle ends
//   mash N SEED     N frames of random keys from a generator of its own; Esc
//                   only where the game ignores it, so the game goes on
//   angles 0        no frame: the bits of cos and sin of every whole degree,
//                   as the game works them out, one line per degree
//   computer 0 LEVEL
//                   no frame: from here on player 2 is the computer (easy,
//                   normal or hard), which plays its turns through the key
//                   table before each pass, as in the game
//   record 0        no frame: from here on every battle is recorded by the
//                   game's recorder, and printed as it ends on a line of its
//                   own: "replay " and the replay as the text of a link
//   replay N TEXT   plays the replay TEXT (a link's text) back through the
//                   game's replay player, all but its last N frames
// The hash covers the screen's pixels and the game record's numbers, so a
// difference shows in the frame it arises, not only once it is drawn. With a
// file name, the last frame's pixels are also written there, raw. With
// --time, the time each pass took goes to standard error instead, for the
// benchmarks.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ballistics/shot.h"
#include "battlefield/sprites.h"
#include "computer/computer_player.h"
#include "core/degrees.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "replay/replay_format.h"
#include "replay/replay_player.h"
#include "replay/replay_recorder.h"
#include "session/game_session.h"

namespace {

// Bits of a value, so that floats are hashed as stored.
template <typename T>
std::uint32_t bitsOf(T value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, std::min(sizeof(bits), sizeof(value)));
    return bits;
}

unsigned long long bitsOf64(double value) {
    unsigned long long bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct FrameHash {
    std::uint64_t value = 0xCBF29CE484222325ULL;
    void add(std::uint64_t word) { value = (value ^ word) * 0x100000001B3ULL; }
};

std::uint64_t hashFrame() {
    // Four interleaved hashes of the pixels, so that the multiplications need
    // not wait for each other; then one over them and the record.
    std::array<FrameHash, 4> lanes{};
    const Colour* pixels = imagePixels(screenImage());
    for (int i = 0; i < screenWidth * screenHeight; i += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane].add(pixels[i + lane]);
        }
    }
    FrameHash hash;
    for (const FrameHash& lane : lanes) {
        hash.add(lane.value);
    }
    hash.add(static_cast<std::uint32_t>(game.state));
    hash.add(static_cast<std::uint32_t>(game.language));
    hash.add(game.currentPlayer);
    hash.add(game.turnDelay);
    hash.add(bitsOf(game.cameraX));
    hash.add(bitsOf(game.cameraY));
    for (int p = 1; p <= 2; ++p) {
        hash.add(game.fortressHealth[p]);
        hash.add(bitsOf(game.aimAngle[p]));
        hash.add(game.aimPower[p]);
    }
    hash.add(game.shot.inFlight);
    hash.add(bitsOf(game.shot.time));
    for (const Debris& spark : game.debris) {
        hash.add(spark.active);
        hash.add(bitsOf(spark.x));
        hash.add(bitsOf(spark.y));
        hash.add(bitsOf(spark.life));
    }
    return hash.value;
}

// A small generator of the script's own, the same on every compiler.
struct ScriptRandom {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct Counts {
    long frames = 0;
    int battles = 0;
    int victories = 0;
    int abandoned = 0;
};

Counts counts;
bool timing = false;
std::vector<double> passMicroseconds;

bool gameEnded() {
    return game.state == GameState::Exit;
}

// One frame: the pass, then its hash if it drew one.
void playFrame() {
    const GameState before = game.state;
    if (before == GameState::Exit) {
        return;
    }
    if (timing) {
        const auto start = std::chrono::steady_clock::now();
        runPlayPass();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        passMicroseconds.push_back(took.count());
    } else {
        runPlayPass();
        std::printf("%016llx\n", static_cast<unsigned long long>(hashFrame()));
    }
    ++counts.frames;
    if (before != GameState::Battle && game.state == GameState::Battle) {
        ++counts.battles;
    } else if (before == GameState::Battle && game.state == GameState::GameOver) {
        ++counts.victories;
    } else if (before == GameState::Battle && game.state == GameState::Title) {
        ++counts.abandoned;
    }
}

int keyCodeFor(const std::string& name) {
    static const std::vector<std::pair<std::string, int>> names = {
        {"esc", key::escape}, {"q", key::q},         {"enter", key::enter},
        {"l", key::l},        {"space", key::space}, {"up", key::up},
        {"left", key::left},  {"right", key::right}, {"down", key::down}};
    for (const auto& [keyName, code] : names) {
        if (keyName == name) {
            return code;
        }
    }
    return std::atoi(name.c_str());
}

void hold(int frames, const std::vector<std::string>& keys) {
    releaseAllKeys();
    for (const std::string& name : keys) {
        if (name != "none") {
            setKeyHeld(keyCodeFor(name), true);
        }
    }
    for (int i = 0; i < frames && !gameEnded(); ++i) {
        playFrame();
    }
}

// Whether a shot of this player, at this angle and power, first comes near
// live pixels of the target fortress: the game's flight formula and, roughly,
// its contact test, with no side effects.
bool wouldHit(int player, int angle, int power, int target) {
    ShotState shot = shotFiredBy(player);
    shot.angle = angle;
    shot.power = static_cast<std::uint8_t>(power);
    for (int step = 0; step < 2000; ++step) {
        const ShotPosition position = shotPositionAt(shot, shot.time);
        shot.time = nextFlightTime(shot.time);
        const float x = position.x;
        const float y = position.y;
        if (shotHasLeftWorld(position)) {
            return false;
        }
        const int cx = static_cast<int>(std::nearbyint(x));
        const int cy = static_cast<int>(std::nearbyint(y));
        for (int wy = cy - 3; wy <= cy + 3; ++wy) {
            for (int wx = cx - 3; wx <= cx + 3; ++wx) {
                const int column = wx - game.fortressX[target];
                const int row = wy - game.fortressY[target];
                if (column >= 0 && column < fortressSize && row >= 0 && row < fortressSize &&
                    game.fortressPixels[target][row * fortressSize + column + 1].code !=
                        emptyCode) {
                    return true;
                }
                const Colour pixel =
                    readPixel(game.worldImage, static_cast<float>(wx), static_cast<float>(wy));
                if (pixel == terrainColour) {
                    return false;
                }
            }
        }
    }
    return false;
}

struct Aim {
    int player = 0;
    int angle = -1;
    int power = -1;
};

// Aims near the current aim first, so that little time goes on steering.
Aim chooseAim(ScriptRandom& random, int target) {
    const int p = game.currentPlayer;
    Aim aim{p, random.below(361), 2 + random.below(99)};
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int spread = attempt < 80 ? 20 : 180;
        const int angle =
            std::clamp(game.aimAngle[p] - spread + random.below(2 * spread + 1), 0, 360);
        const int power =
            std::clamp(game.aimPower[p] - spread + random.below(2 * spread + 1), 2, 100);
        if (wouldHit(p, angle, power, target)) {
            return Aim{p, angle, power};
        }
    }
    return aim;
}

void gun(int frames, int target) {
    ScriptRandom random{0x9E3779B9U ^ static_cast<std::uint32_t>(target)};
    Aim aim;
    for (int i = 0; i < frames && game.state == GameState::Battle; ++i) {
        releaseAllKeys();
        const int p = game.currentPlayer;
        if (game.shot.inFlight == 1) {
            aim.player = 0;  // a new aim for the next shot
        } else {
            if (aim.player != p) {
                aim = chooseAim(random, target);
            }
            const int angle = game.aimAngle[p];
            if (angle != aim.angle) {
                // Left counts the angle up and Right down, each wrapping.
                const int upwards = (aim.angle - angle + 361) % 361;
                setKeyHeld(upwards <= 180 ? key::left : key::right, true);
            }
            if (game.aimPower[p] != aim.power) {
                setKeyHeld(game.aimPower[p] < aim.power ? key::up : key::down, true);
            }
            if (angle == aim.angle && game.aimPower[p] == aim.power && game.turnDelay == 0) {
                setKeyHeld(key::enter, true);
            }
        }
        playFrame();
    }
    releaseAllKeys();
}

void mash(int frames, std::uint32_t seed) {
    ScriptRandom random{seed == 0 ? 1U : seed};
    const int keys[] = {key::escape, key::q,     key::enter, key::l, key::space, key::up,
                        key::left,   key::right, key::down,  key::q, key::enter, key::space,
                        key::left,   key::up,    30,         127,    0,          key::enter};
    releaseAllKeys();
    for (int i = 0; i < frames && !gameEnded(); ++i) {
        if (random.below(4) == 0) {
            const int code = keys[random.below(static_cast<int>(std::size(keys)))];
            setKeyHeld(code, !keyDown(code));
        }
        if (game.state == GameState::Title) {
            setKeyHeld(key::escape, false);  // Esc here would end the run
        }
        playFrame();
    }
    releaseAllKeys();
}

void printReplay(const BattleReplay& replay) {
    std::printf("replay %s\n", toBase64Url(encodeReplay(replay)).c_str());
}

void record() {
    startRecording(printReplay);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
}

void playBack(int framesLeftOut, const std::string& text) {
    // The text itself, never a file: the browser build has no files.
    BattleReplay replay;
    std::string error = "not base64url";
    std::vector<std::uint8_t> bytes;
    if (!fromBase64Url(text, bytes) || !decodeReplay(bytes, replay, error)) {
        std::fprintf(stderr, "the replay is refused: %s\n", error.c_str());
        std::exit(2);
    }
    const std::size_t frames = replay.frameKeys.size();
    startReplayPlayer(replay);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    releaseAllKeys();
    for (std::size_t i = 0; i + static_cast<std::size_t>(framesLeftOut) < frames && !gameEnded();
         ++i) {
        playFrame();
    }
}

void printAngles() {
    for (int angle = 0; angle <= 360; ++angle) {
        std::printf("%016llx%016llx%016llx%016llx\n", bitsOf64(cosDegrees(angle)),
                    bitsOf64(sinDegrees(angle)), bitsOf64(cosDegrees(360 - angle)),
                    bitsOf64(sinDegrees(360 - angle)));
    }
}

void printPassTimes() {
    if (passMicroseconds.empty()) {
        return;
    }
    std::vector<double> sorted = passMicroseconds;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&sorted](double share) {
        return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
    };
    std::fprintf(stderr, "passes %zu median %.1f us p10 %.1f us p90 %.1f us\n", sorted.size(),
                 at(0.5), at(0.1), at(0.9));
}

void runScript(const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line) && !gameEnded()) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string step;
        int frames = 0;
        if (!(words >> step >> frames)) {
            continue;
        }
        std::vector<std::string> rest;
        for (std::string word; words >> word;) {
            rest.push_back(word);
        }
        const long argument = rest.empty() ? 0 : std::strtol(rest.front().c_str(), nullptr, 10);
        if (step == "hold") {
            hold(frames, rest);
        } else if (step == "gun") {
            gun(frames, static_cast<int>(argument));
        } else if (step == "angles") {
            printAngles();
        } else if (step == "computer") {
            const std::string level = rest.empty() ? "normal" : rest.front();
            playAgainstComputer(level == "easy"   ? ComputerLevel::Easy
                                : level == "hard" ? ComputerLevel::Hard
                                                  : ComputerLevel::Normal);
        } else if (step == "record") {
            record();
        } else if (step == "replay") {
            playBack(frames, rest.empty() ? std::string() : rest.front());
        } else if (step == "mash") {
            mash(frames, static_cast<std::uint32_t>(argument));
        } else {
            std::fprintf(stderr, "unknown step: %s\n", step.c_str());
            std::exit(2);
        }
    }
}

// The last frame's pixels as they are stored, for the page tests to compare
// the canvas with.
bool writeLastFrame(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(screenWidth) * screenHeight;
    const bool written =
        std::fwrite(imagePixels(screenImage()), sizeof(Colour), count, file) == count;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--time") {
        timing = true;
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr,
                     "usage: zendorak_frame_replay [--time] SEED SCRIPT [LAST_FRAME_FILE]\n");
        return 2;
    }
    startUp();
    seedRandomWith(static_cast<std::uint32_t>(std::strtoul(arguments[0].c_str(), nullptr, 10)));
    runScript(arguments[1]);
    printPassTimes();
    if (arguments.size() == 3 && !writeLastFrame(arguments[2].c_str())) {
        std::fprintf(stderr, "cannot write %s\n", arguments[2].c_str());
        return 1;
    }
    // What the script made of the game, for the test to check it did its job.
    std::fprintf(stderr, "frames %ld battles %d victories %d abandoned %d\n", counts.frames,
                 counts.battles, counts.victories, counts.abandoned);
    return 0;
}
