// A battle as a replay: where the random source stood when it began, the
// language, and the keys the game read in each of its frames. Stored small
// enough for a link: a version header, then the keys as runs of unchanged
// frames, then a checksum. What comes from a file or a link is untrusted:
// every length and count is checked before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_bits.h"  // IWYU pragma: export
#include "session/game_session.h"

struct BattleReplay {
    std::uint32_t seed = 0;
    std::uint64_t drawsBefore = 0;  // random units drawn since seeding, at the first frame
    Language language = Language::Hungarian;
    std::vector<std::uint8_t> frameKeys;  // the keys of each frame, from the first
};

// Bounds on what a replay may ask for: about eleven hours of frames, and
// random draws that take well under a second to skip.
constexpr std::size_t largestReplayFrames = std::size_t{1} << 22;
constexpr std::uint64_t largestReplayDraws = 100000000;
constexpr std::size_t largestReplayBytes = std::size_t{1} << 22;
constexpr std::uint8_t replayFormatVersion = 1;

std::vector<std::uint8_t> encodeReplay(const BattleReplay& replay);

// On a refusal answers false with one sentence saying why in `error`.
bool decodeReplay(std::span<const std::uint8_t> bytes, BattleReplay& replay, std::string& error);

// The base64url alphabet, without padding: fits in a link's fragment.
std::string toBase64Url(std::span<const std::uint8_t> bytes);
bool fromBase64Url(std::string_view text, std::vector<std::uint8_t>& bytes);

// The game's version a replay must come from, as the build names it.
std::string_view gameVersion();

// Reads the keys the game sees now, as a frame's bits.
std::uint8_t frameKeysNow();
// Steers the game's keys to a frame's bits (Esc released).
void steerReplayKeys(std::uint8_t keys);
