// The computer player's aim search. Each tried shot flies on the game's own
// flight function, frame by frame, seen as the flight step sees it, and meets
// the world through the impact test's own contact rule. A shot far above
// everything in the columns its shot area spans cannot touch anything, so
// only the frames near the ground ask the contact rule.
#include "computer/computer_aim.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "ballistics/impact.h"
#include "ballistics/shot.h"
#include "battlefield/camera.h"
#include "battlefield/sprites.h"
#include "core/graphics.h"
#include "core/rounding.h"
#include "session/game_session.h"

namespace {

constexpr int lowestPower = 2;
constexpr int highestPower = 100;
constexpr int powerCount = highestPower - lowestPower + 1;
constexpr int angleCount = 89;  // the whole degrees strictly between level and upright
// Misses that end this near the shooter's own fortress are not taken.
constexpr int ownGroundMargin = 16;

struct Search {
    AimGoal goal;
    const Colour* world = nullptr;  // the world picture's pixels
    int firstAngle = 0;
    int next = 0;  // the next shot to try, in angle-major order
    std::int32_t targetX = 0;
    std::int32_t targetY = 0;
    // The first row in each column that the shot could touch: ground or a
    // fortress box; then the least of these over the columns a shot area
    // spans when its pixel is that column or the next.
    std::array<std::int32_t, worldWidth> firstSolidRow{};
    std::array<std::int32_t, worldWidth + 1> nearbySolidRow{};
    std::int32_t areaReach = 0;

    AimChoice hit;
    std::int32_t hitTurning = 0;
    AimChoice closest;
    std::int64_t closestDistance = 0;
    std::int32_t closestTurning = 0;
    AimChoice miss;
    std::int64_t missDistance = 0;
    std::int32_t missTurning = 0;
};

Search search;

// The farthest the shot area reaches from the shot's own pixel, in any
// direction, whichever way its halves round.
std::int32_t shotAreaReach() {
    std::int32_t reach = 0;
    for (std::int32_t at = 0; at <= 1; ++at) {
        const ShotArea area = shotAreaAround(at, at);
        reach = std::max({reach, at - area.left, area.right - at, at - area.top, area.bottom - at});
    }
    return reach;
}

// Safe to skip: every pixel of the shot area lies above the first solid row
// of its column, so none is ground or inside a fortress box. Cheaper than
// the view: the flight step's world pixel (camera plus rounded screen place)
// is never more than half a pixel from the real position, so it is the
// column below the position or the next, and its row is less than one below.
bool farAboveEverything(ShotPosition position) {
    const std::int32_t column = std::clamp(static_cast<std::int32_t>(position.x), 0, worldWidth);
    return static_cast<double>(position.y) + 1.0 + search.areaReach <=
           search.nearbySolidRow[column];
}

TriedShot endedBy(const ShotContact& contact, int shooter) {
    if (contact.kind == ContactKind::Ground) {
        return {ShotEnd::Ground, contact.x, contact.y};
    }
    return {contact.fortress == shooter ? ShotEnd::HitsSelf : ShotEnd::HitsTarget, contact.x,
            contact.y};
}

void mapSolidRows() {
    // Row by row, as the picture lies in memory, with no branch in the inner
    // loop so that the compiler can take several columns at once; every few
    // rows it looks whether every column has met the ground yet.
    constexpr std::int32_t rowsBetweenLooks = 16;
    search.firstSolidRow.fill(worldHeight);
    const Colour* world = search.world;
    for (std::int32_t y = 0; world != nullptr && y < worldHeight; ++y) {
        const Colour* row = world + static_cast<std::size_t>(y) * worldWidth;
        for (std::int32_t x = 0; x < worldWidth; ++x) {
            const bool firstGround =
                search.firstSolidRow[x] == worldHeight && row[x] == terrainColour;
            search.firstSolidRow[x] = firstGround ? y : search.firstSolidRow[x];
        }
        if (y % rowsBetweenLooks == rowsBetweenLooks - 1 &&
            std::find(search.firstSolidRow.begin(), search.firstSolidRow.end(), worldHeight) ==
                search.firstSolidRow.end()) {
            break;
        }
    }
    for (int player = 1; player <= 2; ++player) {
        if (game.fortressAlive[player] != 1) {
            continue;
        }
        const std::int32_t last =
            std::min(game.fortressX[player] + game.fortressWidth[player], worldWidth - 1);
        for (std::int32_t x = std::max(game.fortressX[player], 0); x <= last; ++x) {
            search.firstSolidRow[x] = std::min(search.firstSolidRow[x], game.fortressY[player]);
        }
    }
    search.areaReach = shotAreaReach();
    const std::int32_t reach = search.areaReach;
    for (std::int32_t x = 0; x <= worldWidth; ++x) {
        std::int32_t least = worldHeight;
        for (std::int32_t c = std::max(x - reach, 0); c <= std::min(x + 1 + reach, worldWidth - 1);
             ++c) {
            least = std::min(least, search.firstSolidRow[c]);
        }
        search.nearbySolidRow[x] = least;
    }
}

std::int64_t squaredDistance(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    const std::int64_t dx = x1 - x2;
    const std::int64_t dy = y1 - y2;
    return dx * dx + dy * dy;
}

bool nearOwnFortress(int shooter, const TriedShot& shot) {
    return shot.x >= game.fortressX[shooter] - ownGroundMargin &&
           shot.x <= game.fortressX[shooter] + game.fortressWidth[shooter] + ownGroundMargin &&
           shot.y >= game.fortressY[shooter] - ownGroundMargin;
}

// The frames of turning before this aim is reached: the barrel and the power
// move together, one step a frame each.
std::int32_t turningFrames(std::int32_t angle, std::int32_t power) {
    const int shooter = search.goal.shooter;
    return std::max(std::abs(angle - game.aimAngle[shooter]),
                    std::abs(power - static_cast<std::int32_t>(game.aimPower[shooter])));
}

void weigh(std::int32_t angle, std::int32_t power, const TriedShot& shot) {
    const int shooter = search.goal.shooter;
    const std::int32_t turning = turningFrames(angle, power);
    const AimChoice aim{angle, power, true};
    if (shot.end == ShotEnd::HitsSelf) {
        return;
    }
    if (shot.end == ShotEnd::HitsTarget) {
        if (!search.hit.found || turning < search.hitTurning) {
            search.hit = aim;
            search.hitTurning = turning;
        }
    }
    const std::int64_t distance = squaredDistance(shot.x, shot.y, search.targetX, search.targetY);
    if (!search.closest.found || distance < search.closestDistance ||
        (distance == search.closestDistance && turning < search.closestTurning)) {
        search.closest = aim;
        search.closestDistance = distance;
        search.closestTurning = turning;
    }
    if (shot.end == ShotEnd::HitsTarget || nearOwnFortress(shooter, shot)) {
        return;
    }
    const std::int64_t missDistance =
        squaredDistance(shot.x, shot.y, search.goal.missX, search.goal.missY);
    if (!search.miss.found || missDistance < search.missDistance ||
        (missDistance == search.missDistance && turning < search.missTurning)) {
        search.miss = aim;
        search.missDistance = missDistance;
        search.missTurning = turning;
    }
}

}  // namespace

