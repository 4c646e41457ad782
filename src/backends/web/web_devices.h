// The page's devices beyond the keyboard: touch controls, gamepads and sound.
// Their script (web_devices.js) presses keys through the key names of the
// keyboard, each device as a key source of its own, and plays the sound
// cues with Web Audio.
#pragma once

// Listens for the sound cues and starts the touch controls, the pads and
// the audio (which waits for the first key, tap or click, as browsers ask).
void startPageDevices();

// M: mutes or unmutes the page's sound.
void togglePageSoundMuted();
