// The browser's physical key names (KeyboardEvent.code) translated to the PC
// set-1 codes the key table is indexed by. Kept apart from the page so it can
// be checked alone.
#pragma once

#include <string_view>

// The key's set-1 make code with any E0 prefix dropped, so the arrows and the
// keypad's 8, 4, 6, 2 both read as the arrows, and either Enter as Enter; -1
// for keys that have no single set-1 code. The name is the physical key's, so
// the keyboard layout changes nothing.
int setOneCodeForKeyName(std::string_view name);

// Whether the game reads this code: the page keeps such keys to itself.
bool isGameKey(int code);
