// A new random battlefield for every battle: fortresses, stars and hills.
#pragma once

#include <cstdint>

// Builds the new battle inside the title frame in which Space was seen: a new
// world picture with both fortresses placed, painted and recorded under full
// health, the stars and the hills, every player's aim, the turn, the shot and
// the camera afresh, and the state Battle. Takes its random draws in a fixed
// order, so a seeded battlefield can be replayed.
void setUpBattlefield();

// Paints a fortress into worldImage and records every cell it places.
void buildFortress(std::uint8_t player, std::int32_t x, std::int32_t y);

// Stars over the sky, then hills with level ground under the fortresses.
void generateLandscape();
