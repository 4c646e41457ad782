// The state check spread over the frames: kept sums of slices whose picture
// has not changed give the checks that reading every slice afresh gives.
#include "online/online_state_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/graphics.h"
#include "online/online_lockstep.h"
#include "test_support.h"
#include "world_fixture.h"

namespace {

// A picture of one green pixel, in slice 20 (rows 120 to 125).
void freshPicture() {
    destroyImage(game.worldImage);
    game.worldImage = createImage(1280, 600);
    setColour(green);
    plot(game.worldImage, 700, 122);
}

// The checks of three seconds' frames, with `change` done to the picture
// after frame 150: slice 20 was read before it, and is read again at 220.
std::vector<std::uint64_t> checks(void (*change)(), bool keepSums) {
    freshPicture();
    SpreadStateHash spread;
    std::vector<std::uint64_t> taken;
    for (std::uint32_t frame = 0; frame < 3 * checkEveryFrames; ++frame) {
        if (frame == 150) {
            change();
        }
        if (!keepSums) {
            spread.slices.clear();
        }
        foldWorldSlice(spread, frame, checkEveryFrames);
        if ((frame + 1) % checkEveryFrames == 0) {
            taken.push_back(finishStateCheck(spread));
        }
    }
    return taken;
}

struct PictureChange {
    const char* name;
    void (*change)();
    bool seen;  // the third check differs from an unchanged picture's
};

using OnlineStateHashTest = WithWorldPicture;

TEST_F(OnlineStateHashTest, KeptSumsGiveTheChecksOfReadingEverySlice) {
    const PictureChange cases[] = {
        {"nothing", [] {}, false},
        {"a pixel of a slice read already",
         [] {
             setColour(red);
             plot(game.worldImage, 700, 122);
         },
         true},
        {"a pixel repainted as it was",
         [] {
             setColour(green);
             plot(game.worldImage, 700, 122);
         },
         false},
        {"a new picture without the pixel",
         [] {
             destroyImage(game.worldImage);
             game.worldImage = createImage(1280, 600);
         },
         true},
    };
    const std::vector<std::uint64_t> unchanged = checks([] {}, false);
    for (const PictureChange& picture : cases) {
        SCOPED_TRACE(picture.name);
        const std::vector<std::uint64_t> afresh = checks(picture.change, false);
        EXPECT_EQ(checks(picture.change, true), afresh);
        EXPECT_EQ(afresh[0], unchanged[0]);
        EXPECT_EQ(afresh[2] != unchanged[2], picture.seen);
    }
}

}  // namespace
