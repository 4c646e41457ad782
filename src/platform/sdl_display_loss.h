// The display going away while the game runs, as when the X server dies or
// the session ends: the game ends the way it does when no window can be
// opened, with one line on standard error and status 1.
#pragma once

// Called once SDL's video has started; does nothing for window systems other
// than X11.
void endOnLostDisplay();
