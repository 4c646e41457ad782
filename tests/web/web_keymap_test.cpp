// The translation from the browser's physical key names to set-1 codes.
#include "backends/web/web_keymap.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/input.h"

namespace {

struct Expected {
    std::string_view name;
    int setOne;
};

TEST(WebKeymap, GivesTheSetOneCodeOfEachKey) {
    const std::vector<Expected> cases = {
        // The keys the game reads.
        {"Escape", key::escape},
        {"KeyQ", key::q},
        {"Enter", key::enter},
        {"KeyL", key::l},
        {"Space", key::space},
        {"ArrowUp", key::up},
        {"ArrowLeft", key::left},
        {"ArrowRight", key::right},
        {"ArrowDown", key::down},
        // The keypad stands in for them whatever NumLock says, as on the desktop.
        {"Numpad8", key::up},
        {"Numpad4", key::left},
        {"Numpad6", key::right},
        {"Numpad2", key::down},
        {"NumpadEnter", key::enter},
        // Elsewhere on the keyboard: the same codes as the desktop's table.
        {"Digit1", 2},
        {"Digit0", 11},
        {"Backspace", 14},
        {"Tab", 15},
        {"KeyP", 25},
        {"ControlLeft", 29},
        {"KeyA", 30},
        {"Backquote", 41},
        {"ShiftLeft", 42},
        {"Backslash", 43},
        {"KeyZ", 44},
        {"KeyM", 50},
        {"Slash", 53},
        {"ShiftRight", 54},
        {"AltRight", 56},
        {"CapsLock", 58},
        {"F1", 59},
        {"F10", 68},
        {"NumLock", 69},
        {"Home", 71},
        {"Numpad5", 76},
        {"NumpadDecimal", 83},
        {"IntlBackslash", 86},
        {"F11", 87},
        {"F12", 88},
        {"MetaLeft", 91},
        {"IntlRo", 115},
        {"NumpadComma", 126},
    };
    for (const Expected& expected : cases) {
        EXPECT_EQ(setOneCodeForKeyName(expected.name), expected.setOne) << expected.name;
    }
}

TEST(WebKeymap, LeavesKeysWithoutOneCodeUnmapped) {
    // Sequences, media keys, names of other cases, cut-off names and nothing.
    for (std::string_view name : {"PrintScreen", "Pause", "AudioVolumeUp", "MediaPlayPause",
                                  "Unidentified", "", "keyq", "KEYQ", "Key", "ArrowUpX", "F13"}) {
        EXPECT_EQ(setOneCodeForKeyName(name), -1) << name;
    }
}

}  // namespace
