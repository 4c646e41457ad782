#include "backends/sdl/sdl_gamepad.h"

#include <map>

#include "core/input.h"
#include "core/key_sources.h"

namespace {

std::map<SDL_JoystickID, SDL_GameController*>& openPads() {
    static std::map<SDL_JoystickID, SDL_GameController*> pads;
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
    if (!openPads().emplace(id, pad).second) {
        SDL_GameControllerClose(pad);  // announced twice; the first opening stays
    }
}

void closePad(SDL_JoystickID id) {
    releaseSource(buttonsOf(id));
    releaseSource(stickOf(id));
    const auto found = openPads().find(id);
    if (found != openPads().end()) {
        SDL_GameControllerClose(found->second);
        openPads().erase(found);
    }
}

void takeStick(const SDL_ControllerAxisEvent& motion) {
    const bool leansBack = motion.value <= -stickThreshold;
    const bool leansOn = motion.value >= stickThreshold;
    if (motion.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        setSourceKeyHeld(stickOf(motion.which), key::left, leansBack);
        setSourceKeyHeld(stickOf(motion.which), key::right, leansOn);
    } else if (motion.axis == SDL_CONTROLLER_AXIS_LEFTY) {  // SDL's y grows downwards
        setSourceKeyHeld(stickOf(motion.which), key::up, leansBack);
        setSourceKeyHeld(stickOf(motion.which), key::down, leansOn);
    }
}

}  // namespace

void startGamepads() {
    // Some pads swap A and B to match their labels; the game wants places.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    static_cast<void>(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER));
}

int setOneCodeForButton(SDL_GameControllerButton button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return key::up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return key::down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return key::left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return key::right;
        case SDL_CONTROLLER_BUTTON_A:  // bottom face button
            return key::enter;
        case SDL_CONTROLLER_BUTTON_B:  // right face button
            return key::q;
        case SDL_CONTROLLER_BUTTON_Y:  // top face button
            return key::l;
        case SDL_CONTROLLER_BUTTON_START:
            return key::space;
        case SDL_CONTROLLER_BUTTON_BACK:
            return key::escape;
        default:
            return -1;
    }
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

void closeGamepads() {
    while (!openPads().empty()) {
        closePad(openPads().begin()->first);
    }
}
