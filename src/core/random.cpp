// MT19937 behind one call: randomUnit gives the next 32-bit output / 2^32.
#include "core/random.h"

#include <chrono>
#include <deque>
#include <random>

#include "core/test_hooks.h"

namespace {

// Default-constructed, which is the default_seed state, so seedInUse below matches it even before
// any seeding.
std::mt19937 generator;
std::deque<double> queuedUnits;
std::uint32_t seedInUse = std::mt19937::default_seed;
// Counts only generator outputs and not queued values, so seedRandomAfterDraws with this count
// restores the generator's position.
std::uint64_t unitsDrawn = 0;

}  // namespace

void seedRandom() {
    // One 32-bit seed, folded from the clock, so that a replay can name it.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const auto wide = static_cast<std::uint64_t>(ticks);
    // XOR-ing the high half onto the low half keeps changes in either half of the tick count in
    // the 32-bit seed.
    seedRandomWith(static_cast<std::uint32_t>(wide ^ (wide >> 32)));
}

void seedRandomWith(std::uint32_t seed) {
    generator.seed(seed);
    seedInUse = seed;
    unitsDrawn = 0;
}

std::uint32_t randomSeedInUse() {
    return seedInUse;
}

std::uint64_t randomUnitsDrawn() {
    return unitsDrawn;
}

void seedRandomAfterDraws(std::uint32_t seed, std::uint64_t draws) {
    seedRandomWith(seed);
    // Each randomUnit takes exactly one 32-bit output, so discarding `draws` outputs lands where
    // that many randomUnit calls would have left the generator.
    generator.discard(draws);
    unitsDrawn = draws;
}

double randomUnit() {
    if (!queuedUnits.empty()) {
        const double value = queuedUnits.front();
        queuedUnits.pop_front();
        return value;
    }
    ++unitsDrawn;
    // The largest output gives 1 - 2^-32, which a double holds exactly, so the result stays below
    // 1.
    return static_cast<double>(generator()) / 4294967296.0;
}

void queueRandomUnits(std::initializer_list<double> values) {
    queuedUnits.insert(queuedUnits.end(), values.begin(), values.end());
}

void clearQueuedRandomUnits() {
    queuedUnits.clear();
}
