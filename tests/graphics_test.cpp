// The software surface: lines, text, the additive blit, rounding and images.
#include "core/graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "core/test_hooks.h"

namespace {

using Pixel = std::pair<int, int>;

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setColour(white);
        clearScreen();
    }
};

std::set<Pixel> litScreenPixels() {
    std::set<Pixel> lit;
    for (int y = 0; y < screenHeight; ++y) {
        for (int x = 0; x < screenWidth; ++x) {
            if (readPixel(screenImage(), x, y) != screenBackground) {
                lit.insert({x, y});
            }
        }
    }
    return lit;
}

struct LineCase {
    const char* name;
    float x1, y1, x2, y2;
    std::set<Pixel> expected;
};

TEST_F(GraphicsTest, LinesFollowBresenhamWithBothEnds) {
    const std::vector<LineCase> cases{
        {"shallow, the documented example", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {"reversed draws from its own start", 2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {"steep steps y every pixel", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"diagonal tie runs along x", 3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        {"a single point", 5, 5, 5, 5, {{5, 5}}},
        {"horizontal", 10, 4, 13, 4, {{10, 4}, {11, 4}, {12, 4}, {13, 4}}},
        {"horizontal from its right end, clipped", 641, 7, 637, 7, {{637, 7}, {638, 7}, {639, 7}}},
        {"horizontal just below the screen", 0, 480, 5, 480, {}},
        {"off-screen pixels are skipped", -2, 0, 1, 0, {{0, 0}, {1, 0}}},
        {"wholly off-screen", 700, 10, 800, 20, {}},
        {"float ends round half away from zero", 0.5f, 0.49f, 2.5f, 0.5f, {{1, 0}, {2, 1}, {3, 1}}},
    };
    for (const LineCase& line : cases) {
        clearScreen();
        drawLine(line.x1, line.y1, line.x2, line.y2);
        EXPECT_EQ(litScreenPixels(), line.expected) << line.name;
    }
}

TEST_F(GraphicsTest, ALineWithItsOwnColourLeavesTheCurrentOne) {
    setColour(0xFF123456);
    drawLine(0, 0, 3, 0, 0xFFFF0000);
    EXPECT_EQ(readPixel(screenImage(), 3, 0), 0xFFFF0000u);
    EXPECT_EQ(currentColour(), 0xFF123456u);
    drawLine(0, 1, 3, 1);
    EXPECT_EQ(readPixel(screenImage(), 3, 1), 0xFF123456u);
}

TEST_F(GraphicsTest, CoordinatesRoundHalfAwayFromZero) {
    Image* image = createImage(4, 4);
    setColour(0xFF010203);
    plot(image, 1.5f, 0.4999f);  // (2, 0)
    plot(image, 2.49f, 2.5f);    // (2, 3)
    plot(image, -0.5f, 0.0f);    // rounds to -1: dropped
    plot(image, 3.5f, 0.0f);     // rounds to 4: dropped
    EXPECT_EQ(readPixel(image, 2, 0), 0xFF010203u);
    EXPECT_EQ(readPixel(image, 2, 3), 0xFF010203u);
    EXPECT_EQ(readPixel(image, 1.6f, -0.4f), 0xFF010203u) << "reads round the same way";
    EXPECT_EQ(readPixel(image, 0, 0), maskColour);
    EXPECT_EQ(readPixel(image, 3, 0), maskColour);
    EXPECT_EQ(readPixel(image, -0.6f, 0), white) << "outside reads white";
    EXPECT_EQ(readPixel(image, 0, 3.5f), white);
    destroyImage(image);
}

TEST_F(GraphicsTest, NewImagesAreMaskAndMissingImagesAreHarmless) {
    Image* image = createImage(3, 2);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(readPixel(image, x, y), maskColour);
        }
    }
    destroyImage(image);

    EXPECT_EQ(createImage(0, 5), nullptr);
    EXPECT_EQ(createImage(-1, 5), nullptr);
    setImageCreationFailing(true);
    EXPECT_EQ(createImage(10, 10), nullptr);
    setImageCreationFailing(false);

    plot(nullptr, 1, 1);
    blitAdd(nullptr, 0, 0, 10, 10);
    destroyImage(nullptr);
    EXPECT_EQ(readPixel(nullptr, 0, 0), white);
    EXPECT_EQ(litScreenPixels().size(), 0u);
}

TEST_F(GraphicsTest, RowsStampMovesOnWithEveryPlotInThemAndWithNothingElse) {
    Image* image = createImage(4, 6);
    Image* other = createImage(4, 6);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(other, nullptr);
    const std::uint64_t fresh = imageRowsStamp(image, 2, 2);
    EXPECT_NE(fresh, imageRowsStamp(other, 2, 2));

    // Reading, drawing elsewhere, in other rows or off the image leave them.
    static_cast<void>(readPixel(image, 1, 2));
    static_cast<void>(imagePixels(image));
    plot(other, 1, 2);
    plot(image, 1, 1);
    plot(image, 1, 4);
    plot(image, 9, 2);
    blitAdd(image, 0, 0, 3, 5);
    EXPECT_EQ(imageRowsStamp(image, 2, 2), fresh);

    // Every plot in them moves them on, even one that repaints a pixel as
    // it was; so does one in any row of a wider band.
    setColour(maskColour);
    plot(image, 2, 3);
    const std::uint64_t plotted = imageRowsStamp(image, 2, 2);
    EXPECT_NE(plotted, fresh);
    plot(image, 2, 3);
    EXPECT_NE(imageRowsStamp(image, 2, 2), plotted);
    const std::uint64_t band = imageRowsStamp(image, 0, 6);
    plot(image, 0, 5);
    EXPECT_NE(imageRowsStamp(image, 0, 6), band);
    EXPECT_EQ(imageRowsStamp(image, -3, 9), imageRowsStamp(image, 0, 6));

    // A picture made where one was released is still another picture.
    destroyImage(image);
    image = createImage(4, 6);
    EXPECT_NE(imageRowsStamp(image, 2, 2), fresh);
    EXPECT_NE(imageRowsStamp(image, 2, 2), plotted);
    destroyImage(image);
    destroyImage(other);

    // The screen is drawn by more than plot: it never reads as unchanged.
    EXPECT_NE(imageRowsStamp(screenImage(), 0, 1), imageRowsStamp(screenImage(), 0, 1));
    EXPECT_EQ(imageRowsStamp(nullptr, 0, 1), 0u);
}

struct BlitCase {
    const char* name;
    Colour screen;
    Colour source;
    Colour expected;
};

TEST_F(GraphicsTest, BlitAddScalesEachByteAndSaturates) {
    const std::vector<BlitCase> cases{
        {"green onto black loses one step", 0xFF000000, 0xFF00FF00, 0xFF00FE00},
        {"white onto black", 0xFF000000, 0xFFFFFFFF, 0xFFFEFEFE},
        {"grey", 0xFF000000, 0xFF808080, 0xFF7F7F7F},
        {"zero bytes stay zero", 0x00000000, 0x00010200, 0x00000100},
        {"sums saturate per byte", 0xFF80FF01, 0xFF81FF02, 0xFFFFFF02},
        {"mask is skipped", 0xFF102030, 0xFFFF00FF, 0xFF102030},
        {"mask is skipped whatever its alpha", 0xFF102030, 0x00FF00FF, 0xFF102030},
        {"a near-mask colour is not skipped", 0xFF000000, 0xFFFF00FE, 0xFFFE00FD},
    };
    Image* source = createImage(1, 1);
    for (const BlitCase& blit : cases) {
        setColour(blit.screen);
        plot(screenImage(), 0, 0);
        setColour(blit.source);
        plot(source, 0, 0);
        blitAdd(source, 0, 0, 0, 0);
        EXPECT_EQ(readPixel(screenImage(), 0, 0), blit.expected) << blit.name;
    }
    destroyImage(source);
}

TEST_F(GraphicsTest, BlitAddTakesTheClampedRectangleWithItsCorners) {
    // Every pixel of a 20 x 10 image carries its own position; added onto the
    // black screen each byte shows one less, the alpha saturating.
    Image* source = createImage(20, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            setColour(0xFF000000 | static_cast<Colour>(x + 10) << 8 | static_cast<Colour>(y + 10));
            plot(source, x, y);
        }
    }
    blitAdd(source, 15, 7, 30, 30);  // clamps to (15, 7)-(19, 9)
    std::set<Pixel> lit = litScreenPixels();
    EXPECT_EQ(lit.size(), 15u);
    EXPECT_EQ(readPixel(screenImage(), 0, 0), 0xFF000000 | (15 + 9) << 8 | (7 + 9));
    EXPECT_EQ(readPixel(screenImage(), 4, 2), 0xFF000000 | (19 + 9) << 8 | (9 + 9));

    clearScreen();
    blitAdd(source, -5, -5, 2, 1);  // clamps to (0, 0)-(2, 1)
    EXPECT_EQ(litScreenPixels().size(), 6u);
    EXPECT_EQ(readPixel(screenImage(), 2, 1), 0xFF000000 | (2 + 9) << 8 | (1 + 9));

    clearScreen();
    blitAdd(source, 5, 5, 4, 4);  // an empty rectangle
    EXPECT_TRUE(litScreenPixels().empty());
    destroyImage(source);
}

