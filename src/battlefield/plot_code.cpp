// plotCode: one cell of a sprite, in its code's colour, into the world or
// onto the screen. Kept apart from the sprite table, which is data alone.
#include "battlefield/sprites.h"

#include "core/graphics.h"
#include "session/game_session.h"

void plotCode(ColourCode code, std::int32_t x, std::int32_t y, std::uint8_t target) {
    if (code >= 0 && code < static_cast<ColourCode>(colourCodes.size())) {
        setColour(colourCodes[code]);
    }
    if (target == plotIntoWorld) {
        plot(game.worldImage, static_cast<float>(x), static_cast<float>(y));
    } else if (target == plotOntoScreen) {
        plot(screenImage(), static_cast<float>(x), static_cast<float>(y));
    }
}
