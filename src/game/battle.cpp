// Beginning and leaving a battle. The battlefield folder generates the world;
// what belongs to a round of play rather than to the ground is reset here.
#include "game/battle.h"

#include "ballistics/sparks.h"
#include "battlefield/battlefield.h"
#include "battlefield/camera.h"
#include "game/game_session.h"
#include "platform/graphics.h"

void beginBattle() {
    clearScreen();
    setUpBattlefield();
    game.fortressAlive[1] = 1;
    game.fortressAlive[2] = 1;
    game.aimAngle[1] = 45;
    game.aimAngle[2] = 135;
    game.aimPower[1] = 10;
    game.aimPower[2] = 10;
    game.currentPlayer = 1;
    game.turnDelay = 0;
    centreCamera(game.fortressX[1], game.fortressY[1]);
    game.shot.inFlight = 0;
    game.state = GameState::Battle;
}

void leaveEndedBattle() {
    if (game.state == GameState::Battle) {
        return;
    }
    game.fortressAlive[1] = 0;
    game.fortressAlive[2] = 0;
    game.shot.inFlight = 0;
    clearSparks();
    destroyImage(game.worldImage);
    game.worldImage = nullptr;
}