// Pixels of the additive blit, worked by hand byte by byte: the screen pixel
// under, the source pixel, what shows over that screen pixel and what shows
// over a freshly cleared screen.
struct AddCase {
    Colour under;
    Colour source;
    Colour shown;
    Colour shownOnBlack;
};
constexpr AddCase addCases[] = {
    {0xFF000000, 0xFF00FF00, 0xFF00FE00, 0xFF00FE00},  // every byte one step darker
    {0xFF000000, 0xFFFFFFFF, 0xFFFEFEFE, 0xFFFEFEFE},
    {0x00000000, 0x00010200, 0x00000100, 0xFF000100},  // zero stays zero, 1 adds nothing
    {0xFF80FF01, 0xFF81FF02, 0xFFFFFF02, 0xFF80FE01},  // sums saturate byte by byte
    {0x7F7F7F7F, 0x81818181, 0xFFFFFFFF, 0xFF808080},  // 0x7F + 0x80 just reaches 0xFF
    {0x01020304, 0x02030405, 0x02040608, 0xFF020304},
    {0xFE00FF10, 0x01FF0110, 0xFEFEFF1F, 0xFFFE000F},
    {0xFF102030, 0xFFFF00FF, 0xFF102030, 0xFF000000},  // the mask leaves the screen alone,
    {0xFF102030, 0x00FF00FF, 0xFF102030, 0xFF000000},  // whatever its alpha
    {0xFF000000, 0xFFFF00FE, 0xFFFE00FD, 0xFFFE00FD},  // a near-mask colour is added
    {0x10203040, 0xFF808080, 0xFF9FAFBF, 0xFF7F7F7F},
};
constexpr int addCaseCount = static_cast<int>(std::size(addCases));

