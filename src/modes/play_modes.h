// Sets up what plays beside the rules for the way to play that the player
// chose: the computer player, the online game, or nothing for the classic one.
// This is the one place that adds their hooks to the play loop, so online
// play, the computer and the sound never know of the loop or of each other.
#pragma once

#include <string>

#include "computer/computer_player.h"
#include "modes/launch_options.h"
#include "online/online_play.h"
#include "online/online_watch.h"
#include "sound/sound_cues.h"

// Adds the chosen mode's hooks to the play loop, then the battle recorder's
// when --record or --replay-link asks for it. On failure answers false with
// one line saying why in `error`.
bool setUpPlayMode(const LaunchOptions& options, std::string& error);

// Starts online play with its hooks; as startOnline.
bool playOnline(const OnlineSetup& setup, std::string& error);

// Starts watching an online game with its hook; as startWatching.
bool watchOnline(const WatchSetup& setup, std::string& error);

// Makes player 2 the computer at this strength, with its hook.
void playAgainstComputer(ComputerLevel level);

// Makes both players the computer, at these strengths, with the one hook:
// for tools that play whole battles with nobody at the keys.
void playComputerAgainstComputer(ComputerLevel first, ComputerLevel second);

// Plays back the replay that `source` names (see loadReplay), with its hook.
bool playReplay(const std::string& source, std::string& error);

// Hands every sound cue to `play` after each pass (see listenForSoundCues).
void addSoundCueHooks(void (*play)(SoundCue cue));
