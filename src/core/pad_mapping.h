// What a gamepad holds in the key table, one mapping for every backend:
// buttons go by their place on a standard pad, not their label, and the left
// stick holds an arrow from half its lean until it falls back below 40 %, so
// a stick resting near the middle never flickers a key.
#pragma once

#include <cstdint>

enum class PadButton : std::uint8_t {
    South,  // the bottom face button
    East,
    West,
    North,
    Back,
    Start,
    Up,  // the D-pad
    Down,
    Left,
    Right,
    Other,
};

// The set-1 code a button holds, or -1 for buttons the game leaves alone.
int setOneCodeForPadButton(PadButton button);

// One axis of the stick: centred, leaning towards its negative end (left,
// or up) or its positive end.
enum class StickLean : std::uint8_t { Centre, Back, On };

constexpr double stickPressLean = 0.5;
constexpr double stickReleaseLean = 0.4;

// The lean after the axis moved to `value` (-1 to 1), given the lean before.
StickLean stickLeanAfter(StickLean before, double value);

// The set-1 codes an axis holds at its two ends: x (left, right) or y
// (up, down; pads report down as positive).
struct StickKeys {
    int back;
    int on;
};
StickKeys stickKeysOfAxis(int axis);
