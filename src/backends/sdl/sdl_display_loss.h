// The display going away while the game runs, as when the X server dies or
// the session ends: the game ends the way it does when no window can be
// opened, with one line on standard error and status 1.
#pragma once

// Called before SDL's video starts, so that a display lost even then ends the
// game this way. Only Xlib ever calls the handler it installs.
void endOnLostDisplay();
