// Full screen's sharp scaling: where the picture goes, and that every game
// pixel comes out the same size with at most one blended pixel per seam.
#include "backends/sdl/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

struct RectCase {
    int outputWidth;
    int outputHeight;
    PictureRect sharp;
    PictureRect whole;
};

TEST(SharpScale, PutsTheLargest43AreaInTheMiddle) {
    const std::vector<RectCase> cases = {
        {1920, 1080, {240, 0, 1440, 1080}, {320, 60, 1280, 960}},
        {1366, 768, {171, 0, 1024, 768}, {363, 144, 640, 480}},
        {1280, 1024, {0, 32, 1280, 960}, {0, 32, 1280, 960}},
        {640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {3840, 2160, {480, 0, 2880, 2160}, {640, 120, 2560, 1920}},
        {800, 1280, {0, 340, 800, 600}, {80, 400, 640, 480}},
        // Smaller than the screen: the whole multiple stays at one.
        {320, 240, {0, 0, 320, 240}, {-160, -120, 640, 480}},
    };
    for (const RectCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.outputWidth << " x " << test.outputHeight);
        const PictureRect sharp = sharpPictureRect(test.outputWidth, test.outputHeight);
        const PictureRect whole = wholeMultipleRect(test.outputWidth, test.outputHeight);
        EXPECT_EQ(
            (std::vector<int>{sharp.x, sharp.y, sharp.width, sharp.height}),
            (std::vector<int>{test.sharp.x, test.sharp.y, test.sharp.width, test.sharp.height}));
        EXPECT_EQ(
            (std::vector<int>{whole.x, whole.y, whole.width, whole.height}),
            (std::vector<int>{test.whole.x, test.whole.y, test.whole.width, test.whole.height}));
    }
}

// How much of the output each game pixel covers, blended pixels counted by
// their weight, and how many output pixels blend across each seam.
struct AxisShape {
    std::vector<double> coverage;
    std::vector<int> blendsPerSeam;
};

AxisShape shapeOf(const std::vector<AxisTap>& taps, int sourceSize) {
    AxisShape shape{std::vector<double>(sourceSize, 0.0), std::vector<int>(sourceSize, 0)};
    for (const AxisTap& tap : taps) {
        const double next = tap.nextWeight / static_cast<double>(fullWeight);
        shape.coverage.at(tap.first) += 1.0 - next;
        if (tap.nextWeight != 0) {
            shape.coverage.at(tap.first + 1) += next;
            ++shape.blendsPerSeam.at(tap.first);
        }
    }
    return shape;
}

struct AxisCase {
    int source;
    int target;
};

TEST(SharpScale, GivesEveryGamePixelTheSameSizeAndOneBlendedSeam) {
    const std::vector<AxisCase> cases = {
        {640, 1440}, {480, 1080}, {640, 1024}, {480, 768}, {640, 2880},
        {480, 2160}, {640, 1280}, {480, 960},  {640, 640}, {640, 800},
    };
    for (const AxisCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.source << " -> " << test.target);
        const std::vector<AxisTap> taps = sharpAxisTaps(test.source, test.target);
        ASSERT_EQ(taps.size(), static_cast<std::size_t>(test.target));
        EXPECT_EQ(taps.front().first, 0);
        EXPECT_EQ(taps.back().first + (taps.back().nextWeight != 0 ? 1 : 0), test.source - 1);
        for (std::size_t i = 1; i < taps.size(); ++i) {
            ASSERT_GE(taps[i].first, taps[i - 1].first) << "at output pixel " << i;
            ASSERT_LE(taps[i].first, taps[i - 1].first + 1) << "at output pixel " << i;
        }
        const AxisShape shape = shapeOf(taps, test.source);
        const double scale = static_cast<double>(test.target) / test.source;
        for (int pixel = 0; pixel < test.source; ++pixel) {
            // Nearest neighbour alone would make blocks a whole pixel apart.
            EXPECT_NEAR(shape.coverage[pixel], scale, 0.25) << "game pixel " << pixel;
            EXPECT_LE(shape.blendsPerSeam[pixel], 1) << "seam after game pixel " << pixel;
        }
    }
}

