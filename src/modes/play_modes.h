// Sets up what plays beside the rules for the way to play that the player
// chose: the computer player, the online game, or nothing for the classic one.
#pragma once

#include <string>

#include "modes/launch_options.h"

// Adds the chosen mode's hooks to the play loop. On failure answers false with
// one line saying why in `error`.
bool setUpPlayMode(const LaunchOptions& options, std::string& error);
