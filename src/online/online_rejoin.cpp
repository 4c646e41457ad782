// The history of a game, sent in runs and put back together.
#include "online/online_rejoin.h"

#include <algorithm>

void startHistory(HistoryOut& out, std::uint64_t nowMs) {
    // Every field returns to its start. `progressMs` is the baseline the resend timer measures
    // from.
    out = HistoryOut{};
    out.sending = true;
    out.progressMs = nowMs;
}

std::vector<OnlineMessage> historyDue(HistoryOut& out, const std::vector<std::uint8_t>& frameKeys,
                                      std::uint32_t seed, std::uint64_t nowMs) {
    std::vector<OnlineMessage> runs;
    if (!out.sending || out.delivered) {
        return runs;
    }
    // With no acknowledgement for historyResendMs, `sent` rewinds to what is held, so the runs
    // from there go out again. The empty-game run is allowed to repeat as well.
    if (nowMs - out.progressMs >= historyResendMs) {
        out.sent = out.acked;  // lost on the way: again from what is held
        out.emptySent = false;
        out.progressMs = nowMs;
    }
    const auto frames = static_cast<std::uint32_t>(frameKeys.size());
    auto runFrom = [&](std::uint32_t first) {
        OnlineMessage run{.kind = MessageKind::History};
        run.seed = seed;
        run.historyFrames = frames;
        run.firstFrame = first;
        // A run holds at most maxHistoryFrames keys, and the last run may be shorter. With no
        // frames yet, the single run carries 0 keys.
        run.runFrames = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(frames - first, static_cast<std::uint32_t>(maxHistoryFrames)));
        std::copy_n(frameKeys.begin() + first, run.runFrames, run.run.begin());
        return run;
    };
    if (frames == 0) {
        // A game of no frames yet still says so.
        if (!out.emptySent) {
            runs.push_back(runFrom(0));
            out.emptySent = true;
        }
        return runs;
    }
    // Runs are sent only up to historyRunsAhead × maxHistoryFrames frames past `acked`, or the end
    // of the game, whichever comes first.
    const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        frames, out.acked + std::uint64_t{historyRunsAhead} * maxHistoryFrames));
    while (out.sent < limit) {
        runs.push_back(runFrom(out.sent));
        // Each run moves `sent` on by its own length, so consecutive runs join without gaps.
        out.sent += runs.back().runFrames;
    }
    return runs;
}

void historyAcknowledged(HistoryOut& out, std::uint32_t held, std::uint32_t frames,
                         std::uint64_t nowMs) {
    // Held is clamped to the frame count. `acked` only rises, so a late or repeated
    // acknowledgement cannot rewind it. `progressMs` moves only on real progress, so the resend
    // timer measures a stall.
    const std::uint32_t acked = std::min(held, frames);
    if (acked > out.acked) {
        out.acked = acked;
        out.progressMs = nowMs;
    }
    // After a rewind, an acknowledgement may run past `sent`. Raising `sent` avoids resending
    // frames that are already held.
    out.sent = std::max(out.sent, out.acked);
    // With 0 frames, the first acknowledgement counts as delivery.
    out.delivered = out.acked == frames;
}

bool takeHistory(HistoryIn& in, const OnlineMessage& run) {
    // The first run fixes the seed and frame count. After that, runs of any other game are
    // refused.
    if (!in.started) {
        in.started = true;
        in.seed = run.seed;
        in.frames = run.historyFrames;
        in.keys.reserve(in.frames);
    }
    // A run starting beyond what is held would leave a gap, so it is dropped and comes again after
    // a resend.
    if (run.seed != in.seed || run.historyFrames != in.frames || run.firstFrame > in.keys.size()) {
        return false;
    }
    const std::uint32_t end = run.firstFrame + run.runFrames;
    if (end <= in.keys.size()) {
        // For an empty game, end is 0, which is ≤ 0. Returning true here lets its single empty run
        // count as news.
        return in.frames == 0;  // copies; an empty game is held on its first word
    }
    // Only the part past what is held is appended. For example, with 100 held and a run starting
    // at 80 with 40 keys, fresh is 20, and keys for frames 100 to 119 are appended.
    const std::size_t fresh = in.keys.size() - run.firstFrame;
    in.keys.insert(in.keys.end(), run.run.begin() + static_cast<std::ptrdiff_t>(fresh),
                   run.run.begin() + run.runFrames);
    return true;
}

bool historyComplete(const HistoryIn& in) {
    return in.started && in.keys.size() == in.frames;
}

OnlineMessage historyHeld(const HistoryIn& in) {
    OnlineMessage held{.kind = MessageKind::HistoryHeld};
    // The count held is what historyAcknowledged takes as `held` on the other side.
    held.historyFrames = static_cast<std::uint32_t>(in.keys.size());
    return held;
}

void welcomeBackLockstep(Lockstep& lockstep) {
    // Setting the other's progress back to `nextFrame` makes everything from there go out again.
    // The tuning of batches and slack then starts afresh.
    lockstep.peerHeld = lockstep.nextFrame;
    lockstep.peerHoldsMine = lockstep.nextFrame;
    lockstep.localSent = lockstep.nextFrame;
    lockstep.keysBatch = 1;
    lockstep.roomyReports = 0;
    lockstep.batchLowered = false;
    lockstep.lowSlack = noLowSlack;
    lockstep.peerSlackKnown = false;
    lockstep.peerLatest = Checkpoint{};
    lockstep.heldToKeepEven = false;
}

void resumeLockstep(Lockstep& lockstep, std::uint32_t frames) {
    // This does the same as welcomeBackLockstep and also moves `nextFrame` and `localSampled` to
    // `frames`. It leaves `peerLatest` as it was.
    lockstep.nextFrame = frames;
    lockstep.localSampled = frames;
    lockstep.peerHeld = frames;
    lockstep.peerHoldsMine = frames;
    lockstep.localSent = frames;
    lockstep.keysBatch = 1;
    lockstep.roomyReports = 0;
    lockstep.batchLowered = false;
    lockstep.lowSlack = noLowSlack;
    lockstep.peerSlackKnown = false;
    lockstep.heldToKeepEven = false;
}
