// The C++ side of the page's touch controls, pads and sound. Everything runs
// on the browser's one thread.
#include "backends/web/web_devices.h"

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "backends/web/web_keymap.h"
#include "core/input.h"
#include "core/key_sources.h"
#include "core/pad_mapping.h"
#include "modes/play_modes.h"
#include "session/game_session.h"
#include "sound/sound_cues.h"

// The devices' script, linked in from web_devices.js.
extern "C" {
void zendorakStartDevices(char* keyNameBuffer, int bufferSize);
void zendorakPlaySound(int cue);
void zendorakToggleMute();
}

namespace {

constexpr int keyNameSize = 32;
std::array<char, keyNameSize> keyName{};

// Where each pad's left stick stands and which arrows it holds.
struct PadStick {
    double x;
    double y;
    StickArrows held;
};
std::map<int, PadStick> sticks;  // by pad

// A pad's buttons and its stick hold keys apart, as on the desktop.
KeySource buttonsOf(int pad) {
    return KeySource{pad} * 2;
}

KeySource stickOf(int pad) {
    return KeySource{pad} * 2 + 1;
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
    setSourceKeyHeld(buttonsOf(pad), setOneCodeForPadButton(padButtonAtStandardIndex(index)),
                     pressed != 0);
}

void zendorakPadAxis(int pad, int axis, double value) {
    if (axis != 0 && axis != 1) {
        return;  // only the left stick steers
    }
    PadStick& stick = sticks[pad];
    (axis == 0 ? stick.x : stick.y) = value;
    stick.held = stickArrows(stick.x, stick.y, stick.held);
    setSourceKeyHeld(stickOf(pad), key::left, stick.held.left);
    setSourceKeyHeld(stickOf(pad), key::right, stick.held.right);
    setSourceKeyHeld(stickOf(pad), key::up, stick.held.up);
    setSourceKeyHeld(stickOf(pad), key::down, stick.held.down);
}

// A pad was unplugged: whatever it held is let go.
void zendorakPadGone(int pad) {
    releaseSource(buttonsOf(pad));
    releaseSource(stickOf(pad));
    sticks.erase(pad);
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
