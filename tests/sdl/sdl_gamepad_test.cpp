// Pads as second keyboards, driven through SDL's virtual joysticks: no device
// and no window needed.
#include "backends/sdl/sdl_gamepad.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/input.h"
#include "core/key_sources.h"
#include "core/pad_mapping.h"

namespace {

std::vector<int> gameKeys() {
    return {key::escape, key::q,    key::enter, key::l,   key::space,
            key::up,     key::left, key::right, key::down};
}

// The keys of the game's table held right now.
std::vector<int> heldGameKeys() {
    std::vector<int> held;
    for (const int code : gameKeys()) {
        if (keyDown(code)) {
            held.push_back(code);
        }
    }
    return held;
}

// Every key of the table held right now, the game's or not.
std::vector<int> heldKeys() {
    std::vector<int> held;
    for (int code = 0; code < keyCount; ++code) {
        if (keyDown(code)) {
            held.push_back(code);
        }
    }
    return held;
}

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override {
        releaseAllSources();
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override {
        closeGamepads();
        for (SDL_Joystick* pad : pads) {
            SDL_JoystickClose(pad);
        }
        while (SDL_NumJoysticks() > 0 && SDL_JoystickDetachVirtual(0) == 0) {
        }
        SDL_Quit();
        releaseAllSources();
    }

    static void start() {
        startGamepads();
        ASSERT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0U) << SDL_GetError();
        pump();
    }

    // A pad with every button and axis SDL knows, as the virtual joysticks
    // of the game-controller kind come.
    SDL_Joystick* plugIn() {
        const int device =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(device, 0) << SDL_GetError();
        SDL_Joystick* pad = SDL_JoystickOpen(device);
        EXPECT_NE(pad, nullptr) << SDL_GetError();
        pads.push_back(pad);
        pump();
        return pad;
    }

    void unplug(SDL_Joystick* pad) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        std::erase(pads, pad);
        SDL_JoystickClose(pad);
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == id) {
                ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
            }
        }
        pump();
    }

    static void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            takeGamepadEvent(event);
        }
    }

    static void press(SDL_Joystick* pad, SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, button, down ? SDL_PRESSED : SDL_RELEASED), 0)
            << SDL_GetError();
        pump();
    }

    static void lean(SDL_Joystick* pad, SDL_GameControllerAxis axis, Sint16 value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, axis, value), 0) << SDL_GetError();
        pump();
    }

    std::vector<SDL_Joystick*> pads;
};

// A pad alone plays the whole game: every key the game reads has a button of
// its own, no button holds two keys or one the game does not read, and each
// lets go when released. Which button holds which key the manual page lists.
TEST_F(Gamepads, EveryGameKeyHasOneButtonAndEachLetsGo) {
    start();
    SDL_Joystick* pad = plugIn();
    std::map<int, int> buttonsPerKey;
    for (int value = 0; value < SDL_CONTROLLER_BUTTON_MAX; ++value) {
        const auto button = static_cast<SDL_GameControllerButton>(value);
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(button));
        press(pad, button, true);
        const std::vector<int> held = heldKeys();
        EXPECT_LE(held.size(), 1U);
        for (const int code : held) {
            ++buttonsPerKey[code];
        }
        press(pad, button, false);
        EXPECT_EQ(heldKeys(), std::vector<int>{});
    }
    std::map<int, int> oneEach;
    for (const int code : gameKeys()) {
        oneEach[code] = 1;
    }
    EXPECT_EQ(buttonsPerKey, oneEach);
}

TEST_F(Gamepads, TheLeftStickHoldsAnArrowFromHalfWayUntilBelowFortyPerCent) {
    start();
    SDL_Joystick* pad = plugIn();
    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        std::vector<int> held;
    };
    const std::vector<Case> cases = {
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, {key::left}},
        {SDL_CONTROLLER_AXIS_LEFTX, -12000, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, {key::right}},
        {SDL_CONTROLLER_AXIS_LEFTX, 0, {}},
        // Half way exactly holds, one short of it does not; once held, the
        // arrow stays until the stick is back below 40 %.
        {SDL_CONTROLLER_AXIS_LEFTX, 16383, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, 16384, {key::right}},
        {SDL_CONTROLLER_AXIS_LEFTX, 14000, {key::right}},
        {SDL_CONTROLLER_AXIS_LEFTX, 16383, {key::right}},
        {SDL_CONTROLLER_AXIS_LEFTX, 13108, {key::right}},  // 40 % of 32768 is 13107.2
        {SDL_CONTROLLER_AXIS_LEFTX, 13107, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -16383, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -16384, {key::left}},
        {SDL_CONTROLLER_AXIS_LEFTX, -14000, {key::left}},
        {SDL_CONTROLLER_AXIS_LEFTX, -13000, {}},
        {SDL_CONTROLLER_AXIS_LEFTY, -16384, {key::up}},
        {SDL_CONTROLLER_AXIS_LEFTY, 16383, {}},
        {SDL_CONTROLLER_AXIS_LEFTY, 16384, {key::down}},
        {SDL_CONTROLLER_AXIS_LEFTY, -20000, {key::up}},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, {key::down}},
        {SDL_CONTROLLER_AXIS_LEFTY, 12000, {}},
        // The right stick and the triggers hold nothing.
        {SDL_CONTROLLER_AXIS_RIGHTX, -32768, {}},
        {SDL_CONTROLLER_AXIS_RIGHTY, 32767, {}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << SDL_GameControllerGetStringForAxis(test.axis) << " at " << test.value);
        lean(pad, test.axis, test.value);
        EXPECT_EQ(heldGameKeys(), test.held);
    }
}

