// The bad link's queue of delayed writes and its schedule of stalls.
#include "bad_link.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A write held back until dueMs on the nowMs clock.
struct Delayed {
    std::uint64_t dueMs;
    std::vector<std::uint8_t> bytes;
};

// All of the link's state; only one instance exists, and badLink resets it.
struct BadLink {
    ByteStream inner;
    BadLinkSettings settings;
    std::uint64_t (*nowMs)() = nullptr;
    std::mt19937 random;
    std::deque<Delayed> queue;
    // Due times never decrease, so the queue stays in due order and pump only needs to look at its
    // front.
    std::uint64_t lastDueMs = 0;
    // The first open's time; the outage is measured from it.
    std::uint64_t startMs = 0;
    bool started = false;
    std::uint64_t burstStartMs = 0;
    std::uint64_t burstEndMs = 0;
    // Set once per outage, so the outage is counted and the connection closed only once.
    bool cut = false;            // the outage closed the connection
    std::string pendingAddress;  // an open asked for during the outage
    bool openPending = false;
    int outages = 0;
};

BadLink theLink;

// The outage is the half-open window starting at startMs + outageAtMs: with startMs 100,
// outageAtMs 2000 and outageMs 5000 it runs from 2100 through 7099.
bool inOutage(std::uint64_t now) {
    if (!theLink.started || theLink.settings.outageAtMs < 0) {
        return false;
    }
    const std::uint64_t from =
        theLink.startMs + static_cast<std::uint64_t>(theLink.settings.outageAtMs);
    return now >= from && now < from + static_cast<std::uint64_t>(theLink.settings.outageMs);
}

// The next burst begins 1000 to 3000 ms after `after` and lasts burstMs.
void scheduleBurst(std::uint64_t after) {
    std::uniform_int_distribution<int> gap(1000, 3000);
    theLink.burstStartMs = after + static_cast<std::uint64_t>(gap(theLink.random));
    theLink.burstEndMs =
        theLink.burstStartMs + static_cast<std::uint64_t>(theLink.settings.burstMs);
}

// Called from every stream operation: during an outage it only cuts the connection once; otherwise
// it reopens an open deferred by the outage, keeps the bursts going and writes every due item in
// order.
void pump() {
    const std::uint64_t now = theLink.nowMs();
    if (inOutage(now)) {
        if (!theLink.cut) {
            theLink.cut = true;
            ++theLink.outages;
            theLink.queue.clear();
            theLink.inner.close(theLink.inner.context);
        }
        return;
    }
    if (theLink.openPending) {
        theLink.openPending = false;
        theLink.inner.open(theLink.inner.context, theLink.pendingAddress);
    }
    if (theLink.settings.bursts && now >= theLink.burstEndMs) {
        scheduleBurst(now);
    }
    while (!theLink.queue.empty() && theLink.queue.front().dueMs <= now) {
        theLink.inner.write(theLink.inner.context, theLink.queue.front().bytes);
        theLink.queue.pop_front();
    }
}

// Held writes belong to the previous connection, so they are dropped on every open; an open during
// an outage is kept for pump and reported as begun.
bool openLink(void* /*context*/, std::string_view address) {
    const std::uint64_t now = theLink.nowMs();
    if (!theLink.started) {
        theLink.started = true;
        theLink.startMs = now;
        if (theLink.settings.bursts) {
            scheduleBurst(now);
        }
    }
    theLink.queue.clear();
    theLink.lastDueMs = 0;
    if (inOutage(now)) {
        theLink.pendingAddress = address;
        theLink.openPending = true;
        return true;
    }
    theLink.cut = false;
    return theLink.inner.open(theLink.inner.context, address);
}

StreamStatus linkStatus(void* /*context*/) {
    pump();
    const std::uint64_t now = theLink.nowMs();
    if (inOutage(now)) {
        // An open waiting for the outage to end looks like one still opening.
        return theLink.openPending ? StreamStatus::Opening : StreamStatus::Closed;
    }
    return theLink.inner.status(theLink.inner.context);
}

// Delay plus jitter is clamped at 0, so delayMs 50 and jitterMs 20 give 30 to 70 ms. A write
// during a burst waits for the burst's end, and no write is due before the one ahead of it.
bool writeLink(void* /*context*/, std::span<const std::uint8_t> bytes) {
    const std::uint64_t now = theLink.nowMs();
    if (inOutage(now) || theLink.inner.status(theLink.inner.context) == StreamStatus::Closed) {
        return false;
    }
    std::uniform_int_distribution<int> jitter(-theLink.settings.jitterMs,
                                              theLink.settings.jitterMs);
    std::uint64_t due = now + static_cast<std::uint64_t>(
                                  std::max(0, theLink.settings.delayMs + jitter(theLink.random)));
    if (theLink.settings.bursts && now >= theLink.burstStartMs && now < theLink.burstEndMs) {
        due = std::max(due, theLink.burstEndMs);
    }
    due = std::max(due, theLink.lastDueMs);
    theLink.lastDueMs = due;
    theLink.queue.push_back({due, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    pump();
    return true;
}

// Reads are not delayed; they come straight from the inner stream unless an outage is on.
std::size_t readLink(void* /*context*/, std::span<std::uint8_t> buffer) {
    pump();
    if (inOutage(theLink.nowMs())) {
        return 0;
    }
    return theLink.inner.read(theLink.inner.context, buffer);
}

void closeLink(void* /*context*/) {
    theLink.queue.clear();
    theLink.openPending = false;
    theLink.inner.close(theLink.inner.context);
}

void waitOnLink(void* /*context*/, int milliseconds) {
    pump();
    theLink.inner.waitForBytes(theLink.inner.context, milliseconds);
}

}  // namespace

// Resets every field, so the seed alone decides the delays and bursts; the returned stream's
// context is null because all state is in theLink.
ByteStream badLink(const ByteStream& inner, const BadLinkSettings& settings,
                   std::uint64_t (*nowMs)()) {
    theLink = BadLink{};
    theLink.inner = inner;
    theLink.settings = settings;
    theLink.nowMs = nowMs;
    theLink.random.seed(settings.seed);
    return {nullptr, openLink, linkStatus, writeLink, readLink, closeLink, waitOnLink};
}

int badLinkOutages() {
    return theLink.outages;
}

// Polls every 5 ms until the queue is empty or maxMs has passed; whatever is left then is never
// written.
void drainBadLink(int maxMs) {
    const std::uint64_t deadline = theLink.nowMs() + static_cast<std::uint64_t>(maxMs);
    while (!theLink.queue.empty() && theLink.nowMs() < deadline) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Moves outageAtMs to the time elapsed since the first open, so the outage begins at the next pump
// and keeps its outageMs length.
void cutBadLinkNow() {
    if (!theLink.started || theLink.outages > 0) {
        return;
    }
    theLink.settings.outageAtMs = static_cast<int>(theLink.nowMs() - theLink.startMs);
}
