// Reconnecting with backoff, and the other player's silence as this machine
// can see it.
#include "online/online_connection.h"

#include <algorithm>

// Doubles firstRetryMs once per try, stopping as soon as longestRetryMs is reached, so a large
// count loops only a few times and cannot overflow: tries 3 gives eight times firstRetryMs,
// capped.
std::uint64_t retryDelayMs(std::uint32_t tries) {
    std::uint64_t delay = firstRetryMs;
    for (std::uint32_t i = 0; i < tries && delay < longestRetryMs; ++i) {
        delay *= 2;
    }
    return std::min(delay, longestRetryMs);
}

// Once Gone has been reported, the link stays gone and only None is returned.
LinkChange watchServerLink(ServerLink& link, const NatsClient& nats, std::uint64_t nowMs) {
    if (link.gone) {
        return LinkChange::None;
    }
    if (!link.down) {
        if (nats.state != NatsState::Failed) {
            return LinkChange::None;
        }
        link.down = true;
        link.downSinceMs = nowMs;
        link.tries = 0;
        link.lastTried = false;
        link.nextTryMs = nowMs + retryDelayMs(0);
        link.lostReason = nats.reason;
        return LinkChange::Lost;
    }
    if (nats.state == NatsState::Ready) {
        link.down = false;
        link.upSinceMs = nowMs;
        return LinkChange::Back;
    }
    // Retries are scheduled no later than the deadline; a try begun at or after it is the last,
    // and its failure, or lastTryMs passing beyond the deadline, ends the link.
    const std::uint64_t deadlineMs = link.downSinceMs + serverGoneMs;
    const bool lastTryOver =
        link.lastTried && (nats.state == NatsState::Failed || nowMs >= deadlineMs + lastTryMs);
    if (lastTryOver || (nats.state != NatsState::Failed && nowMs >= deadlineMs + lastTryMs)) {
        link.gone = true;
        return LinkChange::Gone;
    }
    // A try still connecting is left to finish or fail on its own.
    if (nats.state == NatsState::Failed && nowMs >= link.nextTryMs) {
        ++link.tries;
        link.lastTried = nowMs >= deadlineMs;
        link.nextTryMs = std::min(nowMs + retryDelayMs(link.tries), deadlineMs);
        return LinkChange::Retry;
    }
    return LinkChange::None;
}

// Zero while the link is down, and counted from the later of the peer's last word and the
// reconnection, so time spent offline is not held against the peer.
std::uint64_t peerQuietMs(const ServerLink& link, std::uint64_t lastPeerMs, std::uint64_t nowMs) {
    if (link.down) {
        return 0;
    }
    const std::uint64_t since = std::max(lastPeerMs, link.upSinceMs);
    return nowMs > since ? nowMs - since : 0;
}