TEST(SharpScale, WholeMultiplesStayUnblended) {
    for (const AxisCase& test : {AxisCase{640, 640}, AxisCase{640, 1280}, AxisCase{480, 1440}}) {
        const int multiple = test.target / test.source;
        const std::vector<AxisTap> taps = sharpAxisTaps(test.source, test.target);
        for (int i = 0; i < test.target; ++i) {
            ASSERT_EQ(taps[i].first, i / multiple);
            ASSERT_EQ(taps[i].nextWeight, 0);
        }
    }
}

int channel(std::uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFFU);
}

// A screen of random colours drawn at 1920 x 1080 and at 1366 x 768: each
// game pixel's block centre shows mostly that pixel, blended pixels lie
// between their sources, and the borders are left alone.
TEST(SharpScale, DrawsThePictureThatScalesBackToTheScreen) {
    std::mt19937 random(7);
    std::vector<Colour> screen(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (Colour& pixel : screen) {
        pixel = 0xFF000000U | (random() & 0xFFFFFFU);
    }
    auto gamePixel = [&screen](int x, int y) {
        return screen[static_cast<std::size_t>(y) * screenWidth + x];
    };
    constexpr std::uint32_t untouched = 0x12345678U;
    for (const AxisCase& size : {AxisCase{1920, 1080}, AxisCase{1366, 768}}) {
        SCOPED_TRACE(testing::Message() << size.source << " x " << size.target);
        const SharpScaler scaler = makeSharpScaler(size.source, size.target);
        std::vector<std::uint32_t> output(static_cast<std::size_t>(size.source) * size.target,
                                          untouched);
        drawSharp(scaler, screen.data(), output.data(), size.source);
        const PictureRect& picture = scaler.picture;
        auto shown = [&output, &size](int x, int y) {
            return output[static_cast<std::size_t>(y) * size.source + x];
        };
        for (int y = 0; y < size.target; ++y) {
            EXPECT_EQ(shown(picture.x - 1, y), untouched);
            EXPECT_EQ(shown(picture.x + picture.width, y), untouched);
            EXPECT_NE(shown(picture.x, y), untouched);
            EXPECT_NE(shown(picture.x + picture.width - 1, y), untouched);
        }
        const double scale = static_cast<double>(picture.width) / screenWidth;
        int faults = 0;
        for (int gy = 0; gy < screenHeight; ++gy) {
            for (int gx = 0; gx < screenWidth; ++gx) {
                const int x = picture.x + static_cast<int>((gx + 0.5) * scale);
                const int y = picture.y + static_cast<int>((gy + 0.5) * scale);
                const std::uint32_t seen = shown(x, y);
                const Colour own = gamePixel(gx, gy);
                // At least half of the centre pixel is the game pixel's own.
                for (const int shift : {0, 8, 16}) {
                    int farthest = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = std::clamp(gx + dx, 0, screenWidth - 1);
                            const int ny = std::clamp(gy + dy, 0, screenHeight - 1);
                            farthest = std::max(
                                farthest,
                                std::abs(channel(gamePixel(nx, ny), shift) - channel(own, shift)));
                        }
                    }
                    if (std::abs(channel(seen, shift) - channel(own, shift)) > farthest / 2 + 1) {
                        ++faults;
                    }
                }
            }
        }
        EXPECT_EQ(faults, 0);
    }
}

}  // namespace

