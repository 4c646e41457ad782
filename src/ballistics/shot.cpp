// Shot flight: the position is worked out every frame from the flight time by
// a closed formula, not integrated step by step.
#include "ballistics/shot.h"

#include "ballistics/impact.h"
#include "battlefield/camera.h"
#include "core/degrees.h"
#include "core/input.h"
#include "core/rounding.h"
#include "session/game_session.h"

namespace {

constexpr double gravityTerm = 4.905;  // half of g, in pixels per unit of time squared
constexpr double timeStep = 0.05;

// Once Q has ended the battle earlier in the frame, its world picture is gone:
// Enter must not start a shot into it. (Q also stops a shot in flight, so the
// flight step has nothing to move then.)
bool battleGoesOn() {
    return game.state == GameState::Battle;
}

}  // namespace

ShotView shotViewAt(ShotPosition position) {
    const CameraCorner camera = cameraCentredOn(nearestEven(position.x), nearestEven(position.y));
    // The screen place is rounded from the real position, not from the
    // rounded world point.
    return {camera.x, camera.y, nearestEven(position.x - static_cast<float>(camera.x)),
            nearestEven(position.y - static_cast<float>(camera.y))};
}

void tryFireShot() {
    if (!battleGoesOn() || !keyDown(key::enter) || game.shot.inFlight != 0 || game.turnDelay >= 1) {
        return;
    }
    game.shot = shotFiredBy(game.currentPlayer);
}

ShotState shotFiredBy(int player) {
    return ShotState{
        .inFlight = 1,
        .power = game.aimPower[player],
        .originX = game.fortressX[player] + 32,
        .originY = game.fortressY[player] - 16,
        .angle = game.aimAngle[player],
        .time = 0.0f,
    };
}

ShotPosition shotPositionAt(const ShotState& shot, float time) {
    const double t = time;
    return ShotPosition{
        .x = static_cast<float>(shot.originX + shot.power * cosDegrees(shot.angle) * t),
        .y = static_cast<float>(shot.originY - shot.power * sinDegrees(shot.angle) * t +
                                t * t * gravityTerm),
    };
}

float nextFlightTime(float time) {
    return static_cast<float>(static_cast<double>(time) + timeStep);
}

bool shotHasLeftWorld(ShotPosition position) {
    return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f;
}

void advanceShot() {
    if (game.shot.inFlight != 1) {
        return;
    }
    const ShotPosition position = shotPositionAt(game.shot, game.shot.time);
    game.shot.time = nextFlightTime(game.shot.time);

    const ShotView view = shotViewAt(position);
    game.cameraX = view.cameraX;
    game.cameraY = view.cameraY;

    if (shotHasLeftWorld(position)) {
        game.turnDelay = turnDelayFrames;
        game.shot.inFlight = 0;
        return;
    }
    testImpact(view.screenX, view.screenY);
}
