// Gamepads through SDL's GameController interface: any number of pads,
// plugged in before or during play, each acting as a second keyboard on the
// same key table. Buttons go by their place on the pad, not their label.
#pragma once

#include <SDL.h>

// The set-1 code a pad button holds, or -1 for buttons the game leaves alone.
int setOneCodeForButton(SDL_GameControllerButton button);

// Starts SDL's pad subsystem; pads already plugged in then announce
// themselves as if plugged in. Without it the keyboard still plays.
void startGamepads();

// Opens, closes and reads pads from their events; other events are ignored.
// Returns whether the event was a pad's.
bool takeGamepadEvent(const SDL_Event& event);

// Holds again what the open pads hold now: their sticks and held buttons.
// For the focus coming back, after every key was let go.
void rereadGamepads();

// Closes every pad still open, before SDL shuts down.
void closeGamepads();
