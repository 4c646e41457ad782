// A bad network between a peer and its server, in process: every write is
// held back by a seeded delay with jitter (order kept, as TCP keeps it), now
// and then everything stalls for a burst, and once the link goes down
// altogether for a while, closing the connection, which the game must win
// back. Wraps whatever stream the backend gives.
#pragma once

#include <cstdint>

#include "net/byte_stream.h"

struct BadLinkSettings {
    int delayMs = 50;
    int jitterMs = 20;    // each write's delay is delayMs plus or minus this
    bool bursts = false;  // stalls of burstMs every 1 to 3 s
    int burstMs = 300;
    int outageAtMs = -1;  // from the first connection; -1: no outage
    int outageMs = 5000;
    std::uint32_t seed = 1;
};

// The wrapping stream; one bad link per process.
ByteStream badLink(const ByteStream& inner, const BadLinkSettings& settings,
                   std::uint64_t (*nowMs)());

// Delivers what the link still holds back, waiting out its delays, for at
// most maxMs. A peer that stops calls it: a real socket's bytes outlive the
// process, the link's queue would not, and the other peer may still need the
// last keys in it.
void drainBadLink(int maxMs);

// Connections the bad link has cut.
int badLinkOutages();

// Starts the outage now, instead of at outageAtMs, if none has begun yet.
void cutBadLinkNow();
