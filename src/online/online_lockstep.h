// Lockstep with a fixed input delay: this machine's keys for frame n + delay
// are sampled and sent while frame n runs, and frame n runs only once both
// players' keys for it are in. Nothing is guessed, so both machines run the
// same frames from the same keys. Pure bookkeeping: no game, no network.
#pragma once

#include <array>
#include <cstdint>

#include "online/online_message.h"

// Both players' keys for a frame, merged into the one table the game reads:
// the arrows and Enter come only from the player whose turn it is, Q, Space
// and L from either.
std::uint8_t mergeFrameKeys(std::uint8_t hostKeys, std::uint8_t joinerKeys,
                            std::uint8_t currentPlayer);

// How many frames keys are sent ahead, and how often the state is compared.
// Eight frames (80 ms) cover a 100 ms round trip with 20 ms of jitter with
// frames to spare, and a turn of the barrel 80 ms late goes unnoticed.
constexpr std::uint32_t defaultInputDelay = 8;
// Every 100 frames, a second: the picture is hashed a hundredth a frame.
constexpr std::uint32_t checkEveryFrames = 100;
constexpr std::uint32_t keyRingSize = 128;
constexpr std::size_t checkpointRingSize = 8;

struct Checkpoint {
    std::uint32_t frame = 0;  // frames run when it was taken; 0: none
    std::uint64_t hash = 0;
};

struct Lockstep {
    std::uint8_t player = 1;  // this machine's: 1 the host, 2 the joining player
    std::uint32_t inputDelay = defaultInputDelay;
    std::uint32_t nextFrame = 0;      // the frame the game runs next
    std::uint32_t localSampled = 0;   // this machine's keys are known below this frame
    std::uint32_t peerHeld = 0;       // the other player's keys are known below this frame
    std::uint32_t peerHoldsMine = 0;  // the other has this machine's keys below this frame
    std::array<std::uint8_t, keyRingSize> localKeys{};
    std::array<std::uint8_t, keyRingSize> peerKeys{};
    std::array<Checkpoint, checkpointRingSize> checkpoints{};
    // The other's own slack (frames of this machine's keys it held beyond
    // the frame it was about to run) as its latest Keys message told it.
    std::int32_t peerSlack = 0;
    bool peerSlackKnown = false;
    bool heldToKeepEven = false;  // the next frame has waited its moment already
    Checkpoint latest;            // this machine's newest checkpoint
    Checkpoint peerLatest;        // the other's newest, until compared
    bool outOfStep = false;
    std::uint32_t mismatchFrame = 0;
    std::uint64_t mismatchPeerHash = 0;
};

// The first `inputDelay` frames run with no key held on either side.
void startLockstep(Lockstep& lockstep, std::uint8_t player, std::uint32_t inputDelay);

// True while this machine's keys for a frame still have to be sampled.
bool wantsLocalKeys(const Lockstep& lockstep);
void addLocalKeys(Lockstep& lockstep, std::uint8_t keys);

// The Keys message that carries every frame of keys the other does not yet
// have (at most maxKeyFrames, always at least the newest), and the latest
// checkpoint.
OnlineMessage keysMessage(const Lockstep& lockstep);

// Takes the keys and the checkpoint of an authentic Keys message.
void takePeerKeys(Lockstep& lockstep, const OnlineMessage& message);

bool frameReady(const Lockstep& lockstep);

// Frames of the other's keys in hand beyond the frame about to run.
std::int32_t localSlack(const Lockstep& lockstep);

// True when this machine runs a frame or more ahead of the other: its slack
// is smaller than the other's by two frames or more (a frame ahead takes one
// from this side and gives one to the other). The machine ahead then lets a
// frame wait a moment, so that the two keep even and neither runs into the
// end of its keys, where every frame would have to wait for the network.
bool aheadOfPeer(const Lockstep& lockstep);

// True when the next frame, ready to run, should first wait that moment: this
// machine is ahead, and the frame has not waited for it yet. Each frame waits
// at most once, so keeping even never stalls the game.
bool holdToKeepEven(Lockstep& lockstep);

// The merged keys of the next frame; only when frameReady.
std::uint8_t nextFrameKeys(const Lockstep& lockstep, std::uint8_t currentPlayer);

// The frame has run; answers whether a checkpoint is due now.
bool finishFrame(Lockstep& lockstep);

// Records this machine's hash for the frames run so far and compares it.
void addCheckpoint(Lockstep& lockstep, std::uint64_t hash);
