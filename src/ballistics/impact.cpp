// The contact test. Ground is known only by its green; fortresses by their
// boxes and their pixel records. The first pixel of the shot area, in reading
// order, that is ground or that hits a live fortress pixel decides the contact.
#include "ballistics/impact.h"

#include <algorithm>
#include <cstddef>

#include "ballistics/sparks.h"
#include "battlefield/sprites.h"
#include "core/graphics.h"
#include "core/rounding.h"
#include "session/game_session.h"

namespace {

constexpr std::uint8_t fallenBelow = 25;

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

// The columns of a fortress box that one row crosses; none (left > right)
// when the row misses it or the fortress has left the tests.
struct BoxColumns {
    std::int32_t left;
    std::int32_t right;
};

BoxColumns boxColumnsInRow(int player, std::int32_t y) {
    if (game.fortressAlive[player] != 1 || y < game.fortressY[player] ||
        y > game.fortressY[player] + game.fortressHeight[player]) {
        return {1, 0};
    }
    return {game.fortressX[player], game.fortressX[player] + game.fortressWidth[player]};
}

bool crosses(const BoxColumns& box, std::int32_t x) {
    return box.left <= x && x <= box.right;
}

// Whether a live record of the fortress lies under the area (in world
// pixels): only the part of the area over the picture has records.
bool liveFortressPixelIn(int player, const ShotArea& area) {
    const std::int32_t width = game.fortressWidth[player];
    const std::int32_t left = std::max(area.left - game.fortressX[player], 0);
    const std::int32_t right = std::min(area.right - game.fortressX[player], width - 1);
    const std::int32_t top = std::max(area.top - game.fortressY[player], 0);
    const std::int32_t bottom =
        std::min(area.bottom - game.fortressY[player], game.fortressHeight[player] - 1);
    for (std::int32_t row = top; row <= bottom; ++row) {
        const FortressPixel* records = &game.fortressPixels[player][row * width + 1];
        for (std::int32_t column = left; column <= right; ++column) {
            if (records[column].code != emptyCode) {
                return true;
            }
        }
    }
    return false;
}

// Knocks out every live pixel of the fortress inside the shot area at once.
void knockOutFortressPixels(int player, const ShotArea& area) {
    for (std::int32_t j = area.top; j <= area.bottom; ++j) {
        for (std::int32_t i = area.left; i <= area.right; ++i) {
            FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j);
            if (record != nullptr && record->code != emptyCode) {
                plotWorldBlack(record->x, record->y);
                record->code = emptyCode;
            }
        }
    }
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

ShotArea shotAreaAround(std::int32_t screenX, std::int32_t screenY) {
    const double halfWidth = shotSprite.width / 2.0;
    const double halfHeight = shotSprite.height / 2.0;
    return {nearestEven(screenX - halfWidth), nearestEven(screenY - halfHeight),
            nearestEven(screenX + halfWidth), nearestEven(screenY + halfHeight)};
}

// The box of a fortress reaches one pixel past its picture on the right and
// at the bottom. Each row's boxes are worked out once, and a row crossing no
// box only looks for ground.
ShotContact firstContact(const ShotView& view) {
    const ShotArea onScreen = shotAreaAround(view.screenX, view.screenY);
    const ShotArea area{onScreen.left + view.cameraX, onScreen.top + view.cameraY,
                        onScreen.right + view.cameraX, onScreen.bottom + view.cameraY};
    const Colour* world = imagePixels(game.worldImage);
    const std::int32_t pictureWidth = imageWidth(game.worldImage);
    const std::int32_t pictureHeight = imageHeight(game.worldImage);
    // Outside the picture nothing is ground.
    const std::int32_t groundLeft = std::max(area.left, 0);
    const std::int32_t groundRight = std::min(area.right, pictureWidth - 1);
    // A search that found nothing would find nothing again in this call.
    bool searchedInVain[3] = {false, false, false};
    for (std::int32_t y = area.top; y <= area.bottom; ++y) {
        const Colour* row = y >= 0 && y < pictureHeight
                                ? world + static_cast<std::ptrdiff_t>(y) * pictureWidth
                                : nullptr;
        const BoxColumns box1 = boxColumnsInRow(1, y);
        const BoxColumns box2 = boxColumnsInRow(2, y);
        if (box1.left > box1.right && box2.left > box2.right) {
            for (std::int32_t x = groundLeft; row != nullptr && x <= groundRight; ++x) {
                if (row[x] == terrainColour) {
                    return {ContactKind::Ground, 0, x, y};
                }
            }
            continue;
        }
        for (std::int32_t x = area.left; x <= area.right; ++x) {
            if (row != nullptr && x >= groundLeft && x <= groundRight && row[x] == terrainColour) {
                return {ContactKind::Ground, 0, x, y};
            }
            // The fortress 2 box is looked at only when the fortress 1 box is missed.
            const int player = crosses(box1, x) ? 1 : (crosses(box2, x) ? 2 : 0);
            if (player != 0 && !searchedInVain[player]) {
                if (liveFortressPixelIn(player, area)) {
                    return {ContactKind::Fortress, player, x, y};
                }
                searchedInVain[player] = true;
            }
        }
    }
    return {ContactKind::Nothing, 0, 0, 0};
}

void testImpact(std::int32_t screenX, std::int32_t screenY) {
    const ShotArea area = shotAreaAround(screenX, screenY);
    const ShotContact contact = firstContact({game.cameraX, game.cameraY, screenX, screenY});
    if (contact.kind == ContactKind::Nothing) {
        drawShot(area);
        return;
    }
    if (contact.kind == ContactKind::Ground) {
        cutCrater(contact.x, contact.y);
    } else {
        knockOutFortressPixels(contact.fortress, area);
    }
    spawnSparks(area.left, area.top);
    if (contact.kind == ContactKind::Fortress) {
        damageFortress(contact.fortress);
    }
    game.turnDelay = turnDelayFrames;
    game.shot.inFlight = 0;
}
