// A watch record: what the host publishes for spectators once per batch of
// frames that both players' keys have run. The first carries the seed; each
// carries the merged keys of a run of frames, as runs of unchanged keys, and
// the last says that the game has ended. A plain header (version, record
// number) and a sealed body (ChaCha20-Poly1305 with the watch key, the
// record number as its nonce, the header authenticated with it). The decoder
// trusts nothing: whatever comes from the server may be a stranger's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "online/online_hash.h"
#include "online/online_message.h"

constexpr std::uint8_t watchRecordVersion = 1;
// A batch is a tenth of a second; a record never holds more than a few
// seconds of frames, so it stays far below the server's largest message.
constexpr std::uint32_t watchBatchFrames = 10;
constexpr std::size_t maxWatchRecordFrames = 240;
constexpr std::size_t maxWatchRecordSize = 600;

struct WatchRecord {
    std::uint32_t index = 0;       // 0, 1, 2, ...: the order the host published them
    std::uint32_t firstFrame = 0;  // the frame of keys[0]
    bool hasSeed = false;          // record 0, and only it
    std::uint32_t seed = 0;
    bool ended = false;  // the game has ended: no record follows
    std::vector<std::uint8_t> keys;
};

std::vector<std::uint8_t> encodeWatchRecord(const WatchRecord& record, const Bytes32& key);

// Accepted, Oversized, Truncated, OtherVersion, Forged (does not open with
// the key) or Malformed (opens, but no honest host writes it). Does not look
// at the order; see acceptWatchRecord.
DecodeResult decodeWatchRecord(std::span<const std::uint8_t> bytes, const Bytes32& key,
                               WatchRecord& record);
