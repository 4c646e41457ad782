// What a gamepad holds on the key table, whoever reads the pad: the desktop
// through SDL, the page through the browser's gamepads. Buttons go by their
// place on the pad, not their label; the left stick holds the arrows.
#pragma once

// A pad's buttons by place, as SDL's game controllers and the browser's
// standard gamepad layout both lay them out.
enum class PadButton {
    south,  // the bottom face button
    east,
    west,
    north,
    back,
    start,
    dpadUp,
    dpadDown,
    dpadLeft,
    dpadRight,
    other,  // shoulders, triggers, stick clicks, the guide button
};

// The set-1 code a button holds, or -1 for buttons the game leaves alone.
int setOneCodeForPadButton(PadButton button);

// The button at this index of the browser's standard gamepad layout.
PadButton padButtonAtStandardIndex(int index);

// How far the stick leans, as a fraction of the whole way, before it holds an
// arrow, and below which a held arrow lets go. The gap between the two keeps
// a stick resting near half way from flickering the key.
constexpr double stickPressLean = 0.5;
constexpr double stickReleaseLean = 0.4;

struct StickArrows {
    bool left;
    bool right;
    bool up;
    bool down;
};

// The arrows the left stick holds at (x, y), each from -1 to 1 with y growing
// downwards, given the arrows it held before.
StickArrows stickArrows(double x, double y, StickArrows before);
