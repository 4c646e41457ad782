// The web window backend: a 640 x 480 canvas on the page, filled from the
// screen image. The page's script (web_library.js) owns the canvas, the
// keyboard and the display's frames, and calls in here; everything runs on the
// browser's one thread, so nothing is locked.
#include <array>
#include <cstdint>
#include <string_view>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "backends/web/web_clock.h"
#include "backends/web/web_devices.h"
#include "backends/web/web_keymap.h"
#include "backends/web/web_page.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/key_sources.h"
#include "core/system.h"
#include "sound/sound_cues.h"

// The page's script, linked in from web_library.js.
extern "C" {
int zendorakOpenCanvas(std::uint32_t* rgbaPixels, int width, int height);
void zendorakPresent();
void zendorakStartFrames(char* keyNameBuffer, int bufferSize);
void zendorakEndGame(int status);
}

namespace {

constexpr int pixelCount = screenWidth * screenHeight;
constexpr int keyNameSize = 32;  // the longest key name is 14 characters

struct Page {
    bool (*runPass)() = nullptr;
    FrameClock clock{};
    const Colour* finishedFrame = nullptr;  // the screen, as last shown
    bool frameFresh = false;
    bool ended = false;
    int status = 0;
    int passes = 0;  // for the page's benchmarks
    std::array<char, keyNameSize> keyName{};
    // The canvas's bytes: red, green, blue, alpha.
    std::array<std::uint32_t, pixelCount> rgba{};
};

Page page;

// 0xAARRGGBB read as bytes on this little-endian machine is blue, green, red,
// alpha: red and blue change places. The desktop window shows no
// transparency, so neither does the canvas.
void fillCanvasPixels(const Colour* frame) {
    int i = 0;
#if defined(__wasm_simd128__)
    // Four pixels at a time: their bytes reordered in one shuffle.
    const v128_t opaque = wasm_i32x4_splat(static_cast<int>(0xFF000000U));
    for (; i + 4 <= pixelCount; i += 4) {
        const v128_t argb = wasm_v128_load(frame + i);
        const v128_t rgb =
            wasm_i8x16_shuffle(argb, argb, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(&page.rgba[i], wasm_v128_or(rgb, opaque));
    }
#endif
    for (; i < pixelCount; ++i) {
        const Colour argb = frame[i];
        page.rgba[i] =
            (argb & 0x0000FF00U) | ((argb >> 16) & 0xFFU) | ((argb & 0xFFU) << 16) | 0xFF000000U;
    }
}

void presentFreshFrame() {
    if (!page.frameFresh || page.finishedFrame == nullptr) {
        return;
    }
    page.frameFresh = false;
    fillCanvasPixels(page.finishedFrame);
    zendorakPresent();
}

void runPasses(int count) {
    for (int i = 0; i < count && !page.ended; ++i) {
        ++page.passes;
        if (!page.runPass()) {
            page.ended = true;
        }
    }
    presentFreshFrame();
    if (page.ended) {
        zendorakEndGame(page.status);
    }
}

}  // namespace

bool openScreen() {
    return zendorakOpenCanvas(page.rgba.data(), screenWidth, screenHeight) != 0;
}

void showFrame(const Image& screen) {
    // The screen stays as it is until the next pass, so the canvas is filled
    // from it once per display frame rather than once per pass.
    if (imageWidth(&screen) == screenWidth && imageHeight(&screen) == screenHeight) {
        page.finishedFrame = imagePixels(&screen);
        page.frameFresh = true;
    }
}

void sleepMs(int /*milliseconds*/) {
    // The frame clock spaces the passes out instead.
}

void endProgram(int status) {
    page.status = status;
    page.ended = true;
}

void runInPage(void (*startGame)(), bool (*runPass)()) {
    page.runPass = runPass;
    startGame();
    runPasses(1);
    if (!page.ended) {
        zendorakStartFrames(page.keyName.data(), keyNameSize);
    }
}

// What the page's script calls; the build exports exactly these.
extern "C" {

// Once per display frame, with the display frame's time stamp.
void zendorakFrame(double nowMs) {
    if (!page.ended) {
        runPasses(framePassesDue(page.clock, nowMs));
    }
}

// The key named in the key-name buffer went down or up. Returns whether the
// game reads it, so that the page keeps it from scrolling or the like.
int zendorakKey(int pressed, int repeated) {
    page.keyName.back() = '\0';
    const int code = setOneCodeForKeyName(std::string_view(page.keyName.data()));
    if (code == muteKeyCode) {
        if (pressed != 0 && repeated == 0) {
            togglePageSoundMuted();  // the page's business, never the game's
        }
        return 1;
    }
    if (repeated == 0 && code >= 0) {
        // The keyboard is one key source beside the touch controls and pads.
        setSourceKeyHeld(keyboardSource, code, pressed != 0);  // only held or not matters
    }
    return isGameKey(code) ? 1 : 0;
}

// The page lost or regained the focus: a key let go elsewhere must not stay held.
void zendorakReleaseKeys() {
    releaseAllSources();
}

// The page was hidden. Its display frames stop, and the game waits for it
// where it is rather than racing to catch up when it shows again.
void zendorakPause() {
    releaseAllSources();
    restartFrameClock(page.clock);
}

// Passes run since the page opened, for measuring the game's speed.
int zendorakPassCount() {
    return page.passes;
}
}
