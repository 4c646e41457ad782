// The size of battles as replays: plays BATTLES battles headless (200 by
// default), each to its end (or 200,000 frames, then recorded as far as it
// went, and counted), records them with the game's own recorder and prints
// the spread of the replays in bytes (smallest, tenth, quarter, median, three
// quarters, ninetieth and largest), of their links in characters and of
// their frames. Standard error gets a line for each battle (its seed,
// levels, bytes and frames), and one every 20 battles, to follow a long run
// or to put the figures of runs split over seeds together.
//
// With a level, the computer at that level plays player 2 against player 1's
// scripted harmless shot. With "computers" the computer plays both players,
// battle by battle through the nine pairings of levels (1800 battles are 200
// of each), and the replay bytes of each pairing get a line of their own.
//
// Seeds run from FIRST (1 by default), so a long run can be split over
// processes: the pairing goes with the seed.
//
//   zendorak_replay_sizes [BATTLES] [normal|hard|easy|computers] [FIRST]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "computer_duel.h"
#include "modes/battle_replays.h"
#include "replay/replay_recorder.h"

namespace {

constexpr long frameLimit = 200000;

constexpr ComputerLevel levels[] = {ComputerLevel::Easy, ComputerLevel::Normal,
                                    ComputerLevel::Hard};
constexpr const char* levelNames[] = {"easy", "normal", "hard"};
constexpr int levelCount = 3;

std::vector<BattleReplay> battles;

void keep(const BattleReplay& replay) {
    battles.push_back(replay);
}

// The level's index in `levels`, or -1 for the computer in both seats.
int levelNamed(const std::string& name) {
    if (name == "computers") {
        return -1;
    }
    if (name == "easy") {
        return 0;
    }
    return name == "hard" ? 2 : 1;
}

// Argument `at` as a number, or `fallback` when it is not given.
int argumentOr(int argc, char** argv, int at, int fallback) {
    return argc > at ? static_cast<int>(std::strtol(argv[at], nullptr, 10)) : fallback;
}

void printSpread(const char* what, std::vector<std::size_t> values) {
    if (values.empty()) {
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&values](std::size_t percent) {
        return values[(values.size() - 1) * percent / 100];
    };
    std::printf("%-16s min %6zu  p10 %6zu  p25 %6zu  median %6zu  p75 %6zu  p90 %6zu  max %6zu\n",
                what, values.front(), at(10), at(25), at(50), at(75), at(90), values.back());
}

// One battle from `seed`, recorded from the title frame that starts it.
// `level` at or above 0: the computer plays player 2 at that level against
// the scripted shot; below 0: the computer plays both, `first` and `second`.
BattleReplay recordBattle(std::uint32_t seed, int level, int first, int second, bool& cut) {
    battles.clear();
    destroyImage(game.worldImage);
    game = GameSession{};
    releaseAllKeys();
    clearPassHooks();
    stopComputerPlayer();
    if (level >= 0) {
        playAgainstComputer(levels[level]);
    } else {
        playComputerAgainstComputer(levels[first], levels[second]);
    }
    startRecording(keep);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
    startPlay();
    seedRandomWith(seed);
    setKeyHeld(key::space, true);
    for (long frame = 0; frame < frameLimit && battles.empty(); ++frame) {
        runPlayPass();
        if (level >= 0) {
            holdHarmlessShotKeys();
        } else {
            releaseAllKeys();
        }
    }
    cut = battles.empty();
    if (cut) {
        battles.push_back(recordedBattle());
    }
    stopRecording();
    stopComputerPlayer();
    return battles.front();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argumentOr(argc, argv, 1, 200);
    const std::string levelName = argc > 2 ? argv[2] : "normal";
    const int level = levelNamed(levelName);
    const int firstSeed = argumentOr(argc, argv, 3, 1);
    std::vector<std::size_t> bytes;
    std::vector<std::size_t> links;
    std::vector<std::size_t> frames;
    std::vector<std::size_t> pairingBytes[levelCount][levelCount];
    int unfinished = 0;
    for (int seed = firstSeed; seed < firstSeed + count; ++seed) {
        // Player 1's level changes every battle, player 2's every third.
        const int first = (seed - 1) % levelCount;
        const int second = (seed - 1) / levelCount % levelCount;
        bool cut = false;
        const BattleReplay battle =
            recordBattle(static_cast<std::uint32_t>(seed), level, first, second, cut);
        unfinished += cut ? 1 : 0;
        bytes.push_back(encodeReplay(battle).size());
        links.push_back(replayLinkOf(battle).size());
        frames.push_back(battle.frameKeys.size());
        pairingBytes[first][second].push_back(bytes.back());
        static_cast<void>(std::fprintf(stderr, "seed %d %s v %s: %zu bytes, %zu frames%s\n", seed,
                                       level >= 0 ? "script" : levelNames[first],
                                       levelNames[level >= 0 ? level : second], bytes.back(),
                                       frames.back(), cut ? " (cut)" : ""));
        const int played = seed - firstSeed + 1;
        if (played % 20 == 0) {
            static_cast<void>(std::fprintf(stderr, "%d battles played\n", played));
        }
    }
    if (level >= 0) {
        std::printf("%d battles at %s (%d cut at %ld frames)\n", count, levelName.c_str(),
                    unfinished, frameLimit);
    } else {
        std::printf("%d battles of the computer against itself (%d cut at %ld frames)\n", count,
                    unfinished, frameLimit);
    }
    printSpread("replay bytes", bytes);
    printSpread("link characters", links);
    printSpread("frames", frames);
    if (level >= 0) {
        return 0;
    }
    std::printf("replay bytes by pairing (player 1 v player 2):\n");
    for (int one = 0; one < levelCount; ++one) {
        for (int two = 0; two < levelCount; ++two) {
            const std::string pairing = std::string(levelNames[one]) + " v " + levelNames[two];
            printSpread(pairing.c_str(), pairingBytes[one][two]);
        }
    }
    return 0;
}
