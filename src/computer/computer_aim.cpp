// The computer player's aim search. Each tried shot flies on the game's own
// flight function, frame by frame, and meets the world as the impact test
// would meet it: the first ground pixel or live fortress pixel, in reading
// order, of the shot area around its position on the screen. A shot far
// above everything in its columns cannot touch anything, so only the frames
// near the ground are tested pixel by pixel.
#include "computer/computer_aim.h"

#include <algorithm>
#include <array>
#include <cstdlib>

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
constexpr int shotReach = shotSize / 2;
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
    // fortress box; then the least of these over a shot area and a pixel
    // either side, for the rounding of the shot's place on the screen.
    std::array<std::int32_t, worldWidth> firstSolidRow{};
    std::array<std::int32_t, worldWidth + 1> nearbySolidRow{};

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

struct ShotArea {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

bool isGround(std::int32_t x, std::int32_t y) {
    const Colour* pixels = search.world;
    if (pixels == nullptr || x < 0 || x >= worldWidth || y < 0 || y >= worldHeight) {
        return false;
    }
    return pixels[static_cast<std::size_t>(y) * worldWidth + static_cast<std::size_t>(x)] ==
           terrainColour;
}

bool insideBox(int player, std::int32_t x, std::int32_t y) {
    return game.fortressAlive[player] == 1 && game.fortressX[player] <= x &&
           x <= game.fortressX[player] + game.fortressWidth[player] &&
           game.fortressY[player] <= y && y <= game.fortressY[player] + game.fortressHeight[player];
}

bool liveFortressPixelAt(int player, std::int32_t x, std::int32_t y) {
    const std::int32_t width = game.fortressWidth[player];
    const std::int32_t column = x - game.fortressX[player];
    const std::int32_t row = y - game.fortressY[player];
    if (column < 0 || column >= width || row < 0 || row >= game.fortressHeight[player]) {
        return false;
    }
    return game.fortressPixels[player][row * width + column + 1].code != emptyCode;
}

bool liveFortressPixelIn(int player, const ShotArea& area) {
    for (std::int32_t y = area.top; y <= area.bottom; ++y) {
        for (std::int32_t x = area.left; x <= area.right; ++x) {
            if (liveFortressPixelAt(player, x, y)) {
                return true;
            }
        }
    }
    return false;
}

// The impact test's scan, on world coordinates: true, with how the shot
// ended, on contact; false when it flies on.
bool meetsSomething(const ShotArea& area, int shooter, TriedShot& ended) {
    bool searchedInVain[3] = {false, false, false};
    for (std::int32_t y = area.top; y <= area.bottom; ++y) {
        for (std::int32_t x = area.left; x <= area.right; ++x) {
            // Above the first solid row of its column a pixel is sky: neither
            // ground nor inside a fortress box.
            if (x < 0 || x >= worldWidth || y < search.firstSolidRow[x]) {
                continue;
            }
            if (isGround(x, y)) {
                ended = {ShotEnd::Ground, x, y};
                return true;
            }
            const int player = insideBox(1, x, y) ? 1 : (insideBox(2, x, y) ? 2 : 0);
            if (player != 0 && !searchedInVain[player]) {
                if (liveFortressPixelIn(player, area)) {
                    ended = {player == shooter ? ShotEnd::HitsSelf : ShotEnd::HitsTarget, x, y};
                    return true;
                }
                searchedInVain[player] = true;
            }
        }
    }
    return false;
}

// The shot area in world pixels, as the flight step and the impact test make
// it: the camera centred on the rounded position, then the screen position
// rounded again.
ShotArea shotAreaAt(ShotPosition position) {
    const std::int32_t cameraX =
        std::clamp(nearestEven(position.x) - screenWidth / 2, 0, worldWidth - screenWidth);
    const std::int32_t cameraY =
        std::clamp(nearestEven(position.y) - screenHeight / 2, 0, worldHeight - screenHeight);
    const std::int32_t x = cameraX + nearestEven(position.x - static_cast<float>(cameraX));
    const std::int32_t y = cameraY + nearestEven(position.y - static_cast<float>(cameraY));
    return {x - shotReach, y - shotReach, x + shotReach, y + shotReach};
}

bool farAboveEverything(ShotPosition position) {
    const std::int32_t column = std::clamp(nearestEven(position.x), 0, worldWidth);
    return nearestEven(position.y) + shotReach + 1 < search.nearbySolidRow[column];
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
    constexpr int reach = shotReach + 1;
    for (std::int32_t x = 0; x <= worldWidth; ++x) {
        std::int32_t least = worldHeight;
        for (std::int32_t c = std::max(x - reach, 0); c <= std::min(x + reach, worldWidth - 1);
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
        TriedShot ended{};
        if (meetsSomething(shotAreaAt(position), shooter, ended)) {
            return ended;
        }
    }
}