void targetCentre(int shooter, std::int32_t& x, std::int32_t& y) {
    const int target = shooter == 1 ? 2 : 1;
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    std::int64_t count = 0;
    const int records = game.fortressWidth[target] * game.fortressHeight[target];
    for (int n = 1; n <= records && n <= fortressPixelCapacity; ++n) {
        const FortressPixel& pixel = game.fortressPixels[target][n];
        if (pixel.code != emptyCode) {
            sumX += pixel.x;
            sumY += pixel.y;
            ++count;
        }
    }
    if (count == 0) {
        x = game.fortressX[target] + game.fortressWidth[target] / 2;
        y = game.fortressY[target] + game.fortressHeight[target] / 2;
        return;
    }
    x = static_cast<std::int32_t>(sumX / count);
    y = static_cast<std::int32_t>(sumY / count);
}

void startAimSearch(const AimGoal& goal) {
    search = Search{};
    search.goal = goal;
    search.world = imagePixels(game.worldImage);
    const int target = goal.shooter == 1 ? 2 : 1;
    search.firstAngle = game.fortressX[target] < game.fortressX[goal.shooter] ? 91 : 1;
    targetCentre(goal.shooter, search.targetX, search.targetY);
    mapSolidRows();
}

int aimSearchSize() {
    return angleCount * powerCount;
}

bool continueAimSearch(int budget) {
    for (int tried = 0; tried < budget && search.next < aimSearchSize(); ++tried, ++search.next) {
        const std::int32_t angle = search.firstAngle + search.next / powerCount;
        const std::int32_t power = lowestPower + search.next % powerCount;
        weigh(angle, power, tryShot(search.goal.shooter, angle, power));
    }
    return search.next >= aimSearchSize();
}

AimChoice aimSearchChoice() {
    if (search.goal.wantHit) {
        return search.hit.found ? search.hit : search.closest;
    }
    return search.miss.found ? search.miss : search.closest;
}

TriedShot tryShot(int shooter, std::int32_t angle, std::int32_t power) {
    ShotState shot = shotFiredBy(shooter);
    shot.angle = angle;
    shot.power = static_cast<std::uint8_t>(power);
    // Every flight ends: gravity carries it below the world at last.
    for (;;) {
        const ShotPosition position = shotPositionAt(shot, shot.time);
        shot.time = nextFlightTime(shot.time);
        if (shotHasLeftWorld(position)) {
            return {ShotEnd::LeavesWorld, nearestEven(position.x), nearestEven(position.y)};
        }
        if (farAboveEverything(position)) {
            continue;
        }
        const ShotContact contact = firstContact(shotViewAt(position));
        if (contact.kind != ContactKind::Nothing) {
            return endedBy(contact, shooter);
        }
    }
}
