// The computer opponent's turn, pass by pass: a short stillness while it
// thinks, the barrel and the power line moving at the game's own speed to
// its choice, then Enter. On player 1's turn and outside battles the keys are
// this machine's; on its own turn only Q (and Esc, which a battle ignores)
// pass through, so player 1's arrows and Enter do nothing.
//
// Its strength is in how it misses, not in how it searches: every level
// finds the shots that hit, but the weaker ones first aim beside the target
// by a distance that shrinks shot by shot ("walking in"), and keep missing
// now and then once they have hit. Its chances come from a random stream of
// its own, seeded from the battlefield, so the game's own stream (stars,
// sparks, landscapes) goes as it would with two players.
#include "computer/computer_player.h"

#include <cstdint>
#include <random>

#include "computer/computer_aim.h"
#include "core/graphics.h"
#include "core/input.h"
#include "session/game_session.h"

namespace {

enum class TurnPhase : std::uint8_t { Waiting, Thinking, Turning, Fired };

struct Strength {
    // The first hit is planned for a shot from firstHitFrom to firstHitTo
    // (counted from 0); the misses before it start at missFrom to missTo
    // pixels from the target and shrink in even steps towards it.
    int firstHitFrom;
    int firstHitTo;
    double missFrom;
    double missTo;
    // After the first hit: the chance of aiming to hit again, and how far
    // beside the target it aims otherwise.
    double hitAgainChance;
    double laterMissFrom;
    double laterMissTo;
};

// hard: a hit with its first or second shot and nearly every shot after;
// normal: within five; easy: within ten, and misses more afterwards.
constexpr Strength strengths[] = {
    {5, 9, 140.0, 220.0, 0.55, 20.0, 50.0},  // easy
    {2, 4, 70.0, 130.0, 0.85, 15.0, 30.0},   // normal
    {0, 1, 20.0, 40.0, 1.0, 0.0, 0.0},       // hard
};

struct Battle {
    bool going = false;
    std::mt19937 stream;
    int firstHitShot = 0;
    double firstMiss = 0.0;
    int shotsFired = 0;
    bool hasHit = false;
    std::uint8_t targetHealthWhenFired = 0;
};

struct Turn {
    TurnPhase phase = TurnPhase::Waiting;
    int frames = 0;
    bool searched = false;
    AimChoice choice;
};

// The computer in one seat; both seats may have one, and then it plays
// itself, each side planning its own battles.
struct Computer {
    bool playing = false;
    int seat = computerSeat;
    ComputerLevel level = ComputerLevel::Normal;
    Battle battle;
    Turn turn;
};

Computer idleComputer(int seat) {
    return {.playing = false,
            .seat = seat,
            .level = ComputerLevel::Normal,
            .battle = Battle{},
            .turn = Turn{}};
}

Computer computers[3] = {{}, idleComputer(1), idleComputer(2)};  // by seat; slot 0 unused
bool steering = false;

int targetSeat(const Computer& computer) {
    return computer.seat == 1 ? 2 : 1;
}

// A uniform value in [0, 1): the raw output of the generator, the same in
// every build (the standard distributions are not).
double chance(Computer& computer) {
    return static_cast<double>(computer.battle.stream()) / 4294967296.0;
}

double between(Computer& computer, double low, double high) {
    return low + (high - low) * chance(computer);
}

// The battlefield as it was laid out: both fortresses and every 13th pixel of
// the world picture, stars and hills included; all of it would cost a frame
// too much.
std::uint32_t battlefieldSeed() {
    constexpr int pixelStride = 13;
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto add = [&hash](std::uint64_t word) { hash = (hash ^ word) * 0x100000001B3ULL; };
    for (int player = 1; player <= 2; ++player) {
        add(static_cast<std::uint32_t>(game.fortressX[player]));
        add(static_cast<std::uint32_t>(game.fortressY[player]));
    }
    const Colour* pixels = imagePixels(game.worldImage);
    const int count = imageWidth(game.worldImage) * imageHeight(game.worldImage);
    for (int i = 0; pixels != nullptr && i < count; i += pixelStride) {
        add(pixels[i]);
    }
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

const Strength& strength(const Computer& computer) {
    return strengths[static_cast<int>(computer.level)];
}

void startBattle(Computer& computer) {
    Battle& battle = computer.battle;
    battle = Battle{};
    battle.going = true;
    // The seat goes into the seed so that two computers in one battle do not
    // plan alike; seat 2 adds nothing.
    battle.stream.seed(battlefieldSeed() + static_cast<std::uint32_t>(computer.seat - 2));
    const Strength& s = strength(computer);
    battle.firstHitShot =
        s.firstHitFrom + static_cast<int>(chance(computer) * (s.firstHitTo - s.firstHitFrom + 1));
    battle.firstMiss = between(computer, s.missFrom, s.missTo);
    computer.turn = Turn{};
}

// How far beside the target this shot aims; 0 to hit.
double plannedMiss(Computer& computer) {
    const Strength& s = strength(computer);
    const Battle& battle = computer.battle;
    if (!battle.hasHit && battle.shotsFired >= battle.firstHitShot) {
        return 0.0;
    }
    if (battle.hasHit) {
        if (chance(computer) < s.hitAgainChance) {
            return 0.0;
        }
        return between(computer, s.laterMissFrom, s.laterMissTo);
    }
    const int shotsLeft = battle.firstHitShot - battle.shotsFired;
    return battle.firstMiss * shotsLeft / (battle.firstHitShot + 1);
}

void startTurn(Computer& computer) {
    Battle& battle = computer.battle;
    if (battle.shotsFired > 0 &&
        game.fortressHealth[targetSeat(computer)] < battle.targetHealthWhenFired) {
        battle.hasHit = true;
    }
    AimGoal goal;
    goal.shooter = computer.seat;
    const double miss = plannedMiss(computer);
    goal.wantHit = miss <= 0.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    targetCentre(computer.seat, x, y);
    // Short of the target or beyond it, as chance has it.
    const double side = chance(computer) < 0.5 ? -1.0 : 1.0;
    goal.missX = x + static_cast<std::int32_t>(side * miss);
    goal.missY = y;
    startAimSearch(goal);
    computer.turn = Turn{};
    computer.turn.phase = TurnPhase::Thinking;
}

// Where the search ended; the aim as it is if it found nothing at all.
AimChoice searchedChoice(const Computer& computer) {
    const AimChoice choice = aimSearchChoice();
    if (choice.found) {
        return choice;
    }
    return {game.aimAngle[computer.seat], game.aimPower[computer.seat], true};
}

// What the next turn looks at to know whether this shot hit.
void noteShotFired(Computer& computer) {
    computer.battle.targetHealthWhenFired = game.fortressHealth[targetSeat(computer)];
    ++computer.battle.shotsFired;
    computer.turn.phase = TurnPhase::Fired;
}

void holdAimKeys(bool left, bool right, bool up, bool down, bool enter) {
    setSteeredKey(key::left, left);
    setSteeredKey(key::right, right);
    setSteeredKey(key::up, up);
    setSteeredKey(key::down, down);
    setSteeredKey(key::enter, enter);
}

// Holds the keys that bring the aim to its choice; Enter once it is there.
void turnTowardsChoice(Computer& computer) {
    const AimChoice& choice = computer.turn.choice;
    const std::int32_t angle = game.aimAngle[computer.seat];
    const std::int32_t power = game.aimPower[computer.seat];
    const bool there = angle == choice.angle && power == choice.power;
    holdAimKeys(angle<choice.angle, angle> choice.angle, power<choice.power, power> choice.power,
                there);
    if (there) {
        noteShotFired(computer);
    }
}

void playTurn(Computer& computer) {
    Turn& turn = computer.turn;
    if (game.shot.inFlight != 0 || game.turnDelay != 0) {
        holdAimKeys(false, false, false, false, false);
        return;
    }
    holdAimKeys(false, false, false, false, false);
    if (turn.phase == TurnPhase::Waiting || turn.phase == TurnPhase::Fired) {
        // Looking the world over is a frame's work of its own; the search
        // starts in the next.
        startTurn(computer);
        return;
    }
    if (turn.phase == TurnPhase::Thinking) {
        if (!turn.searched) {
            turn.searched = continueAimSearch(computerShotsPerFrame);
        }
        ++turn.frames;
        if (turn.searched && turn.frames > computerPauseFrames) {
            turn.choice = searchedChoice(computer);
            turn.phase = TurnPhase::Turning;
        }
    }
    if (turn.phase == TurnPhase::Turning) {
        turnTowardsChoice(computer);
    }
}

void steer(bool steered) {
    if (steered != steering) {
        steerKeys(steered);
        steering = steered;
    }
}

}  // namespace

void startComputerPlayer(ComputerLevel chosen, int seat) {
    if (seat < 1 || seat > 2) {
        return;
    }
    computers[seat] = idleComputer(seat);
    computers[seat].playing = true;
    computers[seat].level = chosen;
    steer(false);
}

void stopComputerPlayer() {
    for (int seat = 1; seat <= 2; ++seat) {
        computers[seat] = idleComputer(seat);
    }
    steer(false);
}

bool computerBeforePass() {
    if (game.state != GameState::Battle) {
        for (Computer& computer : computers) {
            computer.battle.going = false;
        }
        steer(false);
        return true;
    }
    Computer* onTurn = nullptr;
    for (Computer& computer : computers) {
        if (!computer.playing) {
            continue;
        }
        if (!computer.battle.going) {
            startBattle(computer);
        }
        if (computer.seat == game.currentPlayer) {
            onTurn = &computer;
        } else {
            computer.turn.phase = TurnPhase::Waiting;
        }
    }
    if (onTurn == nullptr) {
        steer(false);
        return true;
    }
    steer(true);
    setSteeredKey(key::q, localKeyDown(key::q));
    setSteeredKey(key::escape, localKeyDown(key::escape));
    playTurn(*onTurn);
    return true;
}

AimChoice computerShotNow(int seat) {
    Computer& computer = computers[seat == 1 ? 1 : 2];
    if (!computer.battle.going) {
        startBattle(computer);
    }
    startTurn(computer);
    continueAimSearch(aimSearchSize());
    const AimChoice choice = searchedChoice(computer);
    noteShotFired(computer);
    return choice;
}

bool computerSteering() {
    return steering;
}
