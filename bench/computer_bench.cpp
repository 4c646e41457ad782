// The computer opponent's cost and strength. Its search is spread over the
// first frames of its turn: the longest frame of a battle against it is set
// beside the median frame, and the search of one decision is timed whole.
// The strength benchmark plays the 200 seeded duels whose figures the tests
// check on fewer seeds. Frames are timed on the thread's own CPU clock, so
// that another program taking the core does not count against the game.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "computer_duel.h"
#include "game/main_loop.h"

namespace {

double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

constexpr std::uint32_t timedSeeds = 8;

// Whole battles frame by frame, every pass timed; each battle is played
// three times over and each frame keeps its least time, which strips what
// other programs on the machine add (the frames are the same every time).
// The longest pass of the computer's turns is set beside the median pass.
struct PassTime {
    double pass;      // the whole pass, the computer's hook included
    double computer;  // the computer's hook alone
};

std::vector<PassTime> passTimes(std::uint32_t seed, ComputerLevel level,
                                std::vector<bool>& computerTurn) {
    std::vector<PassTime> times;
    computerTurn.clear();
    startComputerBattle(seed, level);
    int shotsSeen = 0;
    bool flying = false;
    while (game.state == GameState::Battle && shotsSeen < 3) {
        holdHarmlessShotKeys();
        const bool itsTurn = game.currentPlayer == computerSeat;
        // runPlayPass, with the computer's hook (its only one) timed apart.
        const double start = threadMicroseconds();
        computerBeforePass();
        const double hooked = threadMicroseconds();
        runLoopPass();
        const double end = threadMicroseconds();
        times.push_back({end - start, hooked - start});
        computerTurn.push_back(itsTurn);
        if (itsTurn && !flying && game.shot.inFlight != 0) {
            ++shotsSeen;
        }
        flying = game.shot.inFlight != 0;
    }
    return times;
}

void BM_ComputerTurnFrames(benchmark::State& state) {
    const auto level = static_cast<ComputerLevel>(state.range(0));
    constexpr int repeats = 3;
    std::vector<double> all;
    std::vector<double> computerTurn;
    double longestWork = 0.0;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= timedSeeds; ++seed) {
            std::vector<bool> itsTurn;
            std::vector<PassTime> least = passTimes(seed, level, itsTurn);
            for (int repeat = 1; repeat < repeats; ++repeat) {
                const std::vector<PassTime> again = passTimes(seed, level, itsTurn);
                for (std::size_t i = 0; i < least.size() && i < again.size(); ++i) {
                    least[i].pass = std::min(least[i].pass, again[i].pass);
                    least[i].computer = std::min(least[i].computer, again[i].computer);
                }
            }
            for (std::size_t i = 0; i < least.size(); ++i) {
                all.push_back(least[i].pass);
                longestWork = std::max(longestWork, least[i].computer);
                if (itsTurn[i]) {
                    computerTurn.push_back(least[i].pass);
                }
            }
        }
    }
    stopComputerPlayer();
    const double medianFrame = median(all);
    const double longest = *std::max_element(computerTurn.begin(), computerTurn.end());
    state.counters["median_frame_us"] = medianFrame;
    state.counters["median_computer_frame_us"] = median(computerTurn);
    state.counters["longest_computer_frame_us"] = longest;
    state.counters["longest_frame_us"] = *std::max_element(all.begin(), all.end());
    state.counters["excess_ms"] = (longest - medianFrame) / 1000.0;
    state.counters["longest_computer_work_us"] = longestWork;
    state.counters["frames"] = static_cast<double>(all.size());
}
BENCHMARK(BM_ComputerTurnFrames)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// One decision's whole search, as if done in one frame: the median over
// every computer shot of the seeded battles.
void BM_ComputerDecision(benchmark::State& state) {
    std::vector<double> decisions;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= timedSeeds; ++seed) {
            startComputerBattle(seed, ComputerLevel::Hard);
            computerBeforePass();
            for (int shot = 0; shot < 5 && game.state == GameState::Battle; ++shot) {
                flyShot(1, harmlessAngle, harmlessPower);
                const double start = threadMicroseconds();
                const AimChoice aim = computerShotNow();
                decisions.push_back(threadMicroseconds() - start);
                flyShot(computerSeat, aim.angle, aim.power);
            }
        }
    }
    stopComputerPlayer();
    state.counters["median_decision_ms"] = median(decisions) / 1000.0;
    state.counters["longest_decision_ms"] =
        *std::max_element(decisions.begin(), decisions.end()) / 1000.0;
    state.counters["decisions"] = static_cast<double>(decisions.size());
}
BENCHMARK(BM_ComputerDecision)->Iterations(1)->Unit(benchmark::kMillisecond);

// The strength figures over 200 seeded duels, the computer's first 10 shots
// of each.
void BM_ComputerStrength(benchmark::State& state) {
    const auto level = static_cast<ComputerLevel>(state.range(0));
    constexpr std::uint32_t seeds = 200;
    DuelFigures figures;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
            countDuel(playQuickDuel(seed, level, 10), figures);
        }
    }
    stopComputerPlayer();
    const double battles = figures.battles;
    state.counters["hit_within_1_pct"] = 100.0 * figures.hitWithin[1] / battles;
    state.counters["hit_within_2_pct"] = 100.0 * figures.hitWithin[2] / battles;
    state.counters["hit_within_5_pct"] = 100.0 * figures.hitWithin[5] / battles;
    state.counters["hit_within_10_pct"] = 100.0 * figures.hitWithin[10] / battles;
    state.counters["later_damage_pct"] =
        figures.laterShots == 0 ? 0.0 : 100.0 * figures.laterDamaging / figures.laterShots;
    state.counters["mean_shots_to_first_hit"] =
        figures.battlesWithHit == 0
            ? 0.0
            : static_cast<double>(figures.shotsToFirstHit) / figures.battlesWithHit;
    state.counters["battles_never_hit"] = battles - figures.battlesWithHit;
}
BENCHMARK(BM_ComputerStrength)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
