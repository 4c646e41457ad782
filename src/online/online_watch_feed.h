// The host's side of watching: the seed, then the merged keys of every frame
// the game ran, gathered into watch records of watchBatchFrames frames. The
// records go to one subject whatever the number of spectators, so none of
// them costs the players anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/online_watch_code.h"
#include "online/online_watch_record.h"

struct WatchFeed {
    bool started = false;
    bool ended = false;
    WatchCode code;
    Bytes32 key{};
    std::string subject;
    std::uint32_t seed = 0;
    std::uint32_t nextIndex = 0;
    std::uint32_t framesSent = 0;
    std::vector<std::uint8_t> pending;  // keys of frames run, not yet published
};

void startWatchFeed(WatchFeed& feed, const WatchCode& code, std::uint32_t seed);

// Adds the keys of the frame that just ran.
void addWatchFrame(WatchFeed& feed, std::uint8_t mergedKeys);

// True when a record should go out: the first (the seed, at once), or a
// whole batch of frames.
bool watchRecordDue(const WatchFeed& feed);

// The next record, with the frames not yet published (at most
// maxWatchRecordFrames; the rest wait for the next); `ended`: the game has
// ended, and this is the last record if it takes every frame. Nothing once
// the feed has ended.
std::vector<std::uint8_t> nextWatchRecord(WatchFeed& feed, bool ended);
