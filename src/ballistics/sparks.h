// Debris sparks: small yellow plus signs thrown up at every contact. They live
// in screen coordinates and do not scroll with the camera.
#pragma once

#include <cstdint>

#include "session/debris.h"

// Starts sparks along the top row of a shot area whose corner is (left, top).
void spawnSparks(std::int32_t left, std::int32_t top);

// Ages, moves and draws the live sparks; once per battle frame.
void updateSparks();

// Switches every spark off when a battle ends.
void clearSparks();
