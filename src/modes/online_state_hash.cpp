// FNV-1a over 32-bit words: fast enough to fold the whole 1280 x 600 world
// picture every check, and plenty to tell two diverged games apart.
#include "modes/online_state_hash.h"

#include <array>
#include <cstddef>
#include <numeric>

#include "core/graphics.h"
#include "session/game_session.h"

namespace {

// The offset basis and the prime of 64-bit FNV-1a.
constexpr std::uint64_t hashStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t hashPrime = 0x100000001b3ULL;

// Folds a whole value at each step rather than one byte, so each field costs one multiplication.
std::uint64_t fold(std::uint64_t hash, std::uint64_t value) {
    return (hash ^ value) * hashPrime;
}

// Goes through 32 bits, so -1 folds as 0xFFFFFFFF rather than as a sign-extended 64-bit value.
std::uint64_t foldSigned(std::uint64_t hash, std::int32_t value) {
    return fold(hash, static_cast<std::uint32_t>(value));
}

}  // namespace

std::uint64_t recordHash() {
    std::uint64_t hash = hashStart;
    // Both machines must fold the same fields in the same order for equal states to give equal
    // hashes.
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
    // Only whether the world picture exists; its pixels go in through imageHash.
    hash = fold(hash, game.worldImage != nullptr ? 1 : 0);
    const ShotState& shot = game.shot;
    hash = fold(hash, shot.inFlight);
    hash = fold(hash, shot.power);
    hash = foldSigned(hash, shot.originX);
    hash = foldSigned(hash, shot.originY);
    hash = foldSigned(hash, shot.angle);
    // Keeps 16 bits of fraction in an integer: a time of 1.5 folds as 98304.
    hash = fold(hash, static_cast<std::uint64_t>(shot.time * 65536.0F));
    for (const Debris& spark : game.debris) {
        hash = fold(hash, spark.active);
        hash = fold(hash, spark.rise);
        hash = foldSigned(hash, spark.x);
        hash = foldSigned(hash, spark.y);
        hash = foldSigned(hash, spark.life);
    }
    // The label's characters are folded as unsigned char, so a byte above 127 gives the same value
    // whether char is signed or not.
    return std::accumulate(
        game.winnerLabel.begin(), game.winnerLabel.end(), hash,
        [](std::uint64_t folded, char c) { return fold(folded, static_cast<unsigned char>(c)); });
}

std::uint64_t imageHash(const Image* image, std::uint64_t hash) {
    const Colour* pixels = imagePixels(image);
    if (pixels == nullptr) {
        return hash;
    }
    // Width and height are widened before multiplying, so the product is formed in size_t.
    const std::size_t count =
        static_cast<std::size_t>(imageWidth(image)) * static_cast<std::size_t>(imageHeight(image));
    // Four lanes of two pixels each, so that the multiplications overlap: a
    // whole world picture costs a fraction of a frame.
    std::array<std::uint64_t, 4> lanes = {hash, hash ^ 1, hash ^ 2, hash ^ 3};
    // Four lanes times two pixels; the 768000 pixels of a 1280 x 600 picture make 96000 whole
    // rounds with no tail, while 10 pixels make one round and leave two pixels for lane 0.
    constexpr std::size_t pixelsPerRound = 8;
    std::size_t i = 0;
    for (; i + pixelsPerRound <= count; i += pixelsPerRound) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            // The even pixel of each pair goes in the high 32 bits.
            const std::uint64_t pair =
                (std::uint64_t{pixels[i + 2 * lane]} << 32) | pixels[i + 2 * lane + 1];
            lanes[lane] = fold(lanes[lane], pair);
        }
    }
    for (; i < count; ++i) {
        lanes[0] = fold(lanes[0], pixels[i]);
    }
    // Each lane is folded whole, then its top half again, merging the four lanes into hash in a
    // fixed order.
    for (std::uint64_t lane : lanes) {
        hash = fold(hash, lane);
        hash = fold(hash, lane >> 32);
    }
    return hash;
}

std::uint64_t onlineStateHash() {
    // The record hash seeds the pixel hash, so a difference in either one changes the result.
    return imageHash(game.worldImage, recordHash());
}
