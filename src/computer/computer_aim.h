// The computer player's aim: it tries shots through the game's own flight
// function against the world as it stands and sorts them by where they end.
// It reads the record only; nothing here changes the game.
#pragma once

#include <cstdint>

// How a tried shot ends, as the impact test would see it.
enum class ShotEnd : std::uint8_t { HitsTarget, HitsSelf, Ground, LeavesWorld };

struct TriedShot {
    ShotEnd end;
    std::int32_t x;  // world point of the contact, or where the shot left
    std::int32_t y;
};

struct AimChoice {
    std::int32_t angle = 0;
    std::int32_t power = 0;
    bool found = false;
};

// What one computer turn looks for. With `wantHit` it takes the shot that
// hits the target with the least turning of the barrel, or else the one
// ending closest to the target; without, the miss ending closest to
// (missX, missY), which never hits either fortress.
struct AimGoal {
    int shooter = 2;
    bool wantHit = true;
    std::int32_t missX = 0;
    std::int32_t missY = 0;
};

// Looks at the world for a new search: where the ground and the fortress
// boxes begin in each column, and where the target's live pixels lie.
void startAimSearch(const AimGoal& goal);

// Tries up to `budget` more shots; true once every shot has been tried.
bool continueAimSearch(int budget);

// The best shot found so far.
AimChoice aimSearchChoice();

// The centre of the live pixels of the shooter's target, where misses are
// measured from; the box's centre when none is left.
void targetCentre(int shooter, std::int32_t& x, std::int32_t& y);

// Every shot tried in one search; what the search walks through.
int aimSearchSize();

// One shot at this angle and power, flown on a still world: where it ends.
// The search must have been started, for its picture of the world.
TriedShot tryShot(int shooter, std::int32_t angle, std::int32_t power);
