// The size of battles as replays: plays BATTLES battles headless (200 by
// default), the computer against player 1's scripted harmless shot, each to
// its end (or 200,000 frames, then recorded as far as it went, and counted),
// records them with the game's own recorder and prints the spread of the
// replays in bytes (smallest, tenth, quarter, median, three quarters, ninetieth
// and largest), of their links in characters and of their frames. A line on
// standard error every 20 battles shows a long run's progress.
//
//   zendorak_replay_sizes [BATTLES] [normal|hard|easy]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "computer_duel.h"
#include "modes/battle_replays.h"
#include "replay/replay_recorder.h"

namespace {

std::vector<BattleReplay> battles;

void keep(const BattleReplay& replay) {
    battles.push_back(replay);
}

ComputerLevel levelNamed(const std::string& name) {
    if (name == "easy") {
        return ComputerLevel::Easy;
    }
    return name == "hard" ? ComputerLevel::Hard : ComputerLevel::Normal;
}

void printSpread(const char* what, std::vector<std::size_t> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&values](std::size_t percent) {
        return values[(values.size() - 1) * percent / 100];
    };
    std::printf("%-16s min %6zu  p10 %6zu  p25 %6zu  median %6zu  p75 %6zu  p90 %6zu  max %6zu\n",
                what, values.front(), at(10), at(25), at(50), at(75), at(90), values.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string levelName = argc > 2 ? argv[2] : "normal";
    const ComputerLevel level = levelNamed(levelName);
    std::vector<std::size_t> bytes;
    std::vector<std::size_t> links;
    std::vector<std::size_t> frames;
    int unfinished = 0;
    for (int seed = 1; seed <= count; ++seed) {
        battles.clear();
        destroyImage(game.worldImage);
        game = GameSession{};
        releaseAllKeys();
        clearPassHooks();
        playAgainstComputer(level);
        startRecording(keep);
        addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
        startPlay();
        seedRandomWith(static_cast<std::uint32_t>(seed));
        setKeyHeld(key::space, true);
        for (long frame = 0; frame < 200000 && battles.empty(); ++frame) {
            runPlayPass();
            holdHarmlessShotKeys();
        }
        if (battles.empty()) {
            ++unfinished;
            battles.push_back(recordedBattle());
        }
        stopRecording();
        stopComputerPlayer();
        bytes.push_back(encodeReplay(battles.front()).size());
        links.push_back(replayLinkOf(battles.front()).size());
        frames.push_back(battles.front().frameKeys.size());
        if (seed % 20 == 0) {
            std::fprintf(stderr, "%d battles played\n", seed);
        }
    }
    std::printf("%d battles at %s (%d cut at 200000 frames)\n", count, levelName.c_str(),
                unfinished);
    printSpread("replay bytes", bytes);
    printSpread("link characters", links);
    printSpread("frames", frames);
    return 0;
}
