// Lockstep with a fixed input delay: this machine's keys for frame n + delay
// are sampled and sent while frame n runs, and frame n runs only once both
// players' keys for it are in. Nothing is guessed, so both machines run the
// same frames from the same keys. Pure bookkeeping: no game, no network.
#pragma once

#include <array>
#include <cstdint>

#include "online/online_message.h"

// Both players' keys for a frame, merged into the one table the game reads:
// the arrows and Enter come only from the player whose turn it is, Q, Space
// and L from either.
std::uint8_t mergeFrameKeys(std::uint8_t hostKeys, std::uint8_t joinerKeys,
                            std::uint8_t currentPlayer);

// How many frames keys are sent ahead, and how often the state is compared.
// Eight frames (80 ms) cover a 100 ms round trip with 20 ms of jitter with
// frames to spare, and a turn of the barrel 80 ms late goes unnoticed.
constexpr std::uint32_t defaultInputDelay = 8;
// A message carries every frame of keys the other has not acknowledged. A
// side samples up to delay + 1 frames beyond the frame it runs next; it ran
// that frame on the other's keys, whose message acknowledged what the other
// had run, at most delay + 1 frames behind. So the run is at most
// 2 * (delay + 1) frames, whatever the batching. Were it longer than a
// message carries, the message would start above what the other holds, be
// refused, and after one loss the game would wait for good: what a delay of
// 16 allowed.
constexpr std::uint32_t maxInputDelay = 15;
static_assert(2 * (std::size_t{maxInputDelay} + 1) <= maxKeyFrames,
              "a Keys message must always carry every unacknowledged frame");
// Every 100 frames, a second: the picture is hashed a hundredth a frame.
constexpr std::uint32_t checkEveryFrames = 100;
constexpr std::uint32_t keyRingSize = 128;
// The frames of its keys in hand that the other should never run below.
constexpr std::uint32_t batchMarginFrames = 2;
constexpr std::size_t checkpointRingSize = 8;
// While a frame waits, a Keys message goes again keysResendFirstMs after the
// last message, then twice as long after each one that brought nothing back,
// up to keysResendMostMs: resending every 50 ms into a server that is merely
// slow only adds to its load. At 200 ms a side whose news the other lacks is
// still heard within the 400 ms after which the other asks the server
// whether anyone is there, and a few messages lost in a row cost no more
// than a fifth of a second.
constexpr std::uint32_t keysResendFirstMs = 50;
constexpr std::uint32_t keysResendMostMs = 200;

struct Checkpoint {
    std::uint32_t frame = 0;  // frames run when it was taken; 0: none
    std::uint64_t hash = 0;
};

struct Lockstep {
    std::uint8_t player = 1;  // this machine's: 1 the host, 2 the joining player
    std::uint32_t inputDelay = defaultInputDelay;
    std::uint32_t nextFrame = 0;      // the frame the game runs next
    std::uint32_t localSampled = 0;   // this machine's keys are known below this frame
    std::uint32_t peerHeld = 0;       // the other player's keys are known below this frame
    std::uint32_t peerHoldsMine = 0;  // the other has this machine's keys below this frame
    std::array<std::uint8_t, keyRingSize> localKeys{};
    std::array<std::uint8_t, keyRingSize> peerKeys{};
    std::array<Checkpoint, checkpointRingSize> checkpoints{};
    // The other's own slack (frames of this machine's keys it held beyond
    // the frame it was about to run) as its latest Keys message told it.
    std::int32_t peerSlack = 0;
    bool peerSlackKnown = false;
    bool heldToKeepEven = false;  // the next frame has waited its moment already
    // Frames of keys a Keys message may gather before it goes: raised while
    // the other reports keys to spare, lowered when it runs short; it starts
    // at half the input delay.
    std::uint32_t keysBatch = 1;
    std::uint32_t roomyReports = 0;  // in a row, with frames to spare
    bool batchLowered = false;       // since the last Keys message sent
    // Since the last Keys message sent: the fewest of the other's frames in
    // hand beyond a frame run (noLowSlack: no frame ran).
    std::uint8_t lowSlack = noLowSlack;
    std::uint32_t localSent = 0;        // this machine's keys went out below this frame
    std::uint32_t heldTold = 0;         // the other was last told its keys are held below this
    std::uint32_t refusedMessages = 0;  // Keys messages out of reach, not taken
    Checkpoint latest;                  // this machine's newest checkpoint
    Checkpoint peerLatest;              // the other's newest, until compared
    // Since the last message sent, before a Keys message goes again.
    std::uint32_t resendAfterMs = keysResendFirstMs;
    bool outOfStep = false;
    std::uint32_t mismatchFrame = 0;
    std::uint64_t mismatchPeerHash = 0;
};

