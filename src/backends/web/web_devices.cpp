// The C++ side of the page's touch controls, pads and sound. Everything runs
// on the browser's one thread.
#include "backends/web/web_devices.h"

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "backends/web/web_keymap.h"
#include "core/key_sources.h"
#include "core/pad_mapping.h"
#include "modes/sound_cues.h"
#include "session/game_session.h"

// The devices' script, linked in from web_devices.js.
extern "C" {
void zendorakStartDevices(char* keyNameBuffer, int bufferSize);
void zendorakPlaySound(int cue);
void zendorakToggleMute();
}

namespace {

constexpr int keyNameSize = 32;
std::array<char, keyNameSize> keyName{};

std::map<std::pair<int, int>, StickLean> stickLeans;  // by pad and axis

// A pad's buttons and its stick hold keys apart, as on the desktop.
KeySource buttonsOf(int pad) {
    return KeySource{pad} * 2;
}

KeySource stickOf(int pad) {
    return KeySource{pad} * 2 + 1;
}

// The browser's standard layout, by button index.
PadButton padButtonAt(int index) {
    constexpr std::array<PadButton, 16> standard{
        PadButton::South, PadButton::East,  PadButton::West,  PadButton::North,
        PadButton::Other, PadButton::Other, PadButton::Other, PadButton::Other,
        PadButton::Back,  PadButton::Start, PadButton::Other, PadButton::Other,
        PadButton::Up,    PadButton::Down,  PadButton::Left,  PadButton::Right,
    };
    return index >= 0 && index < static_cast<int>(standard.size())
               ? standard[static_cast<std::size_t>(index)]
               : PadButton::Other;
}

void playInPage(SoundCue cue) {
    zendorakPlaySound(static_cast<int>(cue));
}

}  // namespace

void startPageDevices() {
    addSoundCueHooks(playInPage);
    zendorakStartDevices(keyName.data(), keyNameSize);
}

void togglePageSoundMuted() {
    zendorakToggleMute();
}

// What the devices' script calls; the build exports exactly these.
extern "C" {

// A touch control pressed or let go the key named in the key-name buffer.
// Each control is a key source of its own (0 and up, beside the pads' own).
void zendorakTouchKey(int control, int pressed) {
    keyName.back() = '\0';
    const int code = setOneCodeForKeyName(std::string_view(keyName.data()));
    setSourceKeyHeld(KeySource{1} << 32 | KeySource{control}, code, pressed != 0);
}

void zendorakPadButton(int pad, int index, int pressed) {
    setSourceKeyHeld(buttonsOf(pad), setOneCodeForPadButton(padButtonAt(index)), pressed != 0);
}

void zendorakPadAxis(int pad, int axis, double value) {
    if (axis != 0 && axis != 1) {
        return;  // only the left stick steers
    }
    StickLean& lean = stickLeans[{pad, axis}];
    lean = stickLeanAfter(lean, value);
    const StickKeys keys = stickKeysOfAxis(axis);
    setSourceKeyHeld(stickOf(pad), keys.back, lean == StickLean::Back);
    setSourceKeyHeld(stickOf(pad), keys.on, lean == StickLean::On);
}

// A pad was unplugged: whatever it held is let go.
void zendorakPadGone(int pad) {
    releaseSource(buttonsOf(pad));
    releaseSource(stickOf(pad));
    stickLeans.erase({pad, 0});
    stickLeans.erase({pad, 1});
}

// The game's language, so that the controls' names can follow it: 1
// Hungarian, 2 English.
int zendorakLanguage() {
    return static_cast<int>(game.language);
}

// The samples of one sound cue, made in C++ like the desktop's.
const float* zendorakSoundSamples(int cue) {
    return soundSample(static_cast<SoundCue>(cue)).data();
}

int zendorakSoundLength(int cue) {
    return static_cast<int>(soundSample(static_cast<SoundCue>(cue)).size());
}

int zendorakSoundRate() {
    return soundSampleRate;
}
}
