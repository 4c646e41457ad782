// The bad link's queue of delayed writes and its schedule of stalls.
#include "bad_link.h"

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

struct Delayed {
    std::uint64_t dueMs;
    std::vector<std::uint8_t> bytes;
};

struct BadLink {
    ByteStream inner;
    BadLinkSettings settings;
    std::uint64_t (*nowMs)() = nullptr;
    std::mt19937 random;
    std::deque<Delayed> queue;
    std::uint64_t lastDueMs = 0;
    std::uint64_t startMs = 0;
    bool started = false;
    std::uint64_t burstStartMs = 0;
    std::uint64_t burstEndMs = 0;
    bool cut = false;            // the outage closed the connection
    std::string pendingAddress;  // an open asked for during the outage
    bool openPending = false;
    int outages = 0;
};

BadLink link;

bool inOutage(std::uint64_t now) {
    if (!link.started || link.settings.outageAtMs < 0) {
        return false;
    }
    const std::uint64_t from = link.startMs + static_cast<std::uint64_t>(link.settings.outageAtMs);
    return now >= from && now < from + static_cast<std::uint64_t>(link.settings.outageMs);
}

void scheduleBurst(std::uint64_t after) {
    std::uniform_int_distribution<int> gap(1000, 3000);
    link.burstStartMs = after + static_cast<std::uint64_t>(gap(link.random));
    link.burstEndMs = link.burstStartMs + static_cast<std::uint64_t>(link.settings.burstMs);
}

void pump() {
    const std::uint64_t now = link.nowMs();
    if (inOutage(now)) {
        if (!link.cut) {
            link.cut = true;
            ++link.outages;
            link.queue.clear();
            link.inner.close(link.inner.context);
        }
        return;
    }
    if (link.openPending) {
        link.openPending = false;
        link.inner.open(link.inner.context, link.pendingAddress);
    }
    if (link.settings.bursts && now >= link.burstEndMs) {
        scheduleBurst(now);
    }
    while (!link.queue.empty() && link.queue.front().dueMs <= now) {
        link.inner.write(link.inner.context, link.queue.front().bytes);
        link.queue.pop_front();
    }
}

bool openLink(void* /*context*/, std::string_view address) {
    const std::uint64_t now = link.nowMs();
    if (!link.started) {
        link.started = true;
        link.startMs = now;
        if (link.settings.bursts) {
            scheduleBurst(now);
        }
    }
    link.queue.clear();
    link.lastDueMs = 0;
    if (inOutage(now)) {
        link.pendingAddress = address;
        link.openPending = true;
        return true;
    }
    link.cut = false;
    return link.inner.open(link.inner.context, address);
}

StreamStatus linkStatus(void* /*context*/) {
    pump();
    const std::uint64_t now = link.nowMs();
    if (inOutage(now)) {
        return link.openPending ? StreamStatus::Opening : StreamStatus::Closed;
    }
    return link.inner.status(link.inner.context);
}

bool writeLink(void* /*context*/, std::span<const std::uint8_t> bytes) {
    const std::uint64_t now = link.nowMs();
    if (inOutage(now) || link.inner.status(link.inner.context) == StreamStatus::Closed) {
        return false;
    }
    std::uniform_int_distribution<int> jitter(-link.settings.jitterMs, link.settings.jitterMs);
    std::uint64_t due =
        now + static_cast<std::uint64_t>(std::max(0, link.settings.delayMs + jitter(link.random)));
    if (link.settings.bursts && now >= link.burstStartMs && now < link.burstEndMs) {
        due = std::max(due, link.burstEndMs);
    }
    due = std::max(due, link.lastDueMs);
    link.lastDueMs = due;
    link.queue.push_back({due, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    pump();
    return true;
}

std::size_t readLink(void* /*context*/, std::span<std::uint8_t> buffer) {
    pump();
    if (inOutage(link.nowMs())) {
        return 0;
    }
    return link.inner.read(link.inner.context, buffer);
}

void closeLink(void* /*context*/) {
    link.queue.clear();
    link.openPending = false;
    link.inner.close(link.inner.context);
}

void waitOnLink(void* /*context*/, int milliseconds) {
    pump();
    link.inner.waitForBytes(link.inner.context, milliseconds);
}

}  // namespace

ByteStream badLink(const ByteStream& inner, const BadLinkSettings& settings,
                   std::uint64_t (*nowMs)()) {
    link = BadLink{};
    link.inner = inner;
    link.settings = settings;
    link.nowMs = nowMs;
    link.random.seed(settings.seed);
    return {nullptr, openLink, linkStatus, writeLink, readLink, closeLink, waitOnLink};
}

int badLinkOutages() {
    return link.outages;
}
