// The connection to the server over a whole game. One that drops after the
// server first took it is tried again, soon and then less often, for 30 s;
// meanwhile the other player's silence is not held against it, as the other
// cannot be heard through a server this machine has lost.
#pragma once

#include <cstdint>
#include <string>

#include "net/nats_client.h"

constexpr std::uint64_t serverGoneMs = 30000;
constexpr std::uint64_t firstRetryMs = 250;
constexpr std::uint64_t longestRetryMs = 2000;
// One last try is made at serverGoneMs, so that a server back just before
// it is not missed between two tries; it gets this long to be answered.
constexpr std::uint64_t lastTryMs = 2000;

enum class LinkChange : std::uint8_t {
    None,
    Lost,   // the connection has just dropped
    Retry,  // time to connect again
    Back,   // the server has taken the connection again
    Gone,   // down for serverGoneMs, and the last try failed: the server has gone away
};

struct ServerLink {
    bool down = false;
    bool gone = false;
    std::uint64_t downSinceMs = 0;
    std::uint64_t upSinceMs = 0;
    std::uint64_t nextTryMs = 0;
    std::uint32_t tries = 0;
    bool lastTried = false;
    std::string lostReason;  // how the connection first ended
};

// The pause before the try after `tries` failed ones: doubling from
// firstRetryMs up to longestRetryMs.
std::uint64_t retryDelayMs(std::uint32_t tries);

// After each pollNats of a connection that the server once took.
LinkChange watchServerLink(ServerLink& link, const NatsClient& nats, std::uint64_t nowMs);

// How long the other player has been silent, as far as this machine can
// know: nothing while its own connection is down, and counted afresh from the
// moment the connection is back.
std::uint64_t peerQuietMs(const ServerLink& link, std::uint64_t lastPeerMs, std::uint64_t nowMs);
