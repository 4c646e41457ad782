// The camera: which 640 x 480 part of the 1280 x 600 world the window shows.
#pragma once

#include <cstdint>

constexpr int worldWidth = 1280;
constexpr int worldHeight = 600;

// The top-left corner of a view with the world point at its middle, moved
// only as far as keeps the view inside the world. Changes nothing.
struct CameraCorner {
    std::int32_t x;
    std::int32_t y;
};
CameraCorner cameraCentredOn(std::int32_t x, std::int32_t y);

// Puts the camera at cameraCentredOn(x, y).
void centreCamera(std::int32_t x, std::int32_t y);

// The part of worldImage under the camera onto the freshly cleared screen.
void drawWorldView();