// A frame that changed only in some rows is drawn only where those rows show,
// and what is drawn is what the whole picture would have there.
TEST(SharpScale, RedrawsOnlyTheRowsThatShowChangedScreenRows) {
    std::vector<Colour> screen(static_cast<std::size_t>(screenWidth) * screenHeight, 0xFF000000U);
    const SharpScaler scaler = makeSharpScaler(1366, 768);
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(1366) * 768, 0);
    std::vector<std::uint32_t> band(whole.size(), 0);
    for (std::size_t pixel = 200 * screenWidth; pixel < 203 * screenWidth; ++pixel) {
        screen[pixel] = 0xFFFFFFFFU;
    }
    drawSharp(scaler, screen.data(), whole.data(), 1366);
    const PictureRect drawn = drawSharp(scaler, screen.data(), band.data(), 1366, 200, 202);
    // Rows 200 to 202 cover 320.0 to 324.8 at a scale of 1.6; the blended
    // rows at either edge take their neighbours in too.
    EXPECT_EQ(drawn.x, 171);
    EXPECT_EQ(drawn.width, 1024);
    EXPECT_LE(drawn.y, 320);
    EXPECT_GE(drawn.y, 319);
    EXPECT_GE(drawn.y + drawn.height, 325);
    EXPECT_LE(drawn.y + drawn.height, 326);
    for (int y = 0; y < 768; ++y) {
        const bool inBand = y >= drawn.y && y < drawn.y + drawn.height;
        for (int x = 0; x < 1366; x += 7) {
            const std::size_t at = static_cast<std::size_t>(y) * 1366 + x;
            ASSERT_EQ(band[at], inBand ? whole[at] : 0U) << "at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(drawSharp(scaler, screen.data(), band.data(), 1366, 10, 9).height, 0);
}

namespace {

// The taps against linear filtering itself: each output pixel samples the
// whole-multiple picture at its centre, and on a seam between two game pixels
// takes the next one's share to the nearest 256th.
TEST(SharpScale, SamplesTheWholeMultiplePictureAsLinearFilteringDoes) {
    for (const auto& [source, target] :
         {std::pair{640, 1440}, std::pair{480, 1080}, std::pair{640, 1366}, std::pair{480, 768},
          std::pair{640, 1024}, std::pair{480, 900},
          // a share rounded all the way over
          std::pair{640, 641}, std::pair{480, 493}}) {
        SCOPED_TRACE(testing::Message() << source << " -> " << target);
        const std::vector<AxisTap> taps = sharpAxisTaps(source, target);
        const int multiple = (target + source - 1) / source;
        const double large = static_cast<double>(source) * multiple;
        for (int i = 0; i < target; ++i) {
            const double sample = std::max(0.0, (i + 0.5) * large / target - 0.5);
            const int left = static_cast<int>(std::floor(sample));
            const int pixel = left / multiple;
            AxisTap expected{pixel, 0};
            if ((left + 1) / multiple != pixel && left + 1 < large) {
                const double share = (sample - left) * fullWeight;
                const int weight = static_cast<int>(std::floor(share + 0.5));
                expected = weight == fullWeight ? AxisTap{pixel + 1, 0} : AxisTap{pixel, weight};
            }
            ASSERT_EQ(taps[i].first, expected.first) << "output pixel " << i;
            ASSERT_EQ(taps[i].nextWeight, expected.nextWeight) << "output pixel " << i;
        }
    }
}

// Redrawing only the changed screen rows onto the last frame gives the same
// output as drawing the whole new frame, wherever the change lies.
TEST(SharpScale, ABandDrawnOntoTheLastFrameGivesTheWholeNewFrame) {
    for (const auto& [width, height] : {std::pair{1366, 768}, std::pair{1920, 1080}}) {
        const SharpScaler scaler = makeSharpScaler(width, height);
        const std::size_t outputSize = static_cast<std::size_t>(width) * height;
        for (const auto& [first, last] :
             {std::pair{0, 0}, std::pair{1, 1}, std::pair{200, 202}, std::pair{201, 201},
              std::pair{317, 330}, std::pair{478, 479}, std::pair{479, 479}}) {
            SCOPED_TRACE(testing::Message()
                         << width << " x " << height << ", rows " << first << " to " << last);
            std::vector<Colour> screen(static_cast<std::size_t>(screenWidth) * screenHeight,
                                       0xFF000000U);
            std::vector<std::uint32_t> lastFrame(outputSize, 0);
            drawSharp(scaler, screen.data(), lastFrame.data(), width);
            for (int row = first; row <= last; ++row) {
                std::fill_n(screen.begin() + static_cast<std::ptrdiff_t>(row) * screenWidth,
                            screenWidth, 0xFFFFFFFFU);
            }
            std::vector<std::uint32_t> whole(outputSize, 0);
            drawSharp(scaler, screen.data(), whole.data(), width);
            drawSharp(scaler, screen.data(), lastFrame.data(), width, first, last);
            ASSERT_TRUE(lastFrame == whole);
        }
    }
}

}  // namespace
