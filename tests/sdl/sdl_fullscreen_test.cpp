// Alt+Enter's switch, on SDL's dummy video driver: no display needed.
#include "backends/sdl/sdl_fullscreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The flags failingSwitch was asked for, in call order. It is global because a plain function
// pointer carries no state, and SetUp clears it so each test starts empty.
std::vector<Uint32> requestedFlags;

// Has SDL_SetWindowFullscreen's signature, so toggleFullScreen can take it as its switch. A
// request to enter full screen is applied and then reported as failed with -1, while a request for
// 0 really leaves full screen.
int failingSwitch(SDL_Window* window, Uint32 flags) {
    requestedFlags.push_back(flags);
    if (flags != 0) {
        // Some window systems take the request half-way before refusing it.
        SDL_SetWindowFullscreen(window, flags);
        // The window may now be full screen despite the failure; the test checks that
        // toggleFullScreen undoes this.
        return -1;
    }
    return SDL_SetWindowFullscreen(window, 0);
}

class FullScreenSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        // The hint has to be set before SDL_Init picks a video driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Zendorak", 0, 0, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        requestedFlags.clear();
    }
    void TearDown() override {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so this is true in
    // either full-screen mode.
    [[nodiscard]] bool isFullScreen() const {
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    }
    SDL_Window* window = nullptr;
};

TEST_F(FullScreenSwitch, GoesToDesktopFullScreenAndBack) {
    EXPECT_TRUE(toggleFullScreen(window));
    // Masking with the desktop flag and comparing for equality rejects plain exclusive full
    // screen, which carries only one of its bits.
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_FALSE(toggleFullScreen(window));
    EXPECT_FALSE(isFullScreen());
}

TEST_F(FullScreenSwitch, AFailedSwitchLeavesTheWindow) {
    EXPECT_FALSE(toggleFullScreen(window, failingSwitch));
    EXPECT_FALSE(isFullScreen());
    // One attempt to enter full screen, then one request for 0 to put the window back, with no
    // retry.
    EXPECT_EQ(requestedFlags, (std::vector<Uint32>{SDL_WINDOW_FULLSCREEN_DESKTOP, 0}));

    // The next Alt+Enter tries again.
    EXPECT_TRUE(toggleFullScreen(window));
}

}  // namespace

namespace {

// Surfaces that cannot take sharp scaling, as on a 16-bit display, get the
// largest whole multiple: every game pixel a square of the same size, black
// around the picture.
TEST(WholeMultiple, DrawsSquareGamePixelsWithBlackAround) {
    std::vector<Colour> frame(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (std::size_t pixel = 0; pixel < frame.size(); ++pixel) {
        // White, red and blue in turn, so a game pixel drawn one place off shows up in the count.
        frame[pixel] = pixel % 3 == 0 ? 0xFFFFFFFFU : pixel % 3 == 1 ? 0xFFFF0000U : 0xFF0000FFU;
    }
    struct Case {
        int width;
        int height;
        int multiple;
        int left;
        int top;
    };
    // If the frame is 640 by 480 and centred: 1920 holds two widths, (1920−1280)/2 = 320 and
    // (1080−960)/2 = 60. At 1366 by 768, two heights (960) overflow, so the multiple is 1,
    // (1366−640)/2 = 363 and (768−480)/2 = 144.
    for (const Case& test : {Case{1920, 1080, 2, 320, 60}, Case{1366, 768, 1, 363, 144}}) {
        SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
        SDL_Surface* display =
            SDL_CreateRGBSurfaceWithFormat(0, test.width, test.height, 16, SDL_PIXELFORMAT_RGB565);
        ASSERT_NE(display, nullptr) << SDL_GetError();
        EXPECT_FALSE(takesSharpScaling(*display));
        // A nonzero fill, so a black border shows that drawWholeMultiple cleared it.
        SDL_FillRect(display, nullptr, 0x1234);
        ASSERT_TRUE(drawWholeMultiple(display, frame.data()));
        const auto* pixels = static_cast<const Uint16*>(display->pixels);
        int wrong = 0;
        for (int y = 0; y < test.height; ++y) {
            for (int x = 0; x < test.width; ++x) {
                // Division truncates toward zero, so x = left − 1 gives gx = 0; that is why inside
                // tests x >= left on its own.
                const int gx = (x - test.left) / test.multiple;
                const int gy = (y - test.top) / test.multiple;
                const bool inside =
                    x >= test.left && y >= test.top && gx < screenWidth && gy < screenHeight;
                const Uint32 expected =
                    inside
                        ? SDL_MapRGB(display->format, (frame[gy * screenWidth + gx] >> 16) & 0xFF,
                                     (frame[gy * screenWidth + gx] >> 8) & 0xFF,
                                     frame[gy * screenWidth + gx] & 0xFF)
                        : 0U;
                // pitch counts bytes and rows may be padded, so halving it gives the number of
                // Uint16 values per row.
                wrong += pixels[y * display->pitch / 2 + x] == expected ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0);
        SDL_FreeSurface(display);
    }
}

}  // namespace
