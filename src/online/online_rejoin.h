// A player whose game closed comes back to the battle with the same code:
// after a key exchange of its own, the side that played on sends the seed
// and every frame's merged keys so far, in runs the other acknowledges; the
// one coming back runs those frames unseen and both go on from the frame
// where the one that stayed had stopped. Pure bookkeeping: no game, no
// network.
#pragma once

#include <cstdint>
#include <vector>

#include "online/online_lockstep.h"
#include "online/online_message.h"

// Runs sent ahead of the acknowledged frames (about 5600 frames), and how
// long without an acknowledgement before the runs go again from it.
constexpr std::uint32_t historyRunsAhead = 64;
constexpr std::uint64_t historyResendMs = 250;

// The side that plays on.
struct HistoryOut {
    bool sending = false;
    bool delivered = false;   // the other holds every frame
    std::uint32_t acked = 0;  // the other holds the frames below this
    std::uint32_t sent = 0;   // runs went out below this
    bool emptySent = false;   // a game of no frames: its one empty run went out
    std::uint64_t progressMs = 0;
};

void startHistory(HistoryOut& out, std::uint64_t nowMs);

// The History messages due now for `frameKeys` (every frame run), at most
// historyRunsAhead runs beyond the acknowledged frames; those already sent
// go again once historyResendMs pass with no acknowledgement.
std::vector<OnlineMessage> historyDue(HistoryOut& out, const std::vector<std::uint8_t>& frameKeys,
                                      std::uint32_t seed, std::uint64_t nowMs);

// A HistoryHeld message from the other.
void historyAcknowledged(HistoryOut& out, std::uint32_t held, std::uint32_t frames,
                         std::uint64_t nowMs);

// The side coming back.
struct HistoryIn {
    bool started = false;
    std::uint32_t seed = 0;
    std::uint32_t frames = 0;  // frames run by the other
    std::vector<std::uint8_t> keys;
};

// Takes a run that joins or overlaps what is held, of the same game as the
// first; answers whether anything new was held.
bool takeHistory(HistoryIn& in, const OnlineMessage& run);

bool historyComplete(const HistoryIn& in);

// The acknowledgement of what is held.
OnlineMessage historyHeld(const HistoryIn& in);

// The side that plays on, once the other is back: the keys of the frames it
// has not run are forgotten on the other's side (they were the closed
// game's) and all of its own are sent again.
void welcomeBackLockstep(Lockstep& lockstep);

// The side coming back, once it has run `frames`: it goes on from there, its
// checkpoints (taken while catching up) kept.
void resumeLockstep(Lockstep& lockstep, std::uint32_t frames);
