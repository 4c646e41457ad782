#include "backends/sdl/sdl_gamepad.h"

#include <map>

#include "core/input.h"
#include "core/key_sources.h"
#include "core/pad_mapping.h"

namespace {

struct Pad {
    // cppcheck-suppress unusedStructMember ; read through the map, which cppcheck does not follow
    SDL_GameController* controller;
    double stickX;  // the left stick, from -1 to 1
    double stickY;
    StickArrows arrows;  // what the stick holds now
};

std::map<SDL_JoystickID, Pad>& openPads() {
    static std::map<SDL_JoystickID, Pad> pads;
    return pads;
}

// A pad's buttons and its stick hold keys apart, so that letting go of the
// D-pad leaves an arrow the stick still leans on.
KeySource buttonsOf(SDL_JoystickID pad) {
    return KeySource{pad} * 2;
}

KeySource stickOf(SDL_JoystickID pad) {
    return KeySource{pad} * 2 + 1;
}

void openPad(int deviceIndex) {
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (pad == nullptr) {
        return;  // not a pad SDL knows how to read; the keyboard still plays
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (!openPads()
             .emplace(id, Pad{.controller = pad, .stickX = 0, .stickY = 0, .arrows = {}})
             .second) {
        SDL_GameControllerClose(pad);  // announced twice; the first opening stays
    }
}

void closePad(SDL_JoystickID id) {
    releaseSource(buttonsOf(id));
    releaseSource(stickOf(id));
    const auto found = openPads().find(id);
    if (found != openPads().end()) {
        SDL_GameControllerClose(found->second.controller);
        openPads().erase(found);
    }
}

// An axis's value as a fraction of the whole way: -32768 is -1, 16384 is half.
double leanOf(Sint16 value) {
    return value / 32768.0;
}

void holdStickArrows(SDL_JoystickID id, Pad& pad) {
    pad.arrows = stickArrows(pad.stickX, pad.stickY, pad.arrows);
    setSourceKeyHeld(stickOf(id), key::left, pad.arrows.left);
    setSourceKeyHeld(stickOf(id), key::right, pad.arrows.right);
    setSourceKeyHeld(stickOf(id), key::up, pad.arrows.up);
    setSourceKeyHeld(stickOf(id), key::down, pad.arrows.down);
}

void takeStick(const SDL_ControllerAxisEvent& motion) {
    const auto found = openPads().find(motion.which);
    if (found == openPads().end()) {
        return;  // a pad closed meanwhile
    }
    Pad& pad = found->second;
    if (motion.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        pad.stickX = leanOf(motion.value);
    } else if (motion.axis == SDL_CONTROLLER_AXIS_LEFTY) {  // SDL's y grows downwards too
        pad.stickY = leanOf(motion.value);
    } else {
        return;
    }
    holdStickArrows(motion.which, pad);
}

PadButton padButtonFor(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadButton::dpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadButton::dpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadButton::dpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadButton::dpadRight;
        case SDL_CONTROLLER_BUTTON_A:
            return PadButton::south;
        case SDL_CONTROLLER_BUTTON_B:
            return PadButton::east;
        case SDL_CONTROLLER_BUTTON_X:
            return PadButton::west;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadButton::north;
        case SDL_CONTROLLER_BUTTON_START:
            return PadButton::start;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadButton::back;
        default:
            return PadButton::other;
    }
}

}  // namespace

void startGamepads() {
    // Some pads swap A and B to match their labels; the game wants places.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    static_cast<void>(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER));
}

int setOneCodeForButton(SDL_GameControllerButton button) {
    return setOneCodeForPadButton(padButtonFor(button));
}

bool takeGamepadEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            openPad(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            closePad(event.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            setSourceKeyHeld(
                buttonsOf(event.cbutton.which),
                setOneCodeForButton(static_cast<SDL_GameControllerButton>(event.cbutton.button)),
                event.cbutton.state == SDL_PRESSED);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            takeStick(event.caxis);
            return true;
        default:
            return false;
    }
}

void rereadGamepads() {
    for (auto& [id, pad] : openPads()) {
        pad.arrows = StickArrows{};  // let go with the focus: press again from half way
        pad.stickX = leanOf(SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTX));
        pad.stickY = leanOf(SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTY));
        holdStickArrows(id, pad);
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
            const auto which = static_cast<SDL_GameControllerButton>(button);
            if (SDL_GameControllerGetButton(pad.controller, which) == 1) {
                setSourceKeyHeld(buttonsOf(id), setOneCodeForButton(which), true);
            }
        }
    }
}

void closeGamepads() {
    while (!openPads().empty()) {
        closePad(openPads().begin()->first);
    }
}
