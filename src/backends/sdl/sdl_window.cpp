// The SDL2 window backend. The main thread owns the window, takes its events
// and shows finished frames; the game runs on a thread of its own, where it
// only draws, reads the key table and hands each finished frame over. Showing
// frames on the game's thread made the game run slow, as its 10 ms pause is
// its only clock.
#include <SDL.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/sdl/sdl_audio.h"
#include "backends/sdl/sdl_display_loss.h"
#include "backends/sdl/sdl_fullscreen.h"
#include "backends/sdl/sdl_gamepad.h"
#include "backends/sdl/sdl_keymap.h"
#include "backends/sdl/sdl_window_close.h"
#include "backends/sdl/sharp_scale.h"
#include "core/graphics.h"
#include "core/input.h"
#include "core/key_sources.h"
#include "core/system.h"
#include "sound/sound_cues.h"

namespace {

void (*windowCloseHandler)() = nullptr;

constexpr int pixelCount = screenWidth * screenHeight;
constexpr Uint32 eventWaitMs = 100;  // a lost wake-up costs this much, never a hang

struct Backend {
    SDL_Window* window = nullptr;
    Uint32 frameEvent = 0;  // a finished frame is waiting
    Uint32 endEvent = 0;    // the game has returned

    // The game copies each finished frame into `waiting`; the main thread swaps
    // it with `shown`, so neither side ever sees half a frame.
    std::mutex frameMutex;
    std::condition_variable firstFrame;  // the start waits on this, not the event queue
    std::vector<Colour> waiting = std::vector<Colour>(pixelCount, screenBackground);
    bool frameFresh = false;
    std::vector<Colour> shown = std::vector<Colour>(pixelCount, screenBackground);
    // At most one frame event sits in the queue however fast frames come.
    // Set until the first frame shows: the start waits for that one directly.
    std::atomic<bool> wakePosted{true};
    bool wakeDue = false;  // game thread only: a frame was handed over, no wake-up yet

    // Main thread only: the window surface last drawn on, and full screen's
    // scaling for its size. The black around the picture is drawn only when
    // the surface is new or the window system lost it.
    const SDL_Surface* paintedSurface = nullptr;
    int paintedWidth = 0;
    int paintedHeight = 0;
    bool repaintAll = true;
    // The frame the surface shows, so that only rows that changed are drawn
    // and sent: a full-screen frame is several megabytes for the X server.
    std::vector<Colour> presented = std::vector<Colour>(pixelCount, screenBackground);
    SharpScaler scaler;
    bool gamepadsStarted = false;

    std::atomic<bool> gameEnded{false};
    std::atomic<bool> statusGiven{false};
    std::atomic<int> status{0};
};

Backend& backend() {
    static Backend state;
    return state;
}

bool pushEvent(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    return SDL_PushEvent(&event) == 1;
}

// The one line the program ever prints.
void reportSetupFailure(const char* step) {
    std::string line =
        std::string("Zendorak: cannot open its window: ") + step + " failed: " + SDL_GetError();
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    static_cast<void>(std::fputs(line.c_str(), stderr));  // nowhere left to complain to
}

// Left to itself SDL falls back on drivers that show nothing when no display
// answers, and the game would run unseen. Wayland is tried only where a
// compositor is named, as its library complains on standard error otherwise.
std::string displayDrivers() {
    std::string drivers;
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
        const char* driver = SDL_GetVideoDriver(index);
        const std::string_view name = driver == nullptr ? "" : driver;
        const bool showsNothing =
            name.empty() || name == "offscreen" || name == "dummy" || name == "evdev";
        const bool noCompositor = name == "wayland" && SDL_getenv("WAYLAND_DISPLAY") == nullptr;
        if (showsNothing || noCompositor) {
            continue;
        }
        if (!drivers.empty()) {
            drivers += ',';
        }
        drivers += name;
    }
    return drivers;
}

bool openWindow(Backend& sdl) {
    // SDL_VIDEODRIVER in the environment still wins over this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, displayDrivers().c_str());
    // Without this SDL turns Ctrl+C and kill into a quit event, which the game
    // never sees; the process must still end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames go straight into the window system's own image of the window (a
    // shared-memory image on X11): no GL context to make, which took Mesa's
    // software rasteriser 80 ms and 55 MB. Where the window system has no
    // such image, SDL puts a renderer behind the surface itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    endOnLostDisplay();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reportSetupFailure("SDL_Init");
        return false;
    }
    sdl.window = SDL_CreateWindow("Zendorak", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  screenWidth, screenHeight, 0);
    if (sdl.window == nullptr) {
        reportSetupFailure("SDL_CreateWindow");
        return false;
    }
    if (SDL_GetWindowSurface(sdl.window) == nullptr) {
        reportSetupFailure("SDL_GetWindowSurface");
        return false;
    }
    const Uint32 firstEvent = SDL_RegisterEvents(2);
    if (firstEvent == static_cast<Uint32>(-1)) {
        reportSetupFailure("SDL_RegisterEvents");
        return false;
    }
    sdl.frameEvent = firstEvent;
    sdl.endEvent = firstEvent + 1;
    SDL_StopTextInput();  // the game reads held keys only; no input method in the way
    return true;
}

