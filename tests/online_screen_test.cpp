// The online lines, shared by the players' and the spectators' screens: drawn
// when the words change, and the same words again only once the redraw
// interval has passed.
#include "online/online_screen.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

bool anythingLit() {
    const Colour* pixels = imagePixels(screenImage());
    for (int i = 0; i < screenWidth * screenHeight; ++i) {
        if ((pixels[i] & 0x00FFFFFF) != 0) {
            return true;
        }
    }
    return false;
}

TEST(OnlineScreen, DrawsNewWordsAtOnceAndTheSameOnlyAfterTheInterval) {
    restartGame();
    struct Case {
        std::uint64_t nowMs;
        bool banner;
        std::string words;
        bool drawn;
    };
    const Case cases[] = {
        {1000, false, "Waiting", true},     // the first
        {1001, false, "Waiting", false},    // the same, at once
        {1249, false, "Waiting", false},    // the same, just inside the interval
        {1250, false, "Waiting", true},     // the interval passed
        {1251, false, "Connecting", true},  // other words
        {1252, true, "Connecting", true},   // a banner's words lack the line end
        {1253, true, "Connecting", false},  // the same banner
        {1503, true, "Connecting", true},   // the interval passed again
    };
    OnlineLines last;
    for (const Case& c : cases) {
        clearScreen();
        std::string shown = "before";
        if (c.banner) {
            showOnlineBanner(last, shown, c.nowMs, c.words);
        } else {
            showOnlinePanel(last, shown, c.nowMs, {c.words});
        }
        const std::string drawnWords = c.banner ? c.words : c.words + "\n";
        EXPECT_EQ(anythingLit(), c.drawn) << c.nowMs;
        EXPECT_EQ(shown, c.drawn ? drawnWords : "before") << c.nowMs;
        EXPECT_EQ(last.drawn, drawnWords) << c.nowMs;
    }
}

}  // namespace
