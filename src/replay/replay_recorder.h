// Records each battle as it is played, whoever plays it: the keys the game
// reads in each frame, from the title frame that starts the battle to the
// frame that ends it. A replay being played is handed over whole once it has
// been played, as the battle it holds. Its hook must come after every hook
// that fills the keys, so that it sees the keys the pass will read.
#pragma once

#include "replay/replay_format.h"

// Starts recording from the next pass; `battleEnded` gets each finished
// battle (nullptr: none is handed over, recordedBattle still has it).
void startRecording(void (*battleEnded)(const BattleReplay& replay));
void stopRecording();

// The play-loop hooks. Before a pass: reads the keys, and while nothing else
// steers them, holds them for the pass, so that a key the window changes
// mid-pass cannot make the frame differ from its record. Always ready.
bool recorderBeforePass();
void recorderAfterPass();

// The battle being recorded or the last one recorded; empty before the first.
const BattleReplay& recordedBattle();
bool recordingBattle();
