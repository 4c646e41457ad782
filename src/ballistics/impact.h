// The contact test of a flying shot: craters, fortress damage and victory.
#pragma once

#include <cstdint>

// Where the impact test looks: the camera's corner in the world and the
// shot's place on the screen.
struct ShotView {
    std::int32_t cameraX;
    std::int32_t cameraY;
    std::int32_t screenX;
    std::int32_t screenY;
};

// The pixels tested around a shot on the screen, one wider and taller than
// its sprite: (w + 1) x (h + 1), centred on the shot.
struct ShotArea {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
ShotArea shotAreaAround(std::int32_t screenX, std::int32_t screenY);

enum class ContactKind : std::uint8_t { Nothing, Ground, Fortress };

struct ShotContact {
    ContactKind kind;
    int fortress;    // the player whose fortress is hit; 0 otherwise
    std::int32_t x;  // world point of the pixel that decided it
    std::int32_t y;
};

// What a shot seen this way touches first, and where; the one contact rule,
// for real shots and for the computer's tried ones. Reads the world picture
// and the fortress records, changes nothing.
ShotContact firstContact(const ShotView& view);

// Tests the shot at its screen position under the camera; draws it when it
// touches nothing.
void testImpact(std::int32_t screenX, std::int32_t screenY);

// Ends the battle in the middle of its frame, by a fall or by Q: both
// fortresses leave the impact tests, the shot stops, every spark goes out and
// the world picture is released. The caller then sets the next state.
void releaseBattle();
