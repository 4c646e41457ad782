// One row per key, in set-1 order so gaps stand out, as for the desktop. Print
// Screen and Pause send sequences rather than one code, and media keys have
// none: all unmapped.
#include "backends/web/web_keymap.h"

#include <algorithm>
#include <array>

#include "core/input.h"

namespace {

struct KeyName {
    std::string_view name;
    int setOne;
};

constexpr auto keyNames = std::to_array<KeyName>({
    {"Escape", 1},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"Digit0", 11},
    {"Minus", 12},
    {"Equal", 13},
    {"Backspace", 14},
    {"Tab", 15},
    {"KeyQ", 16},
    {"KeyW", 17},
    {"KeyE", 18},
    {"KeyR", 19},
    {"KeyT", 20},
    {"KeyY", 21},
    {"KeyU", 22},
    {"KeyI", 23},
    {"KeyO", 24},
    {"KeyP", 25},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Enter", 28},
    {"NumpadEnter", 28},
    {"ControlLeft", 29},
    {"ControlRight", 29},
    {"KeyA", 30},
    {"KeyS", 31},
    {"KeyD", 32},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"ShiftLeft", 42},
    // The ISO keyboard's # key is named Backslash too, by where it sits.
    {"Backslash", 43},
    {"KeyZ", 44},
    {"KeyX", 45},
    {"KeyC", 46},
    {"KeyV", 47},
    {"KeyB", 48},
    {"KeyN", 49},
    {"KeyM", 50},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"NumpadDivide", 53},
    {"ShiftRight", 54},
    {"NumpadMultiply", 55},
    {"AltLeft", 56},
    {"AltRight", 56},
    {"Space", 57},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"NumLock", 69},
    {"ScrollLock", 70},
    // Keypad keys are named by position, so NumLock does not change these.
    {"Numpad7", 71},
    {"Home", 71},
    {"Numpad8", 72},
    {"ArrowUp", 72},
    {"Numpad9", 73},
    {"PageUp", 73},
    {"NumpadSubtract", 74},
    {"Numpad4", 75},
    {"ArrowLeft", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"ArrowRight", 77},
    {"NumpadAdd", 78},
    {"Numpad1", 79},
    {"End", 79},
    {"Numpad2", 80},
    {"ArrowDown", 80},
    {"Numpad3", 81},
    {"PageDown", 81},
    {"Numpad0", 82},
    {"Insert", 82},
    {"NumpadDecimal", 83},
    {"Delete", 83},
    {"IntlBackslash", 86},
    {"F11", 87},
    {"F12", 88},
    {"NumpadEqual", 89},
    {"MetaLeft", 91},
    {"MetaRight", 92},
    {"ContextMenu", 93},
    // Japanese and Brazilian keyboards' extra keys.
    {"KanaMode", 112},
    {"IntlRo", 115},
    {"Convert", 121},
    {"NonConvert", 123},
    {"IntlYen", 125},
    {"NumpadComma", 126},
});

}  // namespace

int setOneCodeForKeyName(std::string_view name) {
    // A key event costs one pass over a hundred short names, far below a frame.
    const KeyName* found = std::find_if(keyNames.begin(), keyNames.end(),
                                        [name](const KeyName& key) { return key.name == name; });
    return found != keyNames.end() ? found->setOne : -1;
}

bool isGameKey(int code) {
    switch (code) {
        case key::escape:
        case key::q:
        case key::enter:
        case key::l:
        case key::space:
        case key::up:
        case key::left:
        case key::right:
        case key::down:
            return true;
        default:
            return false;
    }
}
