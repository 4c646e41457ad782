// A battle against the computer, played frame by frame through the play loop:
// player 1 turns to the left at full power once, then fires that same
// harmless shot every turn (it leaves the world at the left, or craters the
// ground there), while the computer plays player 2. Shared by the tests and
// the benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ballistics/shot.h"
#include "computer/computer_player.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/random.h"
#include "core/test_hooks.h"
#include "game/main_loop.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "session/game_session.h"

struct DuelShot {
    bool damaged = false;  // the other fortress lost health from it
    int missDistance = 0;  // columns between where it ended and the target's centre
};

struct Duel {
    std::vector<DuelShot> computerShots;
    long frames = 0;
};

constexpr int harmlessAngle = 180;
constexpr int harmlessPower = 100;

// The keys player 1 holds in this frame for the harmless shot.
inline void holdHarmlessShotKeys() {
    releaseAllKeys();
    if (game.state != GameState::Battle || game.currentPlayer != 1 || game.shot.inFlight != 0 ||
        game.turnDelay != 0) {
        return;
    }
    const bool angleThere = game.aimAngle[1] == harmlessAngle;
    const bool powerThere = game.aimPower[1] == harmlessPower;
    setKeyHeld(key::left, !angleThere);
    setKeyHeld(key::up, !powerThere);
    setKeyHeld(key::enter, angleThere && powerThere);
}

// Columns between a shot's last position and the centre of fortress 1's live pixels.
inline int missDistanceOf(ShotPosition last) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    targetCentre(computerSeat, x, y);
    return std::abs(static_cast<int>(last.x) - x);
}

// A fresh program with the computer at this level, in a battle from `seed`.
inline void startComputerBattle(std::uint32_t seed, ComputerLevel level) {
    destroyImage(game.worldImage);
    game = GameSession{};
    releaseAllKeys();
    clearQueuedRandomUnits();
    setImageCreationFailing(false);
    setColour(white);
    clearScreen();
    clearPassHooks();
    stopComputerPlayer();
    playAgainstComputer(level);
    startPlay();
    seedRandomWith(seed);
    setKeyHeld(key::space, true);
    runPlayPass();
    releaseAllKeys();
}

// Plays until the computer's `shots` shots have all come down, or the battle
// ends. `eachFrame`, if given, runs after every pass.
template <typename AfterPass = void (*)()>
Duel playDuel(
    std::uint32_t seed, ComputerLevel level, int shots, AfterPass eachFrame = [] {}) {
    startComputerBattle(seed, level);
    Duel duel;
    std::uint8_t healthAtLaunch = 0;
    bool computerShotFlying = false;
    ShotPosition last{};
    constexpr long frameLimit = 200000;
    while (game.state == GameState::Battle && duel.frames < frameLimit) {
        holdHarmlessShotKeys();
        const bool flyingBefore = game.shot.inFlight != 0;
        const std::uint8_t healthBefore = game.fortressHealth[1];
        if (flyingBefore) {
            last = shotPositionAt(game.shot, game.shot.time);
        }
        runPlayPass();
        eachFrame();
        ++duel.frames;
        if (!flyingBefore && game.shot.inFlight != 0 && game.currentPlayer == computerSeat) {
            computerShotFlying = true;
            healthAtLaunch = healthBefore;
        }
        if (computerShotFlying && game.shot.inFlight == 0) {
            computerShotFlying = false;
            duel.computerShots.push_back(
                {game.fortressHealth[1] < healthAtLaunch, missDistanceOf(last)});
            if (static_cast<int>(duel.computerShots.size()) >= shots) {
                break;
            }
        }
    }
    releaseAllKeys();
    return duel;
}

// One shot fired and flown to its end by the game's own flight step; its last
// position.
inline ShotPosition flyShot(int player, int angle, int power) {
    game.currentPlayer = static_cast<std::uint8_t>(player);
    game.aimAngle[player] = angle;
    game.aimPower[player] = static_cast<std::uint8_t>(power);
    game.turnDelay = 0;
    game.shot = shotFiredBy(player);
    ShotPosition last{};
    while (game.shot.inFlight != 0) {
        last = shotPositionAt(game.shot, game.shot.time);
        advanceShot();
    }
    game.turnDelay = 0;
    return last;
}

// The same battle with no frames between the shots: the computer's choice,
// worked out at once, is fired as its keys would fire it. Much faster, and
// shot for shot the battle that playDuel plays. With `untilFirstHit` it stops
// at the computer's first damaging shot.
inline Duel playQuickDuel(std::uint32_t seed, ComputerLevel level, int shots,
                          bool untilFirstHit = false) {
    startComputerBattle(seed, level);
    computerBeforePass();  // the computer sees the battle begin
    Duel duel;
    while (game.state == GameState::Battle && static_cast<int>(duel.computerShots.size()) < shots) {
        flyShot(1, harmlessAngle, harmlessPower);
        if (game.state != GameState::Battle) {
            break;
        }
        const std::uint8_t healthBefore = game.fortressHealth[1];
        const AimChoice aim = computerShotNow();
        const ShotPosition last = flyShot(computerSeat, aim.angle, aim.power);
        const bool damaged = game.fortressHealth[1] < healthBefore;
        duel.computerShots.push_back({damaged, missDistanceOf(last)});
        if (damaged && untilFirstHit) {
            break;
        }
    }
    return duel;
}

// The strength figures over many battles.
struct DuelFigures {
    int battles = 0;
    int hitWithin[11] = {};  // battles with a hit within n shots, n = 1 .. 10
    int laterShots = 0;      // shots after the first hit
    int laterDamaging = 0;
    long shotsToFirstHit = 0;  // summed over battles with a hit
    int battlesWithHit = 0;
};

inline void countDuel(const Duel& duel, DuelFigures& figures) {
    ++figures.battles;
    int firstHit = -1;
    for (int i = 0; i < static_cast<int>(duel.computerShots.size()); ++i) {
        if (duel.computerShots[i].damaged && firstHit < 0) {
            firstHit = i;
        } else if (firstHit >= 0) {
            ++figures.laterShots;
            figures.laterDamaging += duel.computerShots[i].damaged ? 1 : 0;
        }
    }
    if (firstHit < 0) {
        return;
    }
    ++figures.battlesWithHit;
    figures.shotsToFirstHit += firstHit + 1;
    for (int n = firstHit + 1; n <= 10; ++n) {
        ++figures.hitWithin[n];
    }
}