const AddCase& addCaseAt(int column) {
    return addCases[column % addCaseCount];
}

// The blit works on runs of eight pixels with a tail of single ones, and
// onto a cleared screen without looking at it. Rows of 27 and 640 pixels,
// onto a drawn and a cleared screen, take every path; the cases rotate
// through every place of a run.
TEST_F(GraphicsTest, BlitAddGivesTheSameSumsOnEveryPathOfTheRow) {
    struct Path {
        const char* name;
        int width;
        bool drawnScreen;
    };
    const Path paths[] = {
        {"27 pixels onto a drawn screen", 27, true},
        {"27 pixels onto a cleared screen", 27, false},
        {"a whole screen onto a drawn screen", screenWidth, true},
        {"a whole screen onto a cleared screen", screenWidth, false},
    };
    Image* source = createImage(screenWidth, screenHeight);
    for (int column = 0; column < screenWidth; ++column) {
        setColour(addCaseAt(column).source);
        plot(source, column, 0);
        plot(source, column, screenHeight - 1);
    }
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const int height = path.width == screenWidth ? screenHeight : 1;
        setColour(0xFF405060);
        drawLine(0, 0, 639, 479);  // a stale picture from the last frame
        clearScreen();
        if (path.drawnScreen) {
            for (int column = 0; column < path.width; ++column) {
                setColour(addCaseAt(column).under);
                plot(screenImage(), column, 0);
                plot(screenImage(), column, height - 1);
            }
        }
        blitAdd(source, 0, 0, static_cast<float>(path.width - 1), static_cast<float>(height - 1));
        for (int row : {0, height - 1}) {
            for (int column = 0; column < path.width; ++column) {
                const AddCase& c = addCaseAt(column);
                ASSERT_EQ(readPixel(screenImage(), column, row),
                          path.drawnScreen ? c.shown : c.shownOnBlack)
                    << "column " << column << ", row " << row << ", case " << column % addCaseCount;
            }
        }
        // Between the rows the source is all mask; right of a short row the
        // blit does not reach. Neither shows the stale picture.
        EXPECT_EQ(readPixel(screenImage(), 1, 1), screenBackground);
        if (path.width < screenWidth) {
            EXPECT_EQ(readPixel(screenImage(), path.width, 0), screenBackground);
        }
    }
    destroyImage(source);
}

