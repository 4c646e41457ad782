// The desktop's key table (SDL scan codes) and the page's (KeyboardEvent.code
// names) must give every physical key the same set-1 code, so that a key acts
// alike in both builds and a game between the two reads the same keys.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "backends/sdl/sdl_keymap.h"
#include "backends/web/web_keymap.h"

namespace {

struct SameKey {
    SDL_Scancode scancode;
    std::string_view name;
};

// Each physical key under its SDL name and its browser name, both from the
// USB HID usage they share.
const std::vector<SameKey>& sameKeys() {
    // A function-local static, built once on the first call and then shared by every test that
    // asks for it. A scan code the desktop maps but this list omits fails the second test, and an
    // entry the desktop does not map fails the first.
    static const std::vector<SameKey> keys = {
        {SDL_SCANCODE_ESCAPE, "Escape"},
        {SDL_SCANCODE_1, "Digit1"},
        {SDL_SCANCODE_2, "Digit2"},
        {SDL_SCANCODE_3, "Digit3"},
        {SDL_SCANCODE_4, "Digit4"},
        {SDL_SCANCODE_5, "Digit5"},
        {SDL_SCANCODE_6, "Digit6"},
        {SDL_SCANCODE_7, "Digit7"},
        {SDL_SCANCODE_8, "Digit8"},
        {SDL_SCANCODE_9, "Digit9"},
        {SDL_SCANCODE_0, "Digit0"},
        {SDL_SCANCODE_MINUS, "Minus"},
        {SDL_SCANCODE_EQUALS, "Equal"},
        {SDL_SCANCODE_BACKSPACE, "Backspace"},
        {SDL_SCANCODE_TAB, "Tab"},
        {SDL_SCANCODE_Q, "KeyQ"},
        {SDL_SCANCODE_W, "KeyW"},
        {SDL_SCANCODE_E, "KeyE"},
        {SDL_SCANCODE_R, "KeyR"},
        {SDL_SCANCODE_T, "KeyT"},
        {SDL_SCANCODE_Y, "KeyY"},
        {SDL_SCANCODE_U, "KeyU"},
        {SDL_SCANCODE_I, "KeyI"},
        {SDL_SCANCODE_O, "KeyO"},
        {SDL_SCANCODE_P, "KeyP"},
        {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
        {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"},
        {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_LCTRL, "ControlLeft"},
        {SDL_SCANCODE_RCTRL, "ControlRight"},
        {SDL_SCANCODE_A, "KeyA"},
        {SDL_SCANCODE_S, "KeyS"},
        {SDL_SCANCODE_D, "KeyD"},
        {SDL_SCANCODE_F, "KeyF"},
        {SDL_SCANCODE_G, "KeyG"},
        {SDL_SCANCODE_H, "KeyH"},
        {SDL_SCANCODE_J, "KeyJ"},
        {SDL_SCANCODE_K, "KeyK"},
        {SDL_SCANCODE_L, "KeyL"},
        {SDL_SCANCODE_SEMICOLON, "Semicolon"},
        {SDL_SCANCODE_APOSTROPHE, "Quote"},
        {SDL_SCANCODE_GRAVE, "Backquote"},
        {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
        {SDL_SCANCODE_BACKSLASH, "Backslash"},
        // The ISO keyboard's # key: the browser names it Backslash too.
        {SDL_SCANCODE_NONUSHASH, "Backslash"},
        {SDL_SCANCODE_Z, "KeyZ"},
        {SDL_SCANCODE_X, "KeyX"},
        {SDL_SCANCODE_C, "KeyC"},
        {SDL_SCANCODE_V, "KeyV"},
        {SDL_SCANCODE_B, "KeyB"},
        {SDL_SCANCODE_N, "KeyN"},
        {SDL_SCANCODE_M, "KeyM"},
        {SDL_SCANCODE_COMMA, "Comma"},
        {SDL_SCANCODE_PERIOD, "Period"},
        {SDL_SCANCODE_SLASH, "Slash"},
        {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},
        {SDL_SCANCODE_RSHIFT, "ShiftRight"},
        {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
        {SDL_SCANCODE_LALT, "AltLeft"},
        {SDL_SCANCODE_RALT, "AltRight"},
        {SDL_SCANCODE_SPACE, "Space"},
        {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
        {SDL_SCANCODE_F1, "F1"},
        {SDL_SCANCODE_F2, "F2"},
        {SDL_SCANCODE_F3, "F3"},
        {SDL_SCANCODE_F4, "F4"},
        {SDL_SCANCODE_F5, "F5"},
        {SDL_SCANCODE_F6, "F6"},
        {SDL_SCANCODE_F7, "F7"},
        {SDL_SCANCODE_F8, "F8"},
        {SDL_SCANCODE_F9, "F9"},
        {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
        {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
        {SDL_SCANCODE_KP_7, "Numpad7"},
        {SDL_SCANCODE_HOME, "Home"},
        {SDL_SCANCODE_KP_8, "Numpad8"},
        {SDL_SCANCODE_UP, "ArrowUp"},
        {SDL_SCANCODE_KP_9, "Numpad9"},
        {SDL_SCANCODE_PAGEUP, "PageUp"},
        {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
        {SDL_SCANCODE_KP_4, "Numpad4"},
        {SDL_SCANCODE_LEFT, "ArrowLeft"},
        {SDL_SCANCODE_KP_5, "Numpad5"},
        {SDL_SCANCODE_KP_6, "Numpad6"},
        {SDL_SCANCODE_RIGHT, "ArrowRight"},
        {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
        {SDL_SCANCODE_KP_1, "Numpad1"},
        {SDL_SCANCODE_END, "End"},
        {SDL_SCANCODE_KP_2, "Numpad2"},
        {SDL_SCANCODE_DOWN, "ArrowDown"},
        {SDL_SCANCODE_KP_3, "Numpad3"},
        {SDL_SCANCODE_PAGEDOWN, "PageDown"},
        {SDL_SCANCODE_KP_0, "Numpad0"},
        {SDL_SCANCODE_INSERT, "Insert"},
        {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
        {SDL_SCANCODE_DELETE, "Delete"},
        {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        {SDL_SCANCODE_F11, "F11"},
        {SDL_SCANCODE_F12, "F12"},
        {SDL_SCANCODE_KP_EQUALS, "NumpadEqual"},
        {SDL_SCANCODE_LGUI, "MetaLeft"},
        {SDL_SCANCODE_RGUI, "MetaRight"},
        {SDL_SCANCODE_APPLICATION, "ContextMenu"},
        {SDL_SCANCODE_INTERNATIONAL2, "KanaMode"},
        {SDL_SCANCODE_INTERNATIONAL1, "IntlRo"},
        {SDL_SCANCODE_INTERNATIONAL4, "Convert"},
        {SDL_SCANCODE_INTERNATIONAL5, "NonConvert"},
        {SDL_SCANCODE_INTERNATIONAL3, "IntlYen"},
        {SDL_SCANCODE_KP_COMMA, "NumpadComma"},
    };
    // Returned by reference to the static, so each caller walks the one list without copying it.
    return keys;
}

// Checks both tables entry by entry: the desktop must know the scan code, and the page must turn
// the paired name into that same set-1 code. Because SDL_SCANCODE_BACKSLASH and
// SDL_SCANCODE_NONUSHASH both pair with "Backslash", this passes only if setOneCodeFor gives those
// two scan codes one and the same code, the one the page's single name yields.
TEST(KeyTables, GiveEachKeyTheSameCodeOnTheDesktopAndThePage) {
    for (const SameKey& key : sameKeys()) {
        // Labels any failure below with the browser name; the two Backslash entries share that
        // label, so a failure there does not say which of the two scan codes it was.
        SCOPED_TRACE(key.name);
        // -1 is what both lookups give for a key they do not map, and every test here relies on
        // that.
        const int desktop = setOneCodeFor(key.scancode);
        // EXPECT rather than ASSERT, so one unknown key does not stop the loop and every entry is
        // still checked. If both lookups give -1, the next check passes, so this line alone
        // reports a key that is missing from both tables.
        EXPECT_NE(desktop, -1);
        EXPECT_EQ(setOneCodeForKeyName(key.name), desktop);
    }
}

// A key the desktop learns must be paired above, so the page learns it too.
TEST(KeyTables, EveryKeyTheDesktopReadsIsPaired) {
    // The scan codes the list pairs, in a set so that each check below is a lookup and not a scan
    // of the whole list.
    std::set<SDL_Scancode> paired;
    for (const SameKey& key : sameKeys()) {
        paired.insert(key.scancode);
    }
    // Walks every scan code value from 0 up to SDL_NUM_SCANCODES, not only the named ones, so a
    // key the desktop maps but the list omits cannot slip by. Together with the first test, this
    // pins the desktop's mapped scan codes to exactly the list's: each paired code must map, and
    // each mapped code must be paired.
    for (int value = 0; value < SDL_NUM_SCANCODES; ++value) {
        const auto scancode = static_cast<SDL_Scancode>(value);
        // Scan codes the desktop leaves unmapped are skipped. They need no pairing, because the
        // page then needs no name for them.
        if (setOneCodeFor(scancode) != -1) {
            // The failure gives SDL's own name for the scan code, since no entry in the list
            // exists to trace it by.
            EXPECT_TRUE(paired.contains(scancode)) << SDL_GetScancodeName(scancode);
        }
    }
}

// And the other way: every other name a browser may send (the UI Events
// list of KeyboardEvent.code values) reads as no key on the page, as on
// the desktop.
TEST(KeyTables, EveryOtherNameThePageHearsIsUnmapped) {
    // Names the list pairs with no scan code. If the page ever gives one of them a code, this test
    // fails, so such a key has to be mapped on the desktop and paired above as well. F1 to F12 are
    // paired, but F13 to F24 are not, so the page must read them as no key even though a keyboard
    // can have them.
    const std::vector<std::string_view> others = {"Fn",
                                                  "FnLock",
                                                  "PrintScreen",
                                                  "Pause",
                                                  "F13",
                                                  "F14",
                                                  "F15",
                                                  "F16",
                                                  "F17",
                                                  "F18",
                                                  "F19",
                                                  "F20",
                                                  "F21",
                                                  "F22",
                                                  "F23",
                                                  "F24",
                                                  "Lang1",
                                                  "Lang2",
                                                  "Lang3",
                                                  "Lang4",
                                                  "Lang5",
                                                  "Help",
                                                  "NumpadBackspace",
                                                  "NumpadClear",
                                                  "NumpadClearEntry",
                                                  "NumpadHash",
                                                  "NumpadMemoryAdd",
                                                  "NumpadMemoryClear",
                                                  "NumpadMemoryRecall",
                                                  "NumpadMemoryStore",
                                                  "NumpadMemorySubtract",
                                                  "NumpadParenLeft",
                                                  "NumpadParenRight",
                                                  "NumpadStar",
                                                  "BrowserBack",
                                                  "BrowserFavorites",
                                                  "BrowserForward",
                                                  "BrowserHome",
                                                  "BrowserRefresh",
                                                  "BrowserSearch",
                                                  "BrowserStop",
                                                  "Eject",
                                                  "LaunchApp1",
                                                  "LaunchApp2",
                                                  "LaunchMail",
                                                  "MediaPlayPause",
                                                  "MediaSelect",
                                                  "MediaStop",
                                                  "MediaTrackNext",
                                                  "MediaTrackPrevious",
                                                  "Power",
                                                  "Sleep",
                                                  "AudioVolumeDown",
                                                  "AudioVolumeMute",
                                                  "AudioVolumeUp",
                                                  "WakeUp",
                                                  "Hyper",
                                                  "Super",
                                                  "Turbo",
                                                  "Abort",
                                                  "Resume",
                                                  "Suspend",
                                                  "Again",
                                                  "Copy",
                                                  "Cut",
                                                  "Find",
                                                  "Open",
                                                  "Paste",
                                                  "Props",
                                                  "Select",
                                                  "Undo",
                                                  "Hiragana",
                                                  "Katakana",
                                                  "Unidentified",
                                                  ""};
    // Each name is taken as a string_view by value, which copies only a pointer and a length.
    for (const std::string_view name : others) {
        // Streaming the name into the failure message tells which name the page mapped when it
        // should not have.
        EXPECT_EQ(setOneCodeForKeyName(name), -1) << name;
    }
}

}  // namespace
