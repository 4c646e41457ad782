// The contact test. Ground is known only by its green; fortresses by their
// boxes and their pixel records. The first pixel of the shot area, in reading
// order, that is ground or that hits a live fortress pixel decides the contact.
#include "ballistics/impact.h"

#include "ballistics/sparks.h"
#include "battlefield/sprites.h"
#include "core/graphics.h"
#include "core/rounding.h"
#include "session/game_session.h"

namespace {

constexpr std::uint8_t fallenBelow = 25;

struct ShotArea {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The area is one pixel wider and taller than the shot sprite: (w + 1) x (h + 1)
// pixels centred on the shot.
ShotArea shotAreaAround(std::int32_t x, std::int32_t y) {
    const double halfWidth = shotSprite.width / 2.0;
    const double halfHeight = shotSprite.height / 2.0;
    return {nearestEven(x - halfWidth), nearestEven(y - halfHeight), nearestEven(x + halfWidth),
            nearestEven(y + halfHeight)};
}

void plotWorldBlack(std::int32_t x, std::int32_t y) {
    setColour(emptyColour);
    plot(game.worldImage, static_cast<float>(x), static_cast<float>(y));
}

// A square the size of the shot area, centred on the ground pixel found.
void cutCrater(std::int32_t x, std::int32_t y) {
    const ShotArea crater = shotAreaAround(x, y);
    for (std::int32_t row = crater.top; row <= crater.bottom; ++row) {
        for (std::int32_t column = crater.left; column <= crater.right; ++column) {
            plotWorldBlack(column, row);
        }
    }
}

bool insideBox(int player, std::int32_t x, std::int32_t y) {
    return game.fortressAlive[player] == 1 && game.fortressX[player] <= x &&
           x <= game.fortressX[player] + game.fortressWidth[player] &&
           game.fortressY[player] <= y && y <= game.fortressY[player] + game.fortressHeight[player];
}

// The fortress build records every cell of the picture in reading order, so
// the record of a world pixel follows from its place in the picture.
FortressPixel* recordAt(int player, std::int32_t x, std::int32_t y) {
    const std::int32_t width = game.fortressWidth[player];
    const std::int32_t column = x - game.fortressX[player];
    const std::int32_t row = y - game.fortressY[player];
    if (column < 0 || column >= width || row < 0 || row >= game.fortressHeight[player]) {
        return nullptr;
    }
    return &game.fortressPixels[player][row * width + column + 1];
}

// Knocks out every live pixel of the fortress inside the shot area at once.
// Returns whether anything was destroyed.
bool knockOutFortressPixels(int player, const ShotArea& area) {
    bool destroyed = false;
    for (std::int32_t j = area.top; j <= area.bottom; ++j) {
        for (std::int32_t i = area.left; i <= area.right; ++i) {
            FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j);
            if (record != nullptr && record->code != emptyCode) {
                plotWorldBlack(record->x, record->y);
                record->code = emptyCode;
                destroyed = true;
            }
        }
    }
    return destroyed;
}

void drawShot(const ShotArea& area) {
    for (int row = 0; row < shotSprite.height; ++row) {
        for (int column = 0; column < shotSprite.width; ++column) {
            plotCode(shotSprite.at(row, column), area.left + column, area.top + row,
                     plotOntoScreen);
        }
    }
}

// One point per damaging impact, however many pixels it knocked out. A fall
// ends the battle here and now, so the sparks of this very impact go out
// before they are ever drawn.
void damageFortress(int player) {
    game.fortressHealth[player] -= 1;
    if (game.fortressHealth[player] < fallenBelow) {
        game.winnerLabel = player == 1 ? "2." : "1.";
        releaseBattle();
        game.state = GameState::GameOver;
    }
}

}  // namespace

void releaseBattle() {
    game.fortressAlive[1] = 0;
    game.fortressAlive[2] = 0;
    game.shot.inFlight = 0;
    clearSparks();
    destroyImage(game.worldImage);
    game.worldImage = nullptr;
}

void testImpact(std::int32_t screenX, std::int32_t screenY) {
    const ShotArea area = shotAreaAround(screenX, screenY);
    bool contact = false;
    bool fortressHit[3] = {false, false, false};
    // A search that found nothing would find nothing again in this call.
    bool searchedInVain[3] = {false, false, false};

    for (std::int32_t j = area.top; j <= area.bottom && !contact; ++j) {
        for (std::int32_t i = area.left; i <= area.right && !contact; ++i) {
            const std::int32_t x = game.cameraX + i;
            const std::int32_t y = game.cameraY + j;
            if (readPixel(game.worldImage, static_cast<float>(x), static_cast<float>(y)) ==
                terrainColour) {
                cutCrater(x, y);
                contact = true;
                continue;
            }
            // The fortress 2 box is looked at only when the fortress 1 box is missed.
            const int player = insideBox(1, x, y) ? 1 : (insideBox(2, x, y) ? 2 : 0);
            if (player != 0 && !searchedInVain[player]) {
                fortressHit[player] = knockOutFortressPixels(player, area);
                searchedInVain[player] = !fortressHit[player];
                contact = fortressHit[player];
            }
        }
    }

    if (!contact) {
        drawShot(area);
        return;
    }
    spawnSparks(area.left, area.top);
    if (fortressHit[1]) {
        damageFortress(1);
    }
    if (fortressHit[2]) {
        damageFortress(2);
    }
    game.turnDelay = turnDelayFrames;
    game.shot.inFlight = 0;
}
