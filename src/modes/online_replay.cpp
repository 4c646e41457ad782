// The replay file is text: a few labelled lines, then the keys as hex, 64
// frames to a line.
#include "modes/online_replay.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "core/input.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "modes/online_message.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Each frame's keys take two hex digits, so a full line holds 128 characters; 130 frames give
// lines of 64, 64 and 2, and no frames give no key line.
constexpr int framesPerLine = 64;

}  // namespace

bool writeReplay(const OnlineReplay& replay, const std::string& path) {
    File file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file) {
        return false;
    }
    std::fprintf(file.get(), "zendorak replay 1\nseed %" PRIu32 "\nplayer %u\n", replay.seed,
                 static_cast<unsigned>(replay.player));
    std::fprintf(file.get(), "checked %" PRIu32 " local %016" PRIx64 " other %016" PRIx64 "\n",
                 replay.checkedFrame, replay.localHash, replay.otherHash);
    std::fprintf(file.get(), "frames %zu\n", replay.frameKeys.size());
    for (std::size_t i = 0; i < replay.frameKeys.size(); ++i) {
        std::fprintf(file.get(), "%02x", static_cast<unsigned>(replay.frameKeys[i]));
        if ((i + 1) % framesPerLine == 0 || i + 1 == replay.frameKeys.size()) {
            std::fputc('\n', file.get());
        }
    }
    // A failed write sets the stream's error flag, which is read once here, after the flush pushes
    // the buffered text out.
    return std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
}

bool readReplay(const std::string& path, OnlineReplay& replay) {
    File file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file) {
        return false;
    }
    unsigned player = 0;
    std::size_t frames = 0;
    // A blank in a fscanf format matches any run of whitespace, including none, so spacing and
    // line breaks may differ from what writeReplay writes; the label words must match exactly.
    if (std::fscanf(file.get(), "zendorak replay 1 seed %" SCNu32 " player %u", &replay.seed,
                    &player) != 2 ||
        std::fscanf(file.get(), " checked %" SCNu32 " local %" SCNx64 " other %" SCNx64,
                    &replay.checkedFrame, &replay.localHash, &replay.otherHash) != 3 ||
        std::fscanf(file.get(), " frames %zu", &frames) != 1 || player < 1 || player > 2 ||
        frames > 100000000) {
        return false;
    }
    replay.player = static_cast<std::uint8_t>(player);
    // On a failure below, replay is left partly filled.
    replay.frameKeys.resize(frames);
    for (std::uint8_t& keys : replay.frameKeys) {
        unsigned value = 0;
        // %2x reads at most two hex digits, which splits the unbroken digit runs of writeReplay
        // back into one value per frame.
        if (std::fscanf(file.get(), " %2x", &value) != 1) {
            return false;
        }
        keys = static_cast<std::uint8_t>(value);
    }
    return true;
}

void steerFrameKeys(std::uint8_t keys) {
    // Every key is set or released, so a key held in the previous frame and missing from this one
    // is let go.
    setSteeredKey(key::left, (keys & keybit::left) != 0);
    setSteeredKey(key::right, (keys & keybit::right) != 0);
    setSteeredKey(key::up, (keys & keybit::up) != 0);
    setSteeredKey(key::down, (keys & keybit::down) != 0);
    setSteeredKey(key::enter, (keys & keybit::enter) != 0);
    setSteeredKey(key::q, (keys & keybit::q) != 0);
    setSteeredKey(key::space, (keys & keybit::space) != 0);
    setSteeredKey(key::l, (keys & keybit::l) != 0);
}

void startReplay(std::uint32_t seed) {
    startUp();
    // Seeding after startUp leaves the generator on the recorded seed when the first pass runs,
    // whatever startUp did to it.
    seedRandomWith(seed);
    steerKeys(true);
}

void playReplayFrame(std::uint8_t keys) {
    // The keys go in before the pass, so this pass reads them.
    steerFrameKeys(keys);
    runFramePass();
}
