// A fortress as the world holds it: one record per cell of its 64 x 64 picture.
#pragma once

#include <cstdint>

constexpr int fortressSize = 64;

// One fortress cell as placed in the world; code 5 once knocked out.
struct FortressPixel {
    std::int32_t x;
    std::int32_t y;
    std::int32_t code;
};
