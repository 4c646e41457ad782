// Full screen's picture: the 640 x 480 screen scaled to the largest 4:3 area
// of the display with every game pixel the same size. The screen is scaled up
// by nearest neighbour to the smallest whole multiple that covers the area,
// then down to it with linear filtering, so the only softening is one blended
// display pixel where two game pixels meet. Pure arithmetic over pixels, so it
// is checked without a window.
#pragma once

#include <cstdint>
#include <vector>

#include "core/graphics.h"

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest area of an output of this size that keeps the screen's 4:3
// shape, centred; its edges fall on whole pixels, rounded down.
PictureRect sharpPictureRect(int outputWidth, int outputHeight);

// The largest whole multiple of the screen that fits, centred, black around
// it; never below one, so an output smaller than the screen shows its middle.
PictureRect wholeMultipleRect(int outputWidth, int outputHeight);

constexpr int fullWeight = 256;

// Where one output pixel takes its colour from along one axis: the game pixel
// `first` and, with `nextWeight` / 256 of the weight, the one after it.
struct AxisTap {
    int first = 0;
    int nextWeight = 0;
};

// One tap per output pixel for `sourceSize` game pixels shown over
// `targetSize` output pixels.
std::vector<AxisTap> sharpAxisTaps(int sourceSize, int targetSize);

struct SharpScaler {
    PictureRect picture;
    std::vector<AxisTap> columns;
    std::vector<AxisTap> rows;
};

// The taps for an output of this size; made once per size.
SharpScaler makeSharpScaler(int outputWidth, int outputHeight);

// Draws the screen's pixels (screenWidth x screenHeight, 0xAARRGGBB) into the
// scaler's picture area of a 32-bit output whose rows are `outputPitch`
// pixels apart, only the output rows that show screen rows firstRow to
// lastRow. Pixels outside the picture area are left as they are. Returns the
// part of the output drawn, of height 0 when none.
PictureRect drawSharp(const SharpScaler& scaler, const Colour* screen, std::uint32_t* output,
                      int outputPitch, int firstRow = 0, int lastRow = screenHeight - 1);
