// The lockstep's bookkeeping. Keys live in rings indexed by frame; the peer
// can be at most about twice the input delay ahead, far less than a ring.
#include "online/online_lockstep.h"

#include <algorithm>

static_assert(std::size_t{keyRingSize} >= 2 * maxKeyFrames, "the rings hold every frame in reach");

namespace {

constexpr std::uint8_t steeringKeys =
    keybit::left | keybit::right | keybit::up | keybit::down | keybit::enter;
constexpr std::uint8_t sharedKeys = keybit::q | keybit::space | keybit::l;

// Reports in a row with frames to spare before keysBatch grows a frame: one
// lucky report under jitter must not thin the margin.
constexpr std::uint32_t roomyReportsToGrow = 4;

void adjustKeysBatch(Lockstep& lockstep, std::uint8_t lowSlack) {
    if (lowSlack == noLowSlack) {
        return;  // the other ran no frame: nothing to learn
    }
    if (lowSlack < batchMarginFrames) {
        // A frame at a time, and again only once a message of the smaller
        // batch went; and only when sending every key at once would have
        // left the other its margin: otherwise the way itself is slow (a
        // busy server), and more messages would only slow it further.
        const bool batchToBlame = lowSlack + lockstep.keysBatch - 1 >= batchMarginFrames;
        if (batchToBlame && !lockstep.batchLowered && lockstep.keysBatch > 1) {
            --lockstep.keysBatch;
            lockstep.batchLowered = true;
        }
        lockstep.roomyReports = 0;
    } else if (lowSlack == batchMarginFrames) {
        lockstep.roomyReports = 0;
    } else if (++lockstep.roomyReports >= roomyReportsToGrow) {
        lockstep.keysBatch = std::min(lockstep.keysBatch + 1, lockstep.inputDelay);
        lockstep.roomyReports = 0;
    }
}

void compareCheckpoints(Lockstep& lockstep) {
    const Checkpoint& peer = lockstep.peerLatest;
    if (peer.frame == 0 || lockstep.outOfStep) {
        return;
    }
    const Checkpoint& mine =
        lockstep.checkpoints[(peer.frame / checkEveryFrames) % checkpointRingSize];
    if (mine.frame != peer.frame) {
        return;  // not taken here yet, or long gone
    }
    if (mine.hash != peer.hash) {
        lockstep.outOfStep = true;
        lockstep.mismatchFrame = peer.frame;
        lockstep.mismatchPeerHash = peer.hash;
    }
}

}  // namespace

std::uint8_t mergeFrameKeys(std::uint8_t hostKeys, std::uint8_t joinerKeys,
                            std::uint8_t currentPlayer) {
    std::uint8_t steering = 0;
    if (currentPlayer == 1) {
        steering = hostKeys;
    } else if (currentPlayer == 2) {
        steering = joinerKeys;
    }
    return static_cast<std::uint8_t>((steering & steeringKeys) |
                                     ((hostKeys | joinerKeys) & sharedKeys));
}

bool inputDelayAccepted(std::uint32_t inputDelay) {
    return inputDelay >= 1 && inputDelay <= maxInputDelay;
}

void startLockstep(Lockstep& lockstep, std::uint8_t player, std::uint32_t inputDelay) {
    lockstep = Lockstep{};
    lockstep.player = player;
    lockstep.inputDelay = std::clamp<std::uint32_t>(inputDelay, 1, maxInputDelay);
    lockstep.localSampled = lockstep.inputDelay;
    lockstep.peerHeld = lockstep.inputDelay;
    // Half the delay: the first keys are needed only after the delay's
    // frames without keys, and a thousand games starting at once at a
    // message a frame would swamp a server before any batch could grow.
    lockstep.keysBatch = std::max<std::uint32_t>(1, lockstep.inputDelay / 2);
}

bool wantsLocalKeys(const Lockstep& lockstep) {
    return lockstep.localSampled <= lockstep.nextFrame + lockstep.inputDelay;
}

void addLocalKeys(Lockstep& lockstep, std::uint8_t keys) {
    lockstep.localKeys[lockstep.localSampled % keyRingSize] = keys;
    ++lockstep.localSampled;
}

OnlineMessage keysMessage(const Lockstep& lockstep) {
    OnlineMessage message;
    message.kind = MessageKind::Keys;
    message.sender = lockstep.player;
    message.framesHeld = lockstep.peerHeld;
    const std::uint32_t newest = lockstep.localSampled - 1;
    const std::uint32_t oldestCarried =
        newest + 1 > maxKeyFrames ? newest + 1 - static_cast<std::uint32_t>(maxKeyFrames) : 0;
    const std::uint32_t first = std::min(std::max(lockstep.peerHoldsMine, oldestCarried), newest);
    message.firstFrame = first;
    message.keyFrames = static_cast<std::uint8_t>(newest - first + 1);
    for (std::uint32_t frame = first; frame <= newest; ++frame) {
        message.keys[frame - first] = lockstep.localKeys[frame % keyRingSize];
    }
    message.hashFrame = lockstep.latest.frame;
    message.stateHash = lockstep.latest.hash;
    message.lowSlack = lockstep.lowSlack;
    return message;
}

bool keysDue(const Lockstep& lockstep) {
    if (lockstep.localSent >= lockstep.localSampled) {
        return false;
    }
    if (!frameReady(lockstep)) {
        return true;  // this side waits: the other may be waiting for these
    }
    return lockstep.localSampled - lockstep.localSent >= lockstep.keysBatch;
}

void keysSent(Lockstep& lockstep, const OnlineMessage& message) {
    lockstep.localSent = std::max(lockstep.localSent, message.firstFrame + message.keyFrames);
    lockstep.heldTold = message.framesHeld;
    lockstep.lowSlack = noLowSlack;
    lockstep.batchLowered = false;
}

