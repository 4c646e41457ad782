// Alt+Enter: between the window and desktop full screen.
#pragma once

#include <SDL.h>

#include "core/graphics.h"

// The call that switches the window; SDL's own unless a test stands in.
using FullScreenSwitch = int (*)(SDL_Window* window, Uint32 flags);

// Toggles the window between windowed and desktop full screen. A switch that
// fails leaves the game in a window. Returns whether the window is now full
// screen.
bool toggleFullScreen(SDL_Window* window, FullScreenSwitch switchTo = SDL_SetWindowFullscreen);

// Whether the surface holds the screen's own 32-bit pixels, which sharp
// scaling blends in place.
bool takesSharpScaling(const SDL_Surface& surface);

// The picture for surfaces that cannot take sharp scaling: the frame
// (screenWidth x screenHeight, 0xAARRGGBB) at the largest whole multiple that
// fits, centred, black around it, converted by SDL to the surface's format.
// Returns false when SDL could not draw it.
bool drawWholeMultiple(SDL_Surface* target, const Colour* frame);
