// How the game turns real values into whole ones. It sits with the platform,
// the layer every other folder already stands on, beside the surface's own
// rounding of pixel coordinates (half away from zero, in graphics.cpp).
#pragma once

#include <cmath>
#include <cstdint>

// A real value stored into an integer goes to the nearest one, halves to the
// even neighbour (the default rounding mode).
inline std::int32_t nearestEven(double value) {
    return static_cast<std::int32_t>(std::nearbyint(value));
}
