// What reproduces an online game offline: the agreed seed and every frame's
// merged keys. Written when the two machines go out of step, so that the
// divergence can be replayed and looked into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OnlineReplay {
    std::uint32_t seed = 0;
    std::uint8_t player = 0;              // the machine that wrote it
    std::vector<std::uint8_t> frameKeys;  // the merged keys, frame by frame
    std::uint32_t checkedFrame = 0;       // the check that differed (frames run)
    std::uint64_t localHash = 0;          // this machine's state hash there
    std::uint64_t otherHash = 0;          // the other machine's
};

bool writeReplay(const OnlineReplay& replay, const std::string& path);
bool readReplay(const std::string& path, OnlineReplay& replay);

// Sets the game up as an online game starts: a fresh start, the seed, the
// keys steered. Then playReplayFrame runs one frame with a frame's keys.
void startReplay(std::uint32_t seed);
void playReplayFrame(std::uint8_t keys);

// Steers the game's keys to one frame's merged keys.
void steerFrameKeys(std::uint8_t keys);
