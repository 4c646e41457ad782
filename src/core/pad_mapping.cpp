/*
 * Maps pad input onto set-1 codes. Buttons go through a fixed switch. Each stick axis goes through
 * a three-state lean with hysteresis, and its two ends hold the codes that stickKeysOfAxis gives.
 */
#include "core/pad_mapping.h"

#include "core/input.h"

int setOneCodeForPadButton(PadButton button) {
    switch (button) {
        case PadButton::Up:
            return key::up;
        case PadButton::Down:
            return key::down;
        case PadButton::Left:
            return key::left;
        case PadButton::Right:
            return key::right;
        case PadButton::South:
            return key::enter;
        case PadButton::East:
            return key::q;
        case PadButton::North:
            return key::l;
        case PadButton::Start:
            return key::space;
        case PadButton::Back:
            return key::escape;
        case PadButton::West:
        case PadButton::Other:
            return -1;
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray byte.
    return -1;
}

// Example: from Centre, 0.45 stays Centre and 0.5 gives On. Falling back to 0.42 stays On, and
// 0.39 gives Centre. A jump from Back (-0.6) straight to 0.45 gives Centre, since only the lean
// held before is kept.
StickLean stickLeanAfter(StickLean before, double value) {
    if (value <= -stickPressLean) {
        return StickLean::Back;
    }
    if (value >= stickPressLean) {
        return StickLean::On;
    }
    // Between the two points a lean held stays held.
    const bool stillBack = before == StickLean::Back && value <= -stickReleaseLean;
    const bool stillOn = before == StickLean::On && value >= stickReleaseLean;
    if (stillBack) {
        return StickLean::Back;
    }
    return stillOn ? StickLean::On : StickLean::Centre;
}

StickKeys stickKeysOfAxis(int axis) {
    return axis == 0 ? StickKeys{key::left, key::right} : StickKeys{key::up, key::down};
}
