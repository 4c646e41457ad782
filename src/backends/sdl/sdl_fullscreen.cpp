// Full screen keeps the desktop's resolution; the picture is scaled to it
// with its shape kept (see sharp_scale).
#include "backends/sdl/sdl_fullscreen.h"

#include "backends/sdl/sharp_scale.h"

namespace {

bool isFullScreen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

}  // namespace

bool toggleFullScreen(SDL_Window* window, FullScreenSwitch switchTo) {
    const Uint32 wanted = isFullScreen(window) ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (switchTo(window, wanted) != 0) {
        switchTo(window, 0);  // whatever went wrong, the game goes on in a window
    }
    const bool full = isFullScreen(window);
    SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
    return full;
}

bool takesSharpScaling(const SDL_Surface& surface) {
    const Uint32 format = surface.format->format;
    return (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
           surface.pitch % 4 == 0;
}

bool drawWholeMultiple(SDL_Surface* target, const Colour* frame) {
    // SDL only reads the frame through this surface.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<Colour*>(frame), screenWidth, screenHeight, 32,
        screenWidth * static_cast<int>(sizeof(Colour)), SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) {
        return false;
    }
    const PictureRect multiple = wholeMultipleRect(target->w, target->h);
    SDL_Rect where{multiple.x, multiple.y, multiple.width, multiple.height};
    const bool drawn = SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0)) == 0 &&
                       SDL_BlitScaled(source, nullptr, target, &where) == 0;
    SDL_FreeSurface(source);
    return drawn;
}
