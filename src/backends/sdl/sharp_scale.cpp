#include "backends/sdl/sharp_scale.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

PictureRect centred(int outputWidth, int outputHeight, int width, int height) {
    return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

// Two channels at a time: the 0x00FF00FF lanes leave each product room to
// grow by 8 bits without running into its neighbour.
std::uint32_t blend(std::uint32_t from, std::uint32_t to, int weightOfTo) {
    if (weightOfTo == 0 || from == to) {
        return from;
    }
    const auto toWeight = static_cast<std::uint32_t>(weightOfTo);
    const std::uint32_t fromWeight = fullWeight - toWeight;
    constexpr std::uint32_t lanes = 0x00FF00FFU;
    const std::uint32_t redBlue =
        (((from & lanes) * fromWeight + (to & lanes) * toWeight) >> 8) & lanes;
    const std::uint32_t alphaGreen =
        (((from >> 8) & lanes) * fromWeight + ((to >> 8) & lanes) * toWeight) & ~lanes;
    return redBlue | alphaGreen;
}

// One output row from one screen row.
void drawRow(const std::vector<AxisTap>& columns, const Colour* source, std::uint32_t* output) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const AxisTap tap = columns[x];
        const auto first = static_cast<std::size_t>(tap.first);
        output[x] = tap.nextWeight == 0 ? source[first]
                                        : blend(source[first], source[first + 1], tap.nextWeight);
    }
}

}  // namespace

PictureRect sharpPictureRect(int outputWidth, int outputHeight) {
    if (outputWidth * screenHeight >= outputHeight * screenWidth) {
        return centred(outputWidth, outputHeight, outputHeight * screenWidth / screenHeight,
                       outputHeight);
    }
    return centred(outputWidth, outputHeight, outputWidth,
                   outputWidth * screenHeight / screenWidth);
}

PictureRect wholeMultipleRect(int outputWidth, int outputHeight) {
    const int multiple =
        std::max(1, std::min(outputWidth / screenWidth, outputHeight / screenHeight));
    return centred(outputWidth, outputHeight, screenWidth * multiple, screenHeight * multiple);
}

// Each output pixel samples the whole-multiple picture at its centre, as
// linear filtering does: between two neighbouring pixels of the large
// picture, which belong to one game pixel unless the sample falls on the
// seam between two. The large picture is never drawn.
std::vector<AxisTap> sharpAxisTaps(int sourceSize, int targetSize) {
    std::vector<AxisTap> taps(static_cast<std::size_t>(std::max(targetSize, 0)));
    if (sourceSize <= 0 || targetSize <= 0) {
        return taps;
    }
    const int multiple = std::max(1, (targetSize + sourceSize - 1) / sourceSize);
    const std::int64_t largeSize = std::int64_t{sourceSize} * multiple;
    // The sample of output pixel i lies at (2i + 1) * large / (2 * target) - 1/2
    // in the large picture: kept as a fraction over 2 * target, exactly.
    const std::int64_t denominator = 2 * std::int64_t{targetSize};
    for (int i = 0; i < targetSize; ++i) {
        const std::int64_t numerator = (2 * std::int64_t{i} + 1) * largeSize - targetSize;
        const std::int64_t clamped = std::max<std::int64_t>(numerator, 0);
        const std::int64_t left = std::min(clamped / denominator, largeSize - 1);
        const std::int64_t right = std::min(left + 1, largeSize - 1);
        AxisTap& tap = taps[static_cast<std::size_t>(i)];
        tap.first = static_cast<int>(left / multiple);
        if (right / multiple != left / multiple) {
            const std::int64_t fraction = clamped - left * denominator;
            tap.nextWeight =
                static_cast<int>((fraction * fullWeight + denominator / 2) / denominator);
        }
        if (tap.nextWeight == fullWeight) {  // rounded all the way over
            tap = {tap.first + 1, 0};
        }
    }
    return taps;
}

SharpScaler makeSharpScaler(int outputWidth, int outputHeight) {
    SharpScaler scaler;
    scaler.picture = sharpPictureRect(outputWidth, outputHeight);
    scaler.columns = sharpAxisTaps(screenWidth, scaler.picture.width);
    scaler.rows = sharpAxisTaps(screenHeight, scaler.picture.height);
    return scaler;
}

// The screen's rows scaled across, kept while neighbouring output rows
// still need them: most output rows repeat the row above or blend two rows
// already scaled.
class ScaledRows {
public:
    ScaledRows(const SharpScaler& scaler, const Colour* screen)
        : scaler_(scaler),
          screen_(screen),
          rows_{std::vector<std::uint32_t>(scaler.columns.size()),
                std::vector<std::uint32_t>(scaler.columns.size())} {}

    const std::uint32_t* row(int screenRow) {
        for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
            if (sources_.at(slot) == screenRow) {
                return rows_.at(slot).data();
            }
        }
        // The slot holding the lower screen row is the one still needed.
        const std::size_t slot = sources_[0] < sources_[1] ? 0 : 1;
        sources_.at(slot) = screenRow;
        drawRow(scaler_.columns, screen_ + static_cast<std::ptrdiff_t>(screenRow) * screenWidth,
                rows_.at(slot).data());
        return rows_.at(slot).data();
    }

private:
    const SharpScaler& scaler_;
    const Colour* screen_;
    std::array<std::vector<std::uint32_t>, 2> rows_;
    std::array<int, 2> sources_{-1, -1};
};

PictureRect drawSharp(const SharpScaler& scaler, const Colour* screen, std::uint32_t* output,
                      int outputPitch, int firstRow, int lastRow) {
    ScaledRows scaled(scaler, screen);
    const std::size_t width = scaler.columns.size();
    std::uint32_t* topLeft =
        output + static_cast<std::ptrdiff_t>(scaler.picture.y) * outputPitch + scaler.picture.x;
    int drawnFrom = -1;
    int drawnTo = -1;
    for (std::size_t y = 0; y < scaler.rows.size(); ++y) {
        const AxisTap tap = scaler.rows[y];
        const int lastSource = tap.first + (tap.nextWeight == 0 ? 0 : 1);
        if (tap.first > lastRow || lastSource < firstRow) {
            continue;
        }
        drawnFrom = drawnFrom < 0 ? static_cast<int>(y) : drawnFrom;
        drawnTo = static_cast<int>(y);
        std::uint32_t* line = topLeft + static_cast<std::ptrdiff_t>(y) * outputPitch;
        const std::uint32_t* upper = scaled.row(tap.first);
        if (tap.nextWeight == 0) {
            std::copy_n(upper, width, line);
            continue;
        }
        const std::uint32_t* lower = scaled.row(tap.first + 1);
        for (std::size_t x = 0; x < width; ++x) {
            line[x] = blend(upper[x], lower[x], tap.nextWeight);
        }
    }
    if (drawnFrom < 0) {
        return {scaler.picture.x, scaler.picture.y, scaler.picture.width, 0};
    }
    return {scaler.picture.x, scaler.picture.y + drawnFrom, scaler.picture.width,
            drawnTo - drawnFrom + 1};
}