// The delays the handshake accepts.
bool inputDelayAccepted(std::uint32_t inputDelay);

// The first `inputDelay` frames run with no key held on either side; a delay
// outside 1 to maxInputDelay is brought inside.
void startLockstep(Lockstep& lockstep, std::uint8_t player, std::uint32_t inputDelay);

// True while this machine's keys for a frame still have to be sampled.
bool wantsLocalKeys(const Lockstep& lockstep);
void addLocalKeys(Lockstep& lockstep, std::uint8_t keys);

// The Keys message that carries every frame of keys the other does not yet
// have (at most maxKeyFrames, always at least the newest), and the latest
// checkpoint.
OnlineMessage keysMessage(const Lockstep& lockstep);

// True when a Keys message should go out now: keys not yet sent while this
// side waits for the other's, or keysBatch frames of keys not yet sent. The
// state check and the acknowledgement ride along with the keys.
bool keysDue(const Lockstep& lockstep);
// Records what a Keys message just sent carried.
void keysSent(Lockstep& lockstep, const OnlineMessage& message);

// True when a Keys message would tell the other something it lacks: keys
// it has not acknowledged, or that more of its keys are held here. Nothing
// else is worth sending again: a side that waits lacks the other's keys, and
// the other, never told they arrived, sends them again itself.
bool otherLacksNews(const Lockstep& lockstep);
// True when a Keys message should go again, sinceSentMs after this side last
// sent anything: the other lacks news and resendAfterMs has passed, which
// then doubles (up to keysResendMostMs) until takePeerKeys hears something
// new and brings it back to keysResendFirstMs.
bool keysResendDue(Lockstep& lockstep, std::uint64_t sinceSentMs);

// True when an authentic Keys message is within what the other can have
// sent: its run of keys joins or overlaps what is held and ends no later
// than the other can have sampled, its acknowledgement is of keys this side
// has, and its check is at a check frame the other can have reached.
bool keysInReach(const Lockstep& lockstep, const OnlineMessage& message);

// Takes the keys, the acknowledgement and the checkpoint of an authentic Keys
// message in reach (either one new brings resendAfterMs back to the first),
// and moves keysBatch by what it tells of the other's slack: up a frame
// after a few reports in a row in which the other always had more than
// batchMarginFrames of this side's keys in hand (so that it never has to
// wait, jitter and the way included), down a frame when it had fewer, once
// for each message sent, and only when sending every key at once would have
// kept its margin (a way too slow for any batch, most often a busy server,
// is not helped by more messages); never above the input delay, which no
// batch can outlast. One out of reach changes nothing, is counted in
// refusedMessages, and answers false.
bool takePeerKeys(Lockstep& lockstep, const OnlineMessage& message);

bool frameReady(const Lockstep& lockstep);

// Frames of the other's keys in hand beyond the frame about to run.
std::int32_t localSlack(const Lockstep& lockstep);

// True when this machine runs a frame or more ahead of the other: its slack
// is smaller than the other's by two frames or more (a frame ahead takes one
// from this side and gives one to the other). The machine ahead then lets a
// frame wait a moment, so that the two keep even and neither runs into the
// end of its keys, where every frame would have to wait for the network.
bool aheadOfPeer(const Lockstep& lockstep);

// True when the next frame, ready to run, should first wait that moment: this
// machine is ahead, and the frame has not waited for it yet. Each frame waits
// at most once, so keeping even never stalls the game.
bool holdToKeepEven(Lockstep& lockstep);

// The merged keys of the next frame; only when frameReady.
std::uint8_t nextFrameKeys(const Lockstep& lockstep, std::uint8_t currentPlayer);

// The frame has run; answers whether a checkpoint is due now.
bool finishFrame(Lockstep& lockstep);

// Records this machine's hash for the frames run so far and compares it.
void addCheckpoint(Lockstep& lockstep, std::uint64_t hash);

// One player's own keys for the next frame, unmerged; only when frameReady.
std::uint8_t nextFramePlayerKeys(const Lockstep& lockstep, std::uint8_t player);
