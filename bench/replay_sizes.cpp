// The size of battles as replays: plays BATTLES battles headless (200 by
// default), the computer against player 1's scripted harmless shot, each to
// its end (or 200,000 frames, then recorded as far as it went, and counted),
// records them with the game's own recorder and prints the median and
// largest replay in bytes and as link text.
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

std::size_t median(std::vector<std::size_t> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const ComputerLevel level = levelNamed(argc > 2 ? argv[2] : "normal");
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
    }
    std::printf(
        "%d battles (%d cut at 200000 frames): replay bytes median %zu, max %zu; link characters "
        "median %zu, "
        "max %zu; frames median %zu, max %zu\n",
        count, unfinished, median(bytes), *std::max_element(bytes.begin(), bytes.end()),
        median(links), *std::max_element(links.begin(), links.end()), median(frames),
        *std::max_element(frames.begin(), frames.end()));
    return 0;
}