void closeWindow(Backend& sdl) {
    stopSound();
    closeGamepads();
    if (sdl.window != nullptr) {
        SDL_DestroyWindow(sdl.window);
        sdl.window = nullptr;
    }
    SDL_Quit();
}

struct RowBand {
    int first = 0;
    int last = -1;  // below first when no row changed
};

RowBand changedRows(const std::vector<Colour>& now, const std::vector<Colour>& before) {
    auto rowChanged = [&now, &before](int row) {
        const auto start = static_cast<std::ptrdiff_t>(row) * screenWidth;
        return !std::equal(now.begin() + start, now.begin() + start + screenWidth,
                           before.begin() + start);
    };
    RowBand band{0, screenHeight - 1};
    while (band.first < screenHeight && !rowChanged(band.first)) {
        ++band.first;
    }
    while (band.last >= band.first && !rowChanged(band.last)) {
        --band.last;
    }
    return band;
}

void copyRows(const Backend& sdl, SDL_Surface* surface, RowBand rows) {
    auto* bytes = static_cast<unsigned char*>(surface->pixels);
    for (int y = rows.first; y <= rows.last; ++y) {
        std::copy_n(
            sdl.shown.begin() + static_cast<std::ptrdiff_t>(y) * screenWidth, screenWidth,
            reinterpret_cast<Colour*>(bytes + static_cast<std::ptrdiff_t>(y) * surface->pitch));
    }
}

// Full screen: sharp scaling where the surface holds the screen's own
// 32-bit pixels, so blends can be made in place; elsewhere SDL converts a
// whole multiple, black around it. Returns the area that changed.
SDL_Rect drawScaledFrame(Backend& sdl, SDL_Surface* surface, bool repaint, RowBand rows) {
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    if (!takesSharpScaling(*surface)) {
        drawWholeMultiple(surface, sdl.shown.data());
        return whole;
    }
    if (repaint) {
        SDL_FillRect(surface, nullptr, 0);
    }
    const PictureRect drawn =
        drawSharp(sdl.scaler, sdl.shown.data(), static_cast<std::uint32_t*>(surface->pixels),
                  surface->pitch / 4, rows.first, rows.last);
    return repaint ? whole : SDL_Rect{drawn.x, drawn.y, drawn.width, drawn.height};
}

// Failures here only cost a frame; the next one tries again. A window
// surface is never run-length encoded, so it is written without locking.
void present(Backend& sdl) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
    if (surface == nullptr) {
        return;
    }
    const bool newSurface = surface != sdl.paintedSurface || surface->w != sdl.paintedWidth ||
                            surface->h != sdl.paintedHeight;
    if (newSurface) {
        sdl.scaler = makeSharpScaler(surface->w, surface->h);
    }
    const bool repaint = newSurface || sdl.repaintAll;
    const RowBand rows =
        repaint ? RowBand{0, screenHeight - 1} : changedRows(sdl.shown, sdl.presented);
    SDL_Rect changed{0, 0, surface->w, surface->h};
    if (rows.last < rows.first) {
        changed.h = 0;  // the same frame again: nothing to send
    } else if (surface->w == screenWidth && surface->h == screenHeight) {
        if (takesSharpScaling(*surface)) {
            copyRows(sdl, surface, rows);
            changed = {0, rows.first, screenWidth, rows.last - rows.first + 1};
        } else {
            drawWholeMultiple(surface, sdl.shown.data());  // at one, converted
        }
    } else {
        changed = drawScaledFrame(sdl, surface, repaint, rows);
    }
    sdl.paintedSurface = surface;
    sdl.paintedWidth = surface->w;
    sdl.paintedHeight = surface->h;
    sdl.repaintAll = false;
    if (changed.h > 0) {
        std::copy(sdl.shown.begin(), sdl.shown.end(), sdl.presented.begin());
        SDL_UpdateWindowSurfaceRects(sdl.window, &changed, 1);
    }
}

void presentWaitingFrame(Backend& sdl) {
    // Cleared before taking, so a frame handed over from here on wakes us again.
    sdl.wakePosted.store(false);
    {
        const std::lock_guard<std::mutex> lock(sdl.frameMutex);
        if (!sdl.frameFresh) {
            return;
        }
        sdl.shown.swap(sdl.waiting);
        sdl.frameFresh = false;
    }
    present(sdl);
    // Pads are looked for only once the game's first frame shows: searching
    // the system's devices takes time the start should not wait for.
    if (!sdl.gamepadsStarted) {
        sdl.gamepadsStarted = true;
        startGamepads();
        startSound();  // likewise the audio device
    }
}

