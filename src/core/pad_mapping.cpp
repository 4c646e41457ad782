#include "core/pad_mapping.h"

#include "core/input.h"

namespace {

// Whether the stick holds the arrow it leans towards by `lean` (negative when
// it leans the other way).
bool holdsArrow(double lean, bool heldBefore) {
    return heldBefore ? lean >= stickReleaseLean : lean >= stickPressLean;
}

}  // namespace

int setOneCodeForPadButton(PadButton button) {
    switch (button) {
        case PadButton::dpadUp:
            return key::up;
        case PadButton::dpadDown:
            return key::down;
        case PadButton::dpadLeft:
            return key::left;
        case PadButton::dpadRight:
            return key::right;
        case PadButton::south:
            return key::enter;
        case PadButton::east:
            return key::q;
        case PadButton::north:
            return key::l;
        case PadButton::start:
            return key::space;
        case PadButton::back:
            return key::escape;
        case PadButton::west:
        case PadButton::other:
            return -1;
    }
    return -1;
}

PadButton padButtonAtStandardIndex(int index) {
    switch (index) {
        case 0:
            return PadButton::south;
        case 1:
            return PadButton::east;
        case 2:
            return PadButton::west;
        case 3:
            return PadButton::north;
        case 8:
            return PadButton::back;
        case 9:
            return PadButton::start;
        case 12:
            return PadButton::dpadUp;
        case 13:
            return PadButton::dpadDown;
        case 14:
            return PadButton::dpadLeft;
        case 15:
            return PadButton::dpadRight;
        default:
            return PadButton::other;
    }
}

StickArrows stickArrows(double x, double y, StickArrows before) {
    return StickArrows{
        .left = holdsArrow(-x, before.left),
        .right = holdsArrow(x, before.right),
        .up = holdsArrow(-y, before.up),
        .down = holdsArrow(y, before.down),
    };
}