bool otherLacksNews(const Lockstep& lockstep) {
    return lockstep.peerHoldsMine < lockstep.localSampled || lockstep.heldTold < lockstep.peerHeld;
}

bool keysResendDue(Lockstep& lockstep, std::uint64_t sinceSentMs) {
    if (!otherLacksNews(lockstep) || sinceSentMs < lockstep.resendAfterMs) {
        return false;
    }
    lockstep.resendAfterMs = std::min(2 * lockstep.resendAfterMs, keysResendMostMs);
    return true;
}

bool keysInReach(const Lockstep& lockstep, const OnlineMessage& message) {
    // The other samples at most delay + 1 frames beyond the frame it runs
    // next, and runs no frame whose keys this side has not sampled.
    const std::uint64_t senderReach =
        static_cast<std::uint64_t>(lockstep.localSampled) + lockstep.inputDelay + 1;
    const std::uint64_t runEnd = static_cast<std::uint64_t>(message.firstFrame) + message.keyFrames;
    const bool keysFit = message.firstFrame <= lockstep.peerHeld && runEnd >= lockstep.peerHeld &&
                         runEnd <= senderReach;
    const bool heldFits = message.framesHeld <= lockstep.localSampled;
    const bool checkFits =
        message.hashFrame % checkEveryFrames == 0 && message.hashFrame <= lockstep.localSampled;
    return keysFit && heldFits && checkFits;
}

bool takePeerKeys(Lockstep& lockstep, const OnlineMessage& message) {
    if (!keysInReach(lockstep, message)) {
        ++lockstep.refusedMessages;
        return false;
    }
    const std::uint32_t heldBefore = lockstep.peerHeld;
    const std::uint32_t holdsMineBefore = lockstep.peerHoldsMine;
    lockstep.peerHoldsMine =
        std::clamp(message.framesHeld, lockstep.peerHoldsMine, lockstep.localSampled);
    for (std::uint32_t i = 0; i < message.keyFrames; ++i) {
        const std::uint32_t frame = message.firstFrame + i;
        // Frames already held are copies.
        if (frame == lockstep.peerHeld) {
            lockstep.peerKeys[frame % keyRingSize] = message.keys[i];
            ++lockstep.peerHeld;
        }
    }
    if (lockstep.peerHeld > heldBefore || lockstep.peerHoldsMine > holdsMineBefore) {
        lockstep.resendAfterMs = keysResendFirstMs;  // the way is open again
    }
    // The sender samples its keys for frame n + delay while about to run
    // frame n, so its newest key tells where it was.
    const std::int64_t senderSampled =
        static_cast<std::int64_t>(message.firstFrame) + message.keyFrames;
    const std::int64_t senderNext = std::max<std::int64_t>(
        0, senderSampled - static_cast<std::int64_t>(lockstep.inputDelay) - 1);
    lockstep.peerSlack = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(message.framesHeld) - senderNext,
                                 -static_cast<std::int64_t>(keyRingSize), keyRingSize));
    lockstep.peerSlackKnown = true;
    adjustKeysBatch(lockstep, message.lowSlack);
    if (message.hashFrame > lockstep.peerLatest.frame) {
        lockstep.peerLatest = {message.hashFrame, message.stateHash};
        compareCheckpoints(lockstep);
    }
    return true;
}

bool frameReady(const Lockstep& lockstep) {
    return !lockstep.outOfStep && lockstep.nextFrame < lockstep.peerHeld &&
           lockstep.nextFrame < lockstep.localSampled;
}

std::int32_t localSlack(const Lockstep& lockstep) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(lockstep.peerHeld) -
                                     static_cast<std::int64_t>(lockstep.nextFrame));
}

bool aheadOfPeer(const Lockstep& lockstep) {
    return lockstep.peerSlackKnown && lockstep.peerSlack - localSlack(lockstep) >= 2;
}

bool holdToKeepEven(Lockstep& lockstep) {
    if (lockstep.heldToKeepEven || !frameReady(lockstep) || !aheadOfPeer(lockstep)) {
        return false;
    }
    lockstep.heldToKeepEven = true;
    return true;
}

std::uint8_t nextFrameKeys(const Lockstep& lockstep, std::uint8_t currentPlayer) {
    const std::uint8_t local = lockstep.localKeys[lockstep.nextFrame % keyRingSize];
    const std::uint8_t peer = lockstep.peerKeys[lockstep.nextFrame % keyRingSize];
    return lockstep.player == 1 ? mergeFrameKeys(local, peer, currentPlayer)
                                : mergeFrameKeys(peer, local, currentPlayer);
}

bool finishFrame(Lockstep& lockstep) {
    ++lockstep.nextFrame;
    lockstep.lowSlack = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(lockstep.lowSlack, lockstep.peerHeld - lockstep.nextFrame));
    lockstep.heldToKeepEven = false;
    return lockstep.nextFrame % checkEveryFrames == 0;
}

void addCheckpoint(Lockstep& lockstep, std::uint64_t hash) {
    const Checkpoint checkpoint{lockstep.nextFrame, hash};
    lockstep.checkpoints[(checkpoint.frame / checkEveryFrames) % checkpointRingSize] = checkpoint;
    lockstep.latest = checkpoint;
    compareCheckpoints(lockstep);
}

std::uint8_t nextFramePlayerKeys(const Lockstep& lockstep, std::uint8_t player) {
    const std::size_t slot = lockstep.nextFrame % keyRingSize;
    return player == lockstep.player ? lockstep.localKeys[slot] : lockstep.peerKeys[slot];
}
