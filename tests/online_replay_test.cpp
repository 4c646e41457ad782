// The out-of-step replay file: what is written is read back whole, and a
// damaged file is refused rather than half read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "online/online_replay.h"

namespace {

// The path is in the system's temporary directory. gtest's random seed goes into the name, so runs
// with different seeds use different files.
std::string temporaryFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("zendorak-") +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + name))
        .string();
}

TEST(OnlineReplay, IsReadBackAsWritten) {
    // The seed lies above 2^31 and the local hash has its top bit set, so a reading that narrowed
    // or signed either one would not match.
    OnlineReplay written{.seed = 4000000000U,
                         .player = 2,
                         .frameKeys = {},
                         .checkedFrame = 150,
                         .localHash = 0xFEDCBA9876543210ULL,
                         .otherHash = 1};
    for (int frame = 0; frame < 200; ++frame) {
        // frame * 37 wraps modulo 256, which gives 200 varied key bytes.
        written.frameKeys.push_back(static_cast<std::uint8_t>(frame * 37));
    }
    const std::string path = temporaryFile("-replay");
    ASSERT_TRUE(writeReplay(written, path));
    OnlineReplay read;
    ASSERT_TRUE(readReplay(path, read));
    EXPECT_EQ(read.seed, written.seed);
    EXPECT_EQ(read.player, written.player);
    EXPECT_EQ(read.checkedFrame, written.checkedFrame);
    EXPECT_EQ(read.localHash, written.localHash);
    EXPECT_EQ(read.otherHash, written.otherHash);
    EXPECT_EQ(read.frameKeys, written.frameKeys);
    std::filesystem::remove(path);
}

TEST(OnlineReplay, ADamagedFileIsRefused) {
    // Each text breaks one thing: it is empty, or has header 2, a seed that is no number, player
    // 3, a count of 3 over four characters of keys, or keys holding "zz".
    const char* damaged[] = {
        "",
        "zendorak replay 2\nseed 1\nplayer 1\nchecked 0 local 0 other 0\nframes 0\n",
        "zendorak replay 1\nseed x\nplayer 1\nchecked 0 local 0 other 0\nframes 0\n",
        "zendorak replay 1\nseed 1\nplayer 3\nchecked 0 local 0 other 0\nframes 0\n",
        "zendorak replay 1\nseed 1\nplayer 1\nchecked 0 local 0 other 0\nframes 3\n0102\n",
        "zendorak replay 1\nseed 1\nplayer 1\nchecked 0 local 0 other 0\nframes 2\n01zz\n",
    };
    const std::string path = temporaryFile("-damaged");
    for (const char* text : damaged) {
        // The same file is truncated and rewritten for each text. The temporary stream closes
        // before it is read.
        std::ofstream(path, std::ios::trunc) << text;
        OnlineReplay read;
        EXPECT_FALSE(readReplay(path, read)) << text;
    }
    std::filesystem::remove(path);
    OnlineReplay read;
    // Once the file is removed, a missing path must be refused as well.
    EXPECT_FALSE(readReplay(path, read));  // no file at all
}

}  // namespace
