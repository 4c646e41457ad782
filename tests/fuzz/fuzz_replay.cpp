// libFuzzer target for what a replay file or link brings in, which no one
// vouches for: the decoder, the loader's file and link readings (the online
// out-of-step files among them) and the first frames of playing back what
// they accept. The first byte chooses how the rest is read:
//   0  the bytes as a replay, as they came
//   1  the bytes as a replay, with the header this version writes put in
//      front and a checksum that matches put behind, so that the search
//      reaches the counts and the runs past the checksum
//   2  the bytes as a file handed to --replay
//   3  the bytes as the text of a link
// Whatever is accepted must encode to bytes that decode to the same replay,
// and its first frames must play without a fault. The memory a hostile input
// can ask for is bounded by the decoder's limits; libFuzzer's -rss_limit_mb
// and -timeout catch any input that goes past them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "../test_support.h"
#include "modes/battle_replays.h"
#include "replay/replay_format.h"
#include "replay/replay_player.h"

namespace {

// Playing frames costs most of a run; a few hundred reach the battle.
constexpr std::size_t playedFrames = 300;

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261U;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 16777619U;
    }
    return hash;
}

std::vector<std::uint8_t> sealed(std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> bytes{'Z', 'D', 'R', replayFormatVersion};
    bytes.push_back(static_cast<std::uint8_t>(gameVersion().size()));
    bytes.insert(bytes.end(), gameVersion().begin(), gameVersion().end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    const std::uint32_t sum = fnv1a(bytes);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(sum >> shift));
    }
    return bytes;
}

const std::string& scratchFile() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("zendorak-fuzz-replay-" + std::to_string(getpid()) + ".zdr"))
                                        .string();
    return path;
}

bool loadFromFile(std::span<const std::uint8_t> bytes, BattleReplay& replay, std::string& error) {
    std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::abort();
    }
    const bool loaded = loadReplay(scratchFile(), replay, error);
    std::filesystem::remove(scratchFile());
    return loaded;
}

void checkRoundTrip(const BattleReplay& replay) {
    BattleReplay again;
    std::string error;
    if (!decodeReplay(encodeReplay(replay), again, error) || again.seed != replay.seed ||
        again.drawsBefore != replay.drawsBefore || again.language != replay.language ||
        again.frameKeys != replay.frameKeys) {
        std::abort();
    }
}

void playFirstFrames(const BattleReplay& replay) {
    restartGame(1);
    startReplayPlayer(replay);
    addPassHooks({.beforePass = replayPlayerBeforePass, .afterPass = nullptr});
    for (std::size_t frame = 0; frame < playedFrames && replayPlaying(); ++frame) {
        runPlayPass();
        if (game.state == GameState::Exit) {
            break;
        }
    }
    steerKeys(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    BattleReplay replay;
    std::string error;
    bool accepted = false;
    switch (data[0] % 4) {
        case 0:
            accepted = decodeReplay(rest, replay, error);
            break;
        case 1:
            accepted = decodeReplay(sealed(rest), replay, error);
            break;
        case 2:
            accepted = loadFromFile(rest, replay, error);
            break;
        default:
            // Never a file's name: the link's mark is in front.
            accepted = loadReplay(
                "#replay=" + std::string(reinterpret_cast<const char*>(rest.data()), rest.size()),
                replay, error);
            break;
    }
    if (!accepted) {
        if (error.empty() || error.find('\n') != std::string::npos) {
            std::abort();  // a refusal is one sentence
        }
        return 0;
    }
    checkRoundTrip(replay);
    playFirstFrames(replay);
    return 0;
}
