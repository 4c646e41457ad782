// Keys held by more than one device at once: the keyboard and each pad hold
// keys of their own, and a key reads held in the key table while any of them
// holds it. Letting go on one device leaves a key another still holds down.
// Used from the window's thread only.
#pragma once

#include <cstdint>

// Whatever holds keys: the keyboard, or a part of one pad.
using KeySource = std::int64_t;
constexpr KeySource keyboardSource = -1;

void setSourceKeyHeld(KeySource source, int code, bool held);

// Lets go of every key this source holds, as when a pad is unplugged.
void releaseSource(KeySource source);

// Lets go of everything on every device, as when the focus changes.
void releaseAllSources();
