// The computer opponent: player 2 unless told otherwise, played through the
// key table as a person would play, with nothing but what a player sees of
// the battle. Both players may be the computer, for tools that play whole
// battles on their own.
#pragma once

#include "computer/computer_aim.h"

enum class ComputerLevel : std::uint8_t { Easy, Normal, Hard };

// The computer's player number unless told otherwise.
constexpr int computerSeat = 2;

// Frames of visible stillness at the start of its turn, before the barrel moves.
constexpr int computerPauseFrames = 50;

// Shots tried per frame while it thinks: small enough that no frame runs late.
constexpr int computerShotsPerFrame = 250;

// Makes player `seat` (1 or 2) the computer at this strength, from the next
// pass on; the play loop then calls computerBeforePass, once for both seats.
void startComputerPlayer(ComputerLevel chosen, int seat = computerSeat);

// Hands the keys of both seats back to this machine, as when the program
// leaves the mode.
void stopComputerPlayer();

// The play-loop hook: before each pass, fills the game's keys. Always ready.
bool computerBeforePass();

// Whether the computer holds the game's keys now (its turn in a battle).
bool computerSteering();

// The computer's next shot in its battle, worked out at once instead of over
// the frames of a turn, and counted as fired: for tools and tests that play
// many battles. The same choice as its turn would make.
AimChoice computerShotNow(int seat = computerSeat);
