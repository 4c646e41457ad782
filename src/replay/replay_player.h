// Plays a replay back through the play loop: puts the random source and the
// language where the battle found them, then steers the game's keys frame by
// frame, the player's own keys ignored. Holding F plays fastPasses frames for
// each frame shown. After the last frame the keys are the player's again, and
// the game goes on as usual: the result screen, then the title.
#pragma once

#include "replay/replay_format.h"

constexpr int replayFastKey = 33;  // F, by set-1 code
constexpr int replayFastPasses = 8;

// Plays `replay` from the next pass on (after start-up).
void startReplayPlayer(const BattleReplay& replay);

// The play-loop hook. Always ready.
bool replayPlayerBeforePass();

// Whether frames of the replay are still to come.
bool replayPlaying();

// Whether the replay steers the keys of this pass: from its first frame to
// the pass after its last, which gives them back.
bool replaySteering();

// The replay being played, or the last one played.
const BattleReplay& playedReplay();
