// The one shot: fired with Enter, flown on a closed-form ballistic path.
#pragma once

#include "ballistics/impact.h"
#include "session/shot_state.h"

// A point of a shot's path in world coordinates, before any rounding.
struct ShotPosition {
    float x;
    float y;
};

// The shot `player` fires with their current aim: from 16 pixels above the
// middle of their fortress, at flight time 0.
ShotState shotFiredBy(int player);

// Where a shot with this origin, angle and power is at flight time `time`: the
// one flight formula, which the game, its tests and its tools all call.
ShotPosition shotPositionAt(const ShotState& shot, float time);

// The flight time of the frame after one at `time`.
float nextFlightTime(float time);

// Whether a shot at this position has left the world: the left edge is 1.0
// and the right one admits 1280.0; the top is open, so a high shot comes down.
bool shotHasLeftWorld(ShotPosition position);

// Where the flight step puts the camera for a shot at this position, and
// where the shot then is on the screen: what the impact test is given.
ShotView shotViewAt(ShotPosition position);

// Enter starts a shot when none flies and no turn delay runs.
void tryFireShot();

// Moves a flying shot, centres the camera on it and tests it for contact.
void advanceShot();