// The screen added onto itself reads the screen as it stands, a cleared one
// as black.
TEST_F(GraphicsTest, BlitAddOfTheScreenOntoItself) {
    setColour(0xFF010203);
    drawLine(0, 0, 639, 0);
    blitAdd(screenImage(), 0, 0, 639, 479);
    EXPECT_EQ(readPixel(screenImage(), 639, 0), 0xFF010203u + 0x00000102u);
    EXPECT_EQ(readPixel(screenImage(), 639, 1), screenBackground);

    clearScreen();
    blitAdd(screenImage(), 0, 0, 639, 479);
    EXPECT_EQ(readPixel(screenImage(), 639, 0), screenBackground);
}

TEST_F(GraphicsTest, BlitAddOfAWideImageIsClippedToTheScreen) {
    Image* world = createImage(1280, 600);
    setColour(0xFF00FF00);
    for (int x = 0; x < 1280; ++x) {
        plot(world, x, 599);
    }
    blitAdd(world, 0, 120, 1279, 599);
    EXPECT_EQ(readPixel(screenImage(), 639, 479), 0xFF00FE00u);
    EXPECT_EQ(readPixel(screenImage(), 639, 478), screenBackground);

    // One row the world's width: its pixels beyond the screen's width must
    // not spill into the screen's next row.
    clearScreen();
    plot(world, 700, 0);
    blitAdd(world, 0, 0, 1279, 0);
    EXPECT_EQ(readPixel(screenImage(), 60, 1), screenBackground);
    destroyImage(world);
}

// A frame that starts with a view over the whole screen must not show what the
// frame before it drew, under the view's mask pixels least of all.
TEST_F(GraphicsTest, NothingOfTheLastFrameSurvivesAClear) {
    Image* sky = createImage(screenWidth, screenHeight);  // all mask
    setColour(white);
    drawLine(0, 0, 639, 479);
    clearScreen();
    blitAdd(sky, 0, 0, 639, 479);
    EXPECT_TRUE(litScreenPixels().empty());

    drawText(0, 0, "A");
    clearScreen();
    const Colour* pixels = imagePixels(screenImage());
    EXPECT_EQ(pixels[0], screenBackground) << "the finished frame handed to the window";
    EXPECT_EQ(pixels[screenWidth * screenHeight - 1], screenBackground);
    destroyImage(sky);
}

