// FNV-1a over 32-bit words: fast enough to fold the whole 1280 x 600 world
// picture every check, and plenty to tell two diverged games apart.
#include "online/online_state_hash.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>

#include "core/graphics.h"
#include "session/game_session.h"

namespace {

// FNV-1a's 64-bit offset basis and prime.
constexpr std::uint64_t hashStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t hashPrime = 0x100000001b3ULL;

// One FNV-1a step, taking a whole value rather than one byte: xor it in, then multiply.
std::uint64_t fold(std::uint64_t hash, std::uint64_t value) {
    return (hash ^ value) * hashPrime;
}

// Casting to 32 bits first folds -1 as 0xFFFFFFFF rather than sign-extended to 64 bits.
std::uint64_t foldSigned(std::uint64_t hash, std::int32_t value) {
    return fold(hash, static_cast<std::uint32_t>(value));
}

using Lanes = std::array<std::uint32_t, pixelLanes>;

// Sixteen independent 32-bit lanes of multiply-by-33-and-add, which the
// compiler turns into vector shifts and adds: a slice of the world costs a
// microsecond or two. Not a defence against anyone, only a witness that two
// pictures differ; every pixel change changes its lane.
Lanes pixelSums(const Colour* pixels, std::size_t count) {
    Lanes lanes{};
    std::size_t i = 0;
    // Pixels go to lanes in turn, sixteen at a time. The leftovers all go into lane 0: with 35
    // pixels, two passes cover 32 and three are left for lane 0.
    for (; i + pixelLanes <= count; i += pixelLanes) {
        for (std::size_t lane = 0; lane < pixelLanes; ++lane) {
            lanes[lane] = lanes[lane] * 33U + pixels[i + lane];
        }
    }
    for (; i < count; ++i) {
        lanes[0] = lanes[0] * 33U + pixels[i];
    }
    return lanes;
}

std::uint64_t foldSums(const Lanes& lanes, std::size_t count, std::uint64_t hash) {
    hash = std::accumulate(lanes.begin(), lanes.end(), hash, fold);
    // Folding the count keeps pixel runs of different lengths with equal sums apart.
    return fold(hash, count);
}

std::uint64_t foldPixels(const Colour* pixels, std::size_t count, std::uint64_t hash) {
    return foldSums(pixelSums(pixels, count), count, hash);
}

}  // namespace

std::uint64_t recordHash() {
    // Both machines must fold the same fields in this order, or equal games give different hashes.
    std::uint64_t hash = hashStart;
    hash = fold(hash, static_cast<std::uint64_t>(game.state));
    hash = fold(hash, static_cast<std::uint64_t>(game.language));
    hash = fold(hash, game.currentPlayer);
    for (int player = 1; player <= 2; ++player) {
        hash = foldSigned(hash, game.fortressX[player]);
        hash = foldSigned(hash, game.fortressY[player]);
        hash = foldSigned(hash, game.fortressWidth[player]);
        hash = foldSigned(hash, game.fortressHeight[player]);
        hash = fold(hash, game.fortressAlive[player]);
        hash = fold(hash, game.fortressMaxHealth[player]);
        hash = fold(hash, game.fortressHealth[player]);
        hash = foldSigned(hash, game.aimAngle[player]);
        hash = fold(hash, game.aimPower[player]);
        for (const FortressPixel& pixel : game.fortressPixels[player]) {
            hash = foldSigned(hash, pixel.x);
            hash = foldSigned(hash, pixel.y);
            hash = foldSigned(hash, pixel.code);
        }
    }
    hash = fold(hash, game.turnDelay);
    hash = foldSigned(hash, game.cameraX);
    hash = foldSigned(hash, game.cameraY);
    // Only whether the world picture exists; its pixels are folded by imageHash or the slices.
    hash = fold(hash, game.worldImage != nullptr ? 1 : 0);
    const ShotState& shot = game.shot;
    hash = fold(hash, shot.inFlight);
    hash = fold(hash, shot.power);
    hash = foldSigned(hash, shot.originX);
    hash = foldSigned(hash, shot.originY);
    hash = foldSigned(hash, shot.angle);
    // The shot's time is fixed point with 16 fraction bits; changes finer than 1/65536 do not
    // show.
    hash = fold(hash, static_cast<std::uint64_t>(shot.time * 65536.0F));
    for (const Debris& spark : game.debris) {
        hash = fold(hash, spark.active);
        hash = fold(hash, spark.rise);
        hash = foldSigned(hash, spark.x);
        hash = foldSigned(hash, spark.y);
        hash = foldSigned(hash, spark.life);
    }
    // The winner label's bytes come last, one fold each.
    return std::accumulate(
        game.winnerLabel.begin(), game.winnerLabel.end(), hash,
        [](std::uint64_t folded, char c) { return fold(folded, static_cast<unsigned char>(c)); });
}

std::uint64_t imageHash(const Image* image, std::uint64_t hash) {
    const Colour* pixels = imagePixels(image);
    // Without pixels the hash passes through unchanged.
    if (pixels == nullptr) {
        return hash;
    }
    return foldPixels(
        pixels,
        static_cast<std::size_t>(imageWidth(image)) * static_cast<std::size_t>(imageHeight(image)),
        hash);
}

std::uint64_t onlineStateHash() {
    return imageHash(game.worldImage, recordHash());
}

void foldWorldSlice(SpreadStateHash& spread, std::uint32_t frame, std::uint32_t frames) {
    const Colour* pixels = imagePixels(game.worldImage);
    if (pixels == nullptr || frames == 0) {
        return;
    }
    const int width = imageWidth(game.worldImage);
    const int height = imageHeight(game.worldImage);
    // Slices are a rounded-up share of the rows. With 600 rows over 7 frames each has 86, and
    // frame 6 starts at row 516 with only 84 left.
    const int rowsPerSlice = (height + static_cast<int>(frames) - 1) / static_cast<int>(frames);
    const int firstRow = static_cast<int>(frame % frames) * rowsPerSlice;
    const int rows = std::min(rowsPerSlice, height - firstRow);
    // With more frames than rows, the later frames start past the last row and fold nothing.
    if (rows <= 0) {
        return;
    }
    if (spread.slices.size() != frames) {
        // A new frame count empties every slice, and their zero stamps make each slice be read.
        spread.slices.assign(frames, SliceSums{});
    }
    SliceSums& sums = spread.slices[frame % frames];
    const std::uint64_t stamp = imageRowsStamp(game.worldImage, firstRow, rows);
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    // The sums are recomputed only when the rows' stamp differs from the one kept with them. The
    // folded result is the same as reading the rows again.
    if (sums.rowsStamp != stamp) {
        sums.lanes = pixelSums(
            pixels + static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(width), count);
        sums.rowsStamp = stamp;
    }
    // Xoring in the first row keeps equal sums from different slices apart. The slices fold into
    // `world` in the order the frames come.
    spread.world = foldSums(sums.lanes, count, spread.world ^ static_cast<std::uint64_t>(firstRow));
}

std::uint64_t finishStateCheck(SpreadStateHash& spread) {
    // The record goes in only at the check, and `world` starts from zero again for the next one.
    const std::uint64_t hash = fold(recordHash(), spread.world);
    spread.world = 0;
    return hash;
}