TEST_F(Gamepads, TheFocusComingBackHoldsWhatThePadsHoldNow) {
    start();
    SDL_Joystick* pad = plugIn();
    SDL_Joystick* other = plugIn();
    press(pad, SDL_CONTROLLER_BUTTON_A, true);
    lean(pad, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    lean(other, SDL_CONTROLLER_AXIS_LEFTY, 30000);
    setSourceKeyHeld(keyboardSource, key::space, true);
    releaseAllSources();  // the focus went away
    EXPECT_EQ(heldGameKeys(), std::vector<int>{});

    // Meanwhile, elsewhere, the stick moved on and the button stayed down.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768), 0);
    SDL_JoystickUpdate();
    rereadGamepads();
    EXPECT_EQ(heldGameKeys(), (std::vector<int>{key::enter, key::up, key::down}))
        << "the keyboard's space stays let go; the pads hold again";

    // And the pads go on from there.
    lean(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(heldGameKeys(), std::vector<int>{key::down});

    // An arrow let go with the focus takes a half lean again, like any press:
    // a stick resting at 43 % holds nothing when the focus comes back.
    lean(other, SDL_CONTROLLER_AXIS_LEFTY, 14000);
    EXPECT_EQ(heldGameKeys(), std::vector<int>{key::down});
    releaseAllSources();
    rereadGamepads();
    EXPECT_EQ(heldGameKeys(), std::vector<int>{});
}

// The page reads pads by the browser's standard layout: each of its buttons
// must hold what the same place holds on the desktop.
TEST(GamepadButtons, TheSamePlaceHoldsTheSameKeyOnTheDesktopAndInThePage) {
    const std::vector<std::pair<SDL_GameControllerButton, int>> samePlace = {
        {SDL_CONTROLLER_BUTTON_A, 0},
        {SDL_CONTROLLER_BUTTON_B, 1},
        {SDL_CONTROLLER_BUTTON_X, 2},
        {SDL_CONTROLLER_BUTTON_Y, 3},
        {SDL_CONTROLLER_BUTTON_BACK, 8},
        {SDL_CONTROLLER_BUTTON_START, 9},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 12},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 13},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 14},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 15},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 10},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 11},
        {SDL_CONTROLLER_BUTTON_GUIDE, 16},
    };
    for (const auto& [button, index] : samePlace) {
        SCOPED_TRACE(SDL_GameControllerGetStringForButton(button));
        EXPECT_EQ(setOneCodeForPadButton(padButtonAtStandardIndex(index)),
                  setOneCodeForButton(button));
    }
    EXPECT_EQ(setOneCodeForPadButton(padButtonAtStandardIndex(6)), -1) << "the triggers";
    EXPECT_EQ(setOneCodeForPadButton(padButtonAtStandardIndex(7)), -1);
}

// A key reads held while any device holds it.
TEST_F(Gamepads, AKeyStaysHeldWhileAnyDeviceHoldsIt) {
    start();
    SDL_Joystick* first = plugIn();
    SDL_Joystick* second = plugIn();
    press(first, SDL_CONTROLLER_BUTTON_A, true);
    press(second, SDL_CONTROLLER_BUTTON_A, true);
    setSourceKeyHeld(keyboardSource, key::enter, true);
    press(first, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_TRUE(keyDown(key::enter));
    setSourceKeyHeld(keyboardSource, key::enter, false);
    EXPECT_TRUE(keyDown(key::enter));
    press(second, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_FALSE(keyDown(key::enter));

    // The D-pad and the stick of one pad, likewise.
    press(first, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    lean(first, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    press(first, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_TRUE(keyDown(key::left));
    lean(first, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_FALSE(keyDown(key::left));
}

TEST_F(Gamepads, PadsPluggedInBeforeTheStartAnnounceThemselves) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_Joystick* pad = plugIn();
    start();
    press(pad, SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(keyDown(key::space));
}

TEST_F(Gamepads, UnpluggingAPadLetsGoOfWhatItHeld) {
    start();
    SDL_Joystick* leaving = plugIn();
    SDL_Joystick* staying = plugIn();
    press(leaving, SDL_CONTROLLER_BUTTON_A, true);
    lean(leaving, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    press(staying, SDL_CONTROLLER_BUTTON_B, true);
    setSourceKeyHeld(keyboardSource, key::space, true);
    unplug(leaving);
    EXPECT_EQ(heldGameKeys(), (std::vector<int>{key::q, key::space}));

    // A pad plugged in during play is read like the first.
    SDL_Joystick* late = plugIn();
    press(late, SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_TRUE(keyDown(key::l));
}

TEST_F(Gamepads, AFocusChangeLetsGoOfEveryDevice) {
    start();
    SDL_Joystick* pad = plugIn();
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    lean(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    setSourceKeyHeld(keyboardSource, key::enter, true);
    releaseAllSources();
    EXPECT_EQ(heldGameKeys(), std::vector<int>{});

    // Pressed again, the key holds again.
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_TRUE(keyDown(key::right));
}

}  // namespace