// The other way round: what this frame drew before the blit shows through
// the blit's mask pixels, whichever operation drew it.
TEST_F(GraphicsTest, WhatTheFrameDrewBeforeTheBlitShowsThroughItsMask) {
    Image* sky = createImage(screenWidth, screenHeight);  // all mask
    setColour(0xFF405060);
    drawLine(0, 0, 3, 0);
    drawText(0, 8, "A");
    plot(screenImage(), 0, 20);
    blitAdd(sky, 0, 0, 639, 479);
    EXPECT_EQ(readPixel(screenImage(), 3, 0), 0xFF405060u);
    EXPECT_EQ(litScreenPixels().size(), 4u + 20u + 1u) << "the line, the 20 pixels of A, the point";
    destroyImage(sky);
}

// The fuzzer's hook: while set, a copy leaves the screen as it was, even a
// cleared one; once unset, copies are made again.
TEST_F(GraphicsTest, SkippedScreenCopiesLeaveTheScreenAsItWas) {
    Image* grey = createImage(2, 1);
    setColour(0xFF808080);
    plot(grey, 0, 0);
    plot(grey, 1, 0);
    drawText(0, 8, "A");
    setScreenCopiesSkipped(true);
    blitAdd(grey, 0, 0, 1, 0);
    clearScreen();
    blitAdd(grey, 0, 0, 1, 0);
    setScreenCopiesSkipped(false);
    EXPECT_EQ(litScreenPixels().size(), 20u) << "only the 20 pixels of A";
    clearScreen();
    blitAdd(grey, 0, 0, 1, 0);
    EXPECT_EQ(litScreenPixels(), (std::set<Pixel>{{0, 0}, {1, 0}}));
    destroyImage(grey);
}

TEST_F(GraphicsTest, TextDrawsOnlyGlyphPixelsAndClipsAtTheEdge) {
    setColour(0xFFFFFF00);
    drawText(0, 0, "H");
    const std::set<Pixel> whole = litScreenPixels();
    ASSERT_FALSE(whole.empty());
    for (const Pixel& pixel : whole) {
        EXPECT_LT(pixel.first, 8);
        EXPECT_LT(pixel.second, 8);
        EXPECT_EQ(readPixel(screenImage(), pixel.first, pixel.second), 0xFFFFFF00u);
    }

    // At x = 636 only the left four columns of the first character show.
    clearScreen();
    drawText(636, 0, "HH");
    std::set<Pixel> expected;
    for (const Pixel& pixel : whole) {
        if (pixel.first < 4) {
            expected.insert({pixel.first + 636, pixel.second});
        }
    }
    EXPECT_EQ(litScreenPixels(), expected);

    // Characters outside the printable range leave their cell empty but keep
    // their place.
    clearScreen();
    drawText(0, 0, "\tH");
    std::set<Pixel> shifted;
    for (const Pixel& pixel : whole) {
        shifted.insert({pixel.first + 8, pixel.second});
    }
    EXPECT_EQ(litScreenPixels(), shifted);
}

// Only the outermost unlock hands a frame to the window; an unlock without a
// lock hands nothing over and does not upset the count.
TEST_F(GraphicsTest, TheOutermostUnlockShowsTheFrame) {
    const int shownBefore = headlessFramesShown();
    lockScreen();
    lockScreen();
    unlockScreen();
    EXPECT_EQ(headlessFramesShown(), shownBefore);
    unlockScreen();
    EXPECT_EQ(headlessFramesShown(), shownBefore + 1);
    unlockScreen();
    EXPECT_EQ(headlessFramesShown(), shownBefore + 1);
    lockScreen();
    unlockScreen();
    EXPECT_EQ(headlessFramesShown(), shownBefore + 2);
}

TEST_F(GraphicsTest, ClearScreenBlackensEveryPixel) {
    setColour(0xFFABCDEF);
    drawLine(0, 0, 639, 479);
    drawText(0, 400, "ABC");
    clearScreen();
    EXPECT_TRUE(litScreenPixels().empty());
    EXPECT_EQ(currentColour(), 0xFFABCDEFu) << "clearing keeps the drawing colour";
}

}  // namespace
