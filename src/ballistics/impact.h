// The contact test of a flying shot: craters, fortress damage and victory.
#pragma once

#include <cstdint>

// Tests the shot at its screen position; draws it when it touches nothing.
void testImpact(std::int32_t screenX, std::int32_t screenY);

// Ends the battle in the middle of its frame, by a fall or by Q: both
// fortresses leave the impact tests, the shot stops, every spark goes out and
// the world picture is released. The caller then sets the next state.
void releaseBattle();
