// Watch records as the host's game runs.
#include "online/online_watch_feed.h"

#include <algorithm>

void startWatchFeed(WatchFeed& feed, const WatchCode& code, std::uint32_t seed) {
    // Resets everything, so frames pending and counters from an earlier game are dropped.
    feed = WatchFeed{};
    feed.started = true;
    feed.code = code;
    feed.key = watchSealKey(code);
    feed.subject = watchSubject(code);
    feed.seed = seed;
}

void addWatchFrame(WatchFeed& feed, std::uint8_t mergedKeys) {
    if (feed.started && !feed.ended) {
        // Frames offered before start or after the last record are ignored.
        feed.pending.push_back(mergedKeys);
    }
}

bool watchRecordDue(const WatchFeed& feed) {
    // Record 0 is due at once, even with no frames pending, so the seed goes out first. After that
    // a record waits for ten frames.
    return feed.started && !feed.ended &&
           (feed.nextIndex == 0 || feed.pending.size() >= watchBatchFrames);
}

std::vector<std::uint8_t> nextWatchRecord(WatchFeed& feed, bool ended) {
    if (!feed.started || feed.ended) {
        return {};
    }
    // At most 240 frames are taken; the rest stay pending for the next call.
    const std::size_t taken = std::min(feed.pending.size(), maxWatchRecordFrames);
    const auto end = feed.pending.begin() + static_cast<std::ptrdiff_t>(taken);
    const WatchRecord record{.index = feed.nextIndex,
                             .firstFrame = feed.framesSent,
                             .hasSeed = feed.nextIndex == 0,
                             .seed = feed.seed,
                             .ended = ended && taken == feed.pending.size(),
                             .keys = std::vector<std::uint8_t>(feed.pending.begin(), end)};
    feed.pending.erase(feed.pending.begin(), end);
    ++feed.nextIndex;
    // The next record's firstFrame continues from here, which the spectator requires to equal the
    // frames it already holds.
    feed.framesSent += static_cast<std::uint32_t>(taken);
    feed.ended = record.ended;
    return encodeWatchRecord(record, feed.key);
}
