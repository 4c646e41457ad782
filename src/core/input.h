// The key table: 128 held flags by PC set-1 scan code, kept current by the
// window backend and only read by the game. What plays beside the rules (the
// computer player, a peer online) may steer the game's keys instead: the
// game then reads the steered table, while this machine's keys stay readable
// as local keys.
#pragma once

namespace key {
constexpr int escape = 1;
constexpr int q = 16;
constexpr int enter = 28;
constexpr int l = 38;
constexpr int space = 57;
constexpr int up = 72;
constexpr int left = 75;
constexpr int right = 77;
constexpr int down = 80;
}  // namespace key

constexpr int keyCount = 128;

// Whether a code has a place in the key table.
constexpr bool isKeyCode(int code) {
    return code >= 0 && code < keyCount;
}

// True while the key is held for the game; false for codes outside 0 to 127.
bool keyDown(int code);

// What the backend reports for each key event; other codes are ignored.
void setKeyHeld(int code, bool held);

// Called when the focus changes: every key reads released until pressed again.
void releaseAllKeys();

// What this machine's keyboard and pads hold, whoever steers the game.
bool localKeyDown(int code);

// While steered, keyDown reads the steered table, which only setSteeredKey
// writes (between two passes of the frame loop); unsteered, it reads the
// local keys. Steering starts with every steered key released.
void steerKeys(bool steered);
void setSteeredKey(int code, bool held);
// Whether keyDown reads the steered table now.
bool keysSteered();