void takeKey(Backend& sdl, const SDL_KeyboardEvent& keyEvent) {
    if (keyEvent.repeat != 0) {
        return;  // only held or not matters
    }
    const bool pressed = keyEvent.state == SDL_PRESSED;
    const int code = setOneCodeFor(keyEvent.keysym.scancode);
    // Alt+Enter belongs to the window; the game never sees that Enter.
    if (pressed && code == key::enter && (keyEvent.keysym.mod & KMOD_ALT) != 0) {
        toggleFullScreen(sdl.window);
        present(sdl);
        return;
    }
    if (code == muteKeyCode) {
        if (pressed) {
            toggleSoundMuted();  // this machine's business, never the game's
        }
        return;
    }
    if (code >= 0) {
        setSourceKeyHeld(keyboardSource, code, pressed);
    }
}

void takeWindowEvent(Backend& sdl, const SDL_WindowEvent& window) {
    switch (window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            releaseAllSources();  // a key let go elsewhere must not stay held
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            releaseAllSources();
            // The pads tell no news of what they held meanwhile: ask them.
            rereadGamepads();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            sdl.repaintAll = true;  // the window system keeps no copy of the black around
            present(sdl);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            if (windowCloseHandler != nullptr) {
                windowCloseHandler();
            }
            break;
        default:
            break;  // closing the window is not the classic game's business
    }
}

void takeEvent(Backend& sdl, const SDL_Event& event) {
    if (event.type == sdl.frameEvent) {
        presentWaitingFrame(sdl);
    } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        takeKey(sdl, event.key);
    } else if (event.type == SDL_WINDOWEVENT) {
        takeWindowEvent(sdl, event.window);
    } else {
        takeGamepadEvent(event);
    }
}

void wakeMainThread(Backend& sdl) {
    if (!sdl.wakePosted.exchange(true) && !pushEvent(sdl.frameEvent)) {
        sdl.wakePosted.store(false);
    }
}

// Linux lets a sleep overrun by 50 us by default, to batch wake-ups; the
// game's pause is its clock, so its thread asks for the least.
void tightenSleeps() {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

// Nothing is shown before the game's first frame: a black frame shown first
// made the title wait for it. The first frame is waited for directly, as a
// wake-up through SDL's event queue goes by way of the X server.
void showFirstFrame(Backend& sdl) {
    {
        std::unique_lock<std::mutex> lock(sdl.frameMutex);
        while (!sdl.frameFresh && !sdl.gameEnded.load()) {
            // The game's end is flagged outside the lock: look again now and then.
            sdl.firstFrame.wait_for(lock, std::chrono::milliseconds(eventWaitMs));
        }
    }
    presentWaitingFrame(sdl);
}

void runEvents(Backend& sdl) {
    SDL_Event event;
    while (!sdl.gameEnded.load()) {
        if (SDL_WaitEventTimeout(&event, eventWaitMs) == 1) {
            takeEvent(sdl, event);
        }
    }
}

}  // namespace

void onWindowClose(void (*handler)()) {
    windowCloseHandler = handler;
}

bool openScreen() {
    // The main thread opened the window before the game started.
    return backend().window != nullptr;
}

void showFrame(const Image& screen) {
    Backend& sdl = backend();
    const Colour* pixels = imagePixels(&screen);
    if (pixels == nullptr || imageWidth(&screen) != screenWidth ||
        imageHeight(&screen) != screenHeight) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(sdl.frameMutex);
        std::copy_n(pixels, pixelCount, sdl.waiting.begin());
        sdl.frameFresh = true;
    }
    sdl.firstFrame.notify_one();
    // Normally the pause after the frame wakes the main thread; frames drawn
    // without a pause between them wake it here.
    if (sdl.wakeDue) {
        wakeMainThread(sdl);
    }
    sdl.wakeDue = true;
}

void sleepMs(int milliseconds) {
    // Waking the main thread sets the X server and the renderer going, and on
    // a machine with few cores they may take the processor from this thread
    // for a millisecond or two. Inside the pause, that costs the game nothing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Backend& sdl = backend();
    if (sdl.wakeDue) {
        sdl.wakeDue = false;
        wakeMainThread(sdl);
    }
    std::this_thread::sleep_until(end);
}

void endProgram(int status) {
    Backend& sdl = backend();
    sdl.status.store(status);
    sdl.statusGiven.store(true);
}

int runWithWindow(int (*game)()) {
    Backend& sdl = backend();
    if (!openWindow(sdl)) {
        closeWindow(sdl);
        return 1;
    }
    std::thread gameThread([&sdl, game] {
        tightenSleeps();
        const int returned = game();
        if (!sdl.statusGiven.load()) {
            sdl.status.store(returned);
        }
        sdl.gameEnded.store(true);
        sdl.firstFrame.notify_one();
        pushEvent(sdl.endEvent);
    });
    showFirstFrame(sdl);
    runEvents(sdl);
    gameThread.join();
    closeWindow(sdl);
    return sdl.status.load();
}
