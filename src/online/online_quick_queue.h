// The quick match's one rule, which every player applies to the same
// ordered log (the queue's stream) and so agrees on, with no matchmaker:
//   - a waiter silent for quickSilentNs by the stream's clock, or one that
//     leaves, no longer waits;
//   - a ticket from a key not seen before, recent by its `seen`, pairs its
//     writer with the one who waits, if anyone does; else its writer waits;
//   - a waiter's Still keeps it waiting, if it follows its last note;
//   - with nobody waiting, a Still that has seen the last change makes its
//     writer the waiter (a player that began reading after that one's
//     ticket had left the stream comes to agree with the others this way);
//   - anything else, junk included, changes nothing.
// So at most one player waits at a time, and it is the first to have come.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>

#include "online/online_quick_note.h"

// A waiter that has said nothing for this long has gone.
constexpr std::uint64_t quickSilentNs = 3'000'000'000;
// A ticket more than this many messages after what its writer had read is
// stale (replayed); keys are remembered over as many messages, which is all
// the stream keeps.
constexpr std::uint64_t quickTicketReach = 256;

struct QuickPair {
    Bytes32 first{};              // the one who waited: the host
    Bytes32 second{};             // the one who came
    std::uint8_t inputDelay = 0;  // the waiter's, for both
};

struct QuickQueue {
    bool waiting = false;
    Bytes32 waiter{};
    std::uint8_t waiterDelay = 0;
    std::uint64_t waiterLastSequence = 0;
    std::uint64_t waiterLastNs = 0;
    std::uint64_t lastChange = 0;  // the sequence of the last message that changed who waits
    std::set<Bytes32> ticketKeys;
    std::deque<std::pair<std::uint64_t, Bytes32>> ticketsInReach;
    std::uint64_t ignored = 0;  // junk, and notes the rule has no use for
};

struct QuickTaken {
    bool note = false;  // a well-signed note
    Bytes32 key{};      // its writer
    std::optional<QuickPair> pair;
};

QuickTaken takeQuickMessage(QuickQueue& queue, std::uint64_t sequence, std::uint64_t timeNs,
                            std::span<const std::uint8_t> payload);

// How many wait now, as far as the log has been read.
std::uint32_t quickWaiting(const QuickQueue& queue);
