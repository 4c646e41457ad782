// The lockstep's rules: whose keys count, that a frame waits for both
// players' keys, that lost messages cost nothing, and that differing state
// hashes are caught on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "online/online_lockstep.h"

namespace {

// One way of a simulated link: messages arrive in the order they were sent,
// each no sooner than the time it was given.
struct TimedLink {
    struct Sent {
        int arrives;
        OnlineMessage message;
    };
    std::vector<Sent> inFlight;

    void send(const OnlineMessage& message, int arrives) {
        if (!inFlight.empty()) {
            arrives = std::max(arrives, inFlight.back().arrives);
        }
        inFlight.push_back({arrives, message});
    }

    // Hands the lockstep every message due by `now`; answers whether it took
    // them all.
    bool deliver(Lockstep& lockstep, int now) {
        bool tookAll = true;
        while (!inFlight.empty() && inFlight.front().arrives <= now) {
            tookAll = takePeerKeys(lockstep, inFlight.front().message) && tookAll;
            inFlight.erase(inFlight.begin());
        }
        return tookAll;
    }
};

// One player of a simulated game stepped a millisecond at a time, as the
// game runs it at frameMs a frame: it takes what has arrived, samples keys
// (one frame in keyOdds holds some), sends a Keys message when one is due
// and again, while it waits, when a resend is due, and runs the next frame
// once its keys are in and its time has come. `send(message, resent)` puts
// each message on the way to the other (or loses it).
struct PacedPlayer {
    Lockstep lockstep;
    TimedLink inbox;
    std::vector<std::uint8_t> merged;
    int lastSentMs = 0;
    int nextFrameMs = 0;
};

// Answers whether the player took every message that arrived.
template <typename Send>
bool stepPacedPlayer(PacedPlayer& player, int ms, std::uint32_t frames, int frameMs,
                     std::mt19937& random, unsigned keyOdds, Send send) {
    Lockstep& me = player.lockstep;
    const bool tookAll = player.inbox.deliver(me, ms);
    while (me.nextFrame < frames && wantsLocalKeys(me)) {
        addLocalKeys(me, static_cast<std::uint8_t>(random() % keyOdds == 0 ? random() : 0));
    }
    const auto sendNow = [&](bool resent) {
        const OnlineMessage message = keysMessage(me);
        keysSent(me, message);
        player.lastSentMs = ms;
        send(message, resent);
    };
    if (keysDue(me)) {
        sendNow(false);
    }
    const bool waiting = !frameReady(me) || me.nextFrame >= frames;
    if (waiting && keysResendDue(me, ms - player.lastSentMs)) {
        sendNow(true);
    }
    if (frameReady(me) && me.nextFrame < frames && ms >= player.nextFrameMs) {
        player.merged.push_back(nextFrameKeys(me, 1 + player.merged.size() % 2));
        finishFrame(me);
        player.nextFrameMs = ms + frameMs;
    }
    return tookAll;
}

TEST(MergeFrameKeys, TakesSteeringOnlyFromThePlayerWhoseTurnItIs) {
    using namespace keybit;
    struct Case {
        std::uint8_t host, joiner, currentPlayer, merged;
    };
    const Case cases[] = {
        {left | enter, right | up, 1, left | enter},
        {left | enter, right | up, 2, right | up},
        {down, 0, 2, 0},      // the waiting host turns nothing
        {0, enter, 1, 0},     // nor fires for the other
        {left, right, 0, 0},  // before any battle nobody steers
        {q, 0, 2, q},         // Q from either
        {0, q, 1, q},
        {space, l, 1, space | l},  // the title's keys from either
        {0xFF, 0xFF, 1, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mergeFrameKeys(c.host, c.joiner, c.currentPlayer), c.merged)
            << int(c.host) << " " << int(c.joiner) << " " << int(c.currentPlayer);
    }
}

TEST(Lockstep, TheFirstFramesRunWithNoKeysAndThenWaitForThePeer) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 3);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(wantsLocalKeys(lockstep));
        addLocalKeys(lockstep, keybit::left);
        EXPECT_FALSE(wantsLocalKeys(lockstep));
        ASSERT_TRUE(frameReady(lockstep));
        EXPECT_EQ(nextFrameKeys(lockstep, 1), 0);
        finishFrame(lockstep);
    }
    addLocalKeys(lockstep, 0);
    EXPECT_FALSE(frameReady(lockstep));  // frame 3 needs the other's keys
}

// A message first gathers half the delay's frames: games that start
// together must not all send a message a frame until their batches grow.
TEST(Lockstep, TheInputDelayStaysWithinWhatAMessageCarries) {
    const std::uint32_t cases[][3] = {{0, 1, 1},
                                      {1, 1, 1},
                                      {3, 3, 1},
                                      {8, 8, 4},
                                      {maxInputDelay, maxInputDelay, maxInputDelay / 2},
                                      {maxInputDelay + 1, maxInputDelay, maxInputDelay / 2},
                                      {1000, maxInputDelay, maxInputDelay / 2}};
    for (const auto& [asked, used, firstBatch] : cases) {
        Lockstep lockstep;
        startLockstep(lockstep, 1, asked);
        EXPECT_EQ(lockstep.inputDelay, used) << asked;
        EXPECT_EQ(lockstep.keysBatch, firstBatch) << asked;
    }
}

// A frame runs only with this machine's own keys for it sampled, whatever
// the other has sent.
TEST(Lockstep, AFrameWaitsForThisMachinesOwnKeysToo) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 2);
    OnlineMessage peer{.kind = MessageKind::Keys, .sender = 2};
    peer.firstFrame = 2;
    peer.keyFrames = 3;  // as far as the other can have sampled
    ASSERT_TRUE(takePeerKeys(lockstep, peer));
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(frameReady(lockstep));
        finishFrame(lockstep);
    }
    EXPECT_FALSE(frameReady(lockstep));
    addLocalKeys(lockstep, 0);
    EXPECT_TRUE(frameReady(lockstep));
}

// What a Keys message carries: every frame the other has not acknowledged,
// at most maxKeyFrames and always the newest; an acknowledgement that comes
// late takes nothing back.
TEST(Lockstep, KeysAreResentUntilAcknowledged) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 2);
    addLocalKeys(lockstep, keybit::up);  // frame 2
    OnlineMessage sent = keysMessage(lockstep);
    EXPECT_EQ(sent.framesHeld, 2U);  // the other's first frames come with no keys
    EXPECT_EQ(sent.firstFrame, 0U);
    EXPECT_EQ(sent.keyFrames, 3U);
    EXPECT_EQ(sent.keys[2], keybit::up);

    OnlineMessage ack{.kind = MessageKind::Keys, .sender = 2};
    ack.firstFrame = 2;
    ack.keyFrames = 1;
    for (const std::uint32_t framesHeld : {3U, 1U}) {  // then an older message
        ack.framesHeld = framesHeld;
        takePeerKeys(lockstep, ack);
        sent = keysMessage(lockstep);
        EXPECT_EQ(sent.firstFrame, 2U) << framesHeld;
        EXPECT_EQ(sent.keyFrames, 1U) << framesHeld;
    }
    EXPECT_EQ(sent.framesHeld, 3U);

    for (int frame = 0; frame < 40; ++frame) {
        addLocalKeys(lockstep, 0);
    }
    sent = keysMessage(lockstep);
    EXPECT_EQ(sent.keyFrames, maxKeyFrames);
    EXPECT_EQ(sent.firstFrame + sent.keyFrames, lockstep.localSampled);
}

// A waiting side sends again only what the other lacks, and each resend
// that brought nothing back doubles the wait before the next.
TEST(Lockstep, KeysGoAgainOnlyWithNewsAndEverMoreSlowly) {
    struct Case {
        std::uint32_t peerHoldsMine, heldTold, resendAfterMs;
        std::uint64_t sinceSentMs;
        bool due;
        std::uint32_t resendAfterMsThen;
    };
    // This side has sampled its keys below frame 10 and holds the other's
    // below frame 7.
    const Case cases[] = {
        {10, 7, 50, 5000, false, 50},    // the other lacks nothing: never again
        {9, 7, 50, 49, false, 50},       // a key unacknowledged, too soon
        {9, 7, 50, 50, true, 100},       // a key unacknowledged
        {10, 6, 50, 50, true, 100},      // the other not told of its newest key held here
        {0, 0, 100, 100, true, 200},     // both
        {9, 7, 200, 199, false, 200},    // backed off
        {9, 7, 200, 200, true, 200},     // no further than keysResendMostMs
        {10, 7, 200, 5000, false, 200},  // nothing to send: the wait stays
    };
    for (const Case& c : cases) {
        Lockstep lockstep;
        startLockstep(lockstep, 1, 2);
        lockstep.localSampled = 10;
        lockstep.peerHeld = 7;
        lockstep.peerHoldsMine = c.peerHoldsMine;
        lockstep.heldTold = c.heldTold;
        lockstep.resendAfterMs = c.resendAfterMs;
        EXPECT_EQ(keysResendDue(lockstep, c.sinceSentMs), c.due)
            << c.peerHoldsMine << " " << c.heldTold << " " << c.sinceSentMs;
        EXPECT_EQ(lockstep.resendAfterMs, c.resendAfterMsThen)
            << c.peerHoldsMine << " " << c.heldTold << " " << c.sinceSentMs;
    }
}

// Resent into silence: 50, 100, 200 and then every 200 ms. A copy of what
// was heard before changes nothing; new keys or a new acknowledgement bring
// the first wait back.
TEST(Lockstep, ResendsSlowDownUntilTheOtherIsHeardAgain) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 2);
    addLocalKeys(lockstep, 0);
    addLocalKeys(lockstep, 0);  // frames 2 and 3
    OnlineMessage old{.kind = MessageKind::Keys, .sender = 2};
    old.firstFrame = 0;
    old.keyFrames = 2;
    ASSERT_TRUE(takePeerKeys(lockstep, old));
    OnlineMessage newAck = old;
    newAck.framesHeld = 3;
    OnlineMessage newKeyAllHeld = old;
    newKeyAllHeld.keyFrames = 3;
    newKeyAllHeld.framesHeld = 4;
    struct Heard {
        std::uint64_t atMs;
        const OnlineMessage* message;
    };
    const Heard heard[] = {{800, &old}, {1000, &newAck}, {1300, &old}, {1700, &newKeyAllHeld}};
    std::vector<std::uint64_t> resent;
    std::uint64_t lastSentMs = 0;
    for (std::uint64_t ms = 1; ms <= 1900; ++ms) {
        for (const Heard& h : heard) {
            if (h.atMs == ms) {
                ASSERT_TRUE(takePeerKeys(lockstep, *h.message));
            }
        }
        if (keysResendDue(lockstep, ms - lastSentMs)) {
            resent.push_back(ms);
            keysSent(lockstep, keysMessage(lockstep));
            lastSentMs = ms;
        }
    }
    // The acknowledgement at 1000 leaves frame 3 unacknowledged; after the
    // new key and the last acknowledgement at 1700 one resend tells the
    // other the key arrived, and then nothing is left to send.
    const std::vector<std::uint64_t> expected = {50,   150,  350,  550,  750, 950,
                                                 1000, 1100, 1300, 1500, 1700};
    EXPECT_EQ(resent, expected);
}

// Two players on a link that loses messages in stretches, each way on its
// own, and now and then both ways for a while: resending only news, ever
// more slowly while nothing comes back, both still run every frame, and
// each ends up holding all the other's keys and knowing that it does.
TEST(Lockstep, ResendingOnlyNewsNeverStopsTheGame) {
    constexpr std::uint32_t frames = 2000;
    constexpr int frameMs = 10;
    std::mt19937 random(11);
    PacedPlayer players[2];
    startLockstep(players[0].lockstep, 1, defaultInputDelay);
    startLockstep(players[1].lockstep, 2, defaultInputDelay);
    players[1].nextFrameMs = 3;
    const Lockstep* sides[2] = {&players[0].lockstep, &players[1].lockstep};
    int resentInBlackout = 0;
    int ms = 0;
    const auto settled = [&] {
        return sides[0]->nextFrame >= frames && sides[1]->nextFrame >= frames &&
               !otherLacksNews(*sides[0]) && !otherLacksNews(*sides[1]);
    };
    for (; ms < 600000 && !settled(); ++ms) {
        const bool blackout = ms % 7000 >= 5000;  // 2 s of nothing either way
        const bool lossyTo[2] = {ms % 3000 < 1000, ms % 4100 >= 3000};
        for (int side = 0; side < 2; ++side) {
            const auto send = [&](const OnlineMessage& message, bool resent) {
                if (!blackout && (!lossyTo[1 - side] || random() % 2 == 0)) {
                    players[1 - side].inbox.send(message, ms + 5 + static_cast<int>(random() % 40));
                }
                resentInBlackout += resent && blackout ? 1 : 0;
            };
            EXPECT_TRUE(stepPacedPlayer(players[side], ms, frames, frameMs, random, 5, send));
        }
    }
    ASSERT_TRUE(settled()) << sides[0]->nextFrame << " " << sides[1]->nextFrame;
    EXPECT_EQ(players[0].merged, players[1].merged);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(sides[side]->peerHeld, sides[1 - side]->localSampled) << side;
        EXPECT_EQ(sides[side]->heldTold, sides[side]->peerHeld) << side;
    }
    // Into each blackout of 2 s a side resends some 11 times (50, 100, then
    // every 200 ms), not 40 as it would every 50 ms.
    const int blackouts = (ms + 2000) / 7000;  // begun
    EXPECT_LE(resentInBlackout, blackouts * 2 * (2000 / keysResendMostMs + 3));
}

// What the other reports of its slack moves how many frames a message
// gathers: a few roomy reports in a row add one, one at the margin starts
// the count again, a short one takes away a frame, and no more until a
// message of the smaller batch has gone; a short one that even a batch of
// one frame would not have helped takes nothing (the way is slow, not the
// batch); never below one frame nor above the input delay, and a report of
// no frame run moves nothing.
TEST(Lockstep, TheBatchFollowsTheSlackTheOtherReports) {
    constexpr std::uint32_t delay = 4;
    constexpr int roomy = batchMarginFrames + 1;
    constexpr int margin = batchMarginFrames;
    constexpr int sent = -1;  // a Keys message goes out here
    struct Case {
        const char* what;
        std::uint32_t batchBefore;
        std::vector<int> reports;
        std::uint32_t batchAfter;
    };
    const Case cases[] = {
        {"three roomy reports are not yet enough", 1, {roomy, roomy, roomy}, 1},
        {"four in a row add a frame", 1, {roomy, roomy, roomy, 200}, 2},
        {"eight add two", 1, std::vector<int>(8, roomy), 3},
        {"one at the margin starts the count again", 1, {roomy, roomy, roomy, margin, roomy}, 1},
        {"no frame run neither counts nor breaks the count",
         1,
         {roomy, noLowSlack, roomy, roomy, roomy},
         2},
        {"a frame short takes one", 3, {margin - 1}, 2},
        {"a wait takes one too", 4, {0}, 3},
        {"no more before a message of the smaller batch went", 4, {0, 0, margin - 1}, 3},
        {"then again one", 4, {0, sent, 0, 0}, 2},
        {"nothing when a batch of one would have been short too", 2, {0, sent, 0}, 2},
        {"never below one frame", 1, {0, sent, 0}, 1},
        {"never above the input delay", delay, std::vector<int>(8, 100), delay},
    };
    for (const Case& c : cases) {
        Lockstep lockstep;
        startLockstep(lockstep, 1, delay);
        lockstep.keysBatch = c.batchBefore;
        OnlineMessage report{.kind = MessageKind::Keys, .sender = 2};
        report.firstFrame = delay;
        report.keyFrames = 1;
        for (const int lowSlack : c.reports) {
            if (lowSlack == sent) {
                keysSent(lockstep, keysMessage(lockstep));
                continue;
            }
            report.lowSlack = static_cast<std::uint8_t>(lowSlack);
            ASSERT_TRUE(takePeerKeys(lockstep, report)) << c.what;
        }
        EXPECT_EQ(lockstep.keysBatch, c.batchAfter) << c.what;
    }
}

// Two machines in step with messages under a frame on the way, as beside
// one server: the batch grows until a message gathers most of the input
// delay's frames, and still no frame waits.
TEST(Lockstep, InStepOnAShortWayAMessageGathersMostOfTheDelay) {
    Lockstep sides[2];
    startLockstep(sides[0], 1, defaultInputDelay);
    startLockstep(sides[1], 2, defaultInputDelay);
    std::vector<OnlineMessage> inFlight[2];  // to side 0, to side 1
    int messages = 0;
    int waited = 0;
    constexpr std::uint32_t frames = 3000;
    constexpr std::uint32_t settled = 500;  // the batch has grown by then
    for (std::uint32_t pass = 0; sides[0].nextFrame < frames || sides[1].nextFrame < frames;
         ++pass) {
        ASSERT_LT(pass, 2 * frames);
        for (int side = 0; side < 2; ++side) {
            Lockstep& me = sides[side];
            for (const OnlineMessage& message : inFlight[side]) {
                ASSERT_TRUE(takePeerKeys(me, message));
            }
            inFlight[side].clear();
            while (wantsLocalKeys(me)) {
                addLocalKeys(me, static_cast<std::uint8_t>((me.localSampled / 97) % 3));
            }
            if (keysDue(me)) {
                const OnlineMessage message = keysMessage(me);
                keysSent(me, message);
                inFlight[1 - side].push_back(message);
                messages += me.nextFrame >= settled ? 1 : 0;
            }
            if (frameReady(me)) {
                finishFrame(me);
            } else if (me.nextFrame >= settled) {
                ++waited;
            }
        }
    }
    EXPECT_EQ(waited, 0);
    EXPECT_LE(messages * 5, 2 * static_cast<int>(frames - settled))
        << "a message for every five frames or more";
}

// A server that forwards one message at a time, both ways in one queue,
// each taking serviceMs, and that stops now and then while the machine does
// something else. Two players on it, paced at 10 ms a frame: when a stop
// leaves them short of keys they must not answer with more messages (a
// message a frame would keep this server busy for good, every frame
// waiting), and both still run every frame alike.
TEST(Lockstep, ABusyServerIsNotSwampedByMoreMessages) {
    constexpr std::uint32_t frames = 3000;
    constexpr int frameMs = 10;
    // A message a frame each way is more than it carries (16 ms of its
    // work in 10), one every other frame is less.
    constexpr int serviceMs = 8;
    std::mt19937 random(5);
    PacedPlayer players[2];
    startLockstep(players[0].lockstep, 1, defaultInputDelay);
    startLockstep(players[1].lockstep, 2, defaultInputDelay);
    players[1].nextFrameMs = 4;
    int serverFreeMs = 0;
    const auto forwardedMs = [&serverFreeMs](int ms) {
        int start = std::max(ms, serverFreeMs);
        if (start % 2000 >= 1800) {
            start += 2000 - start % 2000;  // 200 ms stopped every 2 s
        }
        serverFreeMs = start + serviceMs;
        return serverFreeMs;
    };
    int messages = 0;
    int ms = 0;
    for (; ms < 600000 &&
           (players[0].lockstep.nextFrame < frames || players[1].lockstep.nextFrame < frames);
         ++ms) {
        for (int side = 0; side < 2; ++side) {
            const auto send = [&](const OnlineMessage& message, bool) {
                ++messages;
                players[1 - side].inbox.send(message, forwardedMs(ms));
            };
            ASSERT_TRUE(stepPacedPlayer(players[side], ms, frames, frameMs, random, 7, send));
        }
    }
    ASSERT_EQ(players[0].merged.size(), frames);
    ASSERT_EQ(players[1].merged.size(), frames);
    EXPECT_EQ(players[0].merged, players[1].merged);
    EXPECT_LT(messages * 10, 2 * static_cast<int>(frames) * 3)
        << "fewer than 0.3 messages a frame a side, in " << ms << " ms";
    EXPECT_LT(ms, static_cast<int>(frames) * frameMs * 3 / 2) << "the game kept its pace";
}

// Keys are taken only in order, and no further ahead than the other can
// have sampled: far short of what the ring holds.
TEST(Lockstep, TakesNoGapAndNothingBeyondItsRing) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 2);
    OnlineMessage peer{.kind = MessageKind::Keys, .sender = 2};
    peer.firstFrame = 3;  // frame 2 is missing
    peer.keyFrames = 4;
    takePeerKeys(lockstep, peer);
    EXPECT_EQ(lockstep.peerHeld, 2U);
    peer.keyFrames = static_cast<std::uint8_t>(maxKeyFrames);
    for (peer.firstFrame = 2; peer.firstFrame < 3 * keyRingSize; peer.firstFrame += maxKeyFrames) {
        EXPECT_FALSE(takePeerKeys(lockstep, peer)) << peer.firstFrame;
    }
    EXPECT_EQ(lockstep.peerHeld, 2U);
    static_assert(maxKeyFrames + maxInputDelay + 1 < keyRingSize);
}

// The machine ahead is the one whose slack is smaller by two frames or more;
// the other's slack is what it holds beyond the frame its newest key shows
// it was about to run (frame 0 below: its keys up to frame delay).
TEST(Lockstep, AheadMeansTwoFramesLessSlackThanTheOther) {
    const std::uint32_t delay = 4;
    struct Case {
        bool told;
        std::uint32_t peerHolds;
        bool ahead;
    };
    const Case cases[] = {
        {false, 0, false},
        {true, delay + 2, false},  // this machine's slack is delay + 1
        {true, delay + 3, true},
    };
    for (const Case& c : cases) {
        Lockstep lockstep;
        startLockstep(lockstep, 1, delay);
        for (int frame = 0; frame < 3; ++frame) {  // so that the other may hold that many
            addLocalKeys(lockstep, 0);
        }
        if (c.told) {
            OnlineMessage peer{.kind = MessageKind::Keys, .sender = 2};
            peer.framesHeld = c.peerHolds;
            peer.firstFrame = delay;
            peer.keyFrames = 1;
            takePeerKeys(lockstep, peer);
        }
        EXPECT_EQ(localSlack(lockstep), c.told ? delay + 1 : delay);
        EXPECT_EQ(aheadOfPeer(lockstep), c.ahead) << c.peerHolds;
    }
}

// Each frame ready to run waits its moment at most once; a frame that is not
// ready has not waited it yet.
TEST(Lockstep, EachReadyFrameWaitsOnceToKeepEven) {
    Lockstep lockstep;
    startLockstep(lockstep, 1, 1);
    finishFrame(lockstep);  // frame 0, with no keys
    OnlineMessage peer{.kind = MessageKind::Keys, .sender = 2};
    peer.keyFrames = 1;
    for (std::uint32_t frame = 1; frame <= 3; ++frame) {
        addLocalKeys(lockstep, 0);
        EXPECT_FALSE(holdToKeepEven(lockstep)) << frame;  // the other's keys are not in
        peer.firstFrame = frame;
        ASSERT_TRUE(takePeerKeys(lockstep, peer));
        lockstep.peerSlack = 20;  // far ahead: this machine stays ahead throughout
        ASSERT_TRUE(frameReady(lockstep));
        ASSERT_TRUE(aheadOfPeer(lockstep));
        EXPECT_TRUE(holdToKeepEven(lockstep)) << frame;
        EXPECT_FALSE(holdToKeepEven(lockstep)) << frame;
        finishFrame(lockstep);
    }
}

// Two players' lockstep, each frame's message lost with some chance and
// delivered late otherwise; both must run the same merged keys.
TEST(Lockstep, LostAndLateMessagesCostNothingButWaiting) {
    std::mt19937 random(7);
    Lockstep sides[2];
    startLockstep(sides[0], 1, 4);
    startLockstep(sides[1], 2, 4);
    std::vector<std::uint8_t> merged[2];
    std::vector<OnlineMessage> inFlight[2];  // to side 0, to side 1
    const std::uint32_t frames = 3000;
    for (int step = 0; step < 200000 && (merged[0].size() < frames || merged[1].size() < frames);
         ++step) {
        for (int side = 0; side < 2; ++side) {
            Lockstep& me = sides[side];
            while (wantsLocalKeys(me)) {
                addLocalKeys(me, static_cast<std::uint8_t>(random()));
                if (random() % 4 != 0) {  // a quarter of the messages are lost
                    inFlight[1 - side].push_back(keysMessage(me));
                }
            }
            if (random() % 3 == 0 && !inFlight[side].empty()) {
                takePeerKeys(me, inFlight[side].front());
                inFlight[side].erase(inFlight[side].begin());
            }
            if (frameReady(me) && merged[side].size() < frames) {
                merged[side].push_back(
                    nextFrameKeys(me, static_cast<std::uint8_t>(1 + merged[side].size() % 2)));
                finishFrame(me);
            } else if (random() % 8 == 0) {
                inFlight[1 - side].push_back(keysMessage(me));  // the resend while waiting
            }
        }
    }
    ASSERT_EQ(merged[0].size(), frames);
    EXPECT_EQ(merged[0], merged[1]);
}

TEST(Lockstep, DifferingHashesAreCaughtOnBothSides) {
    Lockstep host;
    Lockstep joiner;
    startLockstep(host, 1, 2);
    startLockstep(joiner, 2, 2);
    for (std::uint32_t frame = 0; frame < 2 * checkEveryFrames; ++frame) {
        for (Lockstep* me : {&host, &joiner}) {
            while (wantsLocalKeys(*me)) {
                addLocalKeys(*me, 0);
            }
        }
        takePeerKeys(host, keysMessage(joiner));
        takePeerKeys(joiner, keysMessage(host));
        for (Lockstep* me : {&host, &joiner}) {
            ASSERT_TRUE(frameReady(*me));
            if (finishFrame(*me)) {
                // The second check differs: the joiner's state went its own way.
                const bool diverged = me == &joiner && me->nextFrame == 2 * checkEveryFrames;
                addCheckpoint(*me, diverged ? 2 : 1);
            }
        }
    }
    EXPECT_FALSE(host.outOfStep);
    takePeerKeys(host, keysMessage(joiner));
    takePeerKeys(joiner, keysMessage(host));
    EXPECT_TRUE(host.outOfStep);
    EXPECT_TRUE(joiner.outOfStep);
    EXPECT_EQ(host.mismatchFrame, 2 * checkEveryFrames);
    EXPECT_EQ(joiner.mismatchFrame, 2 * checkEveryFrames);
    EXPECT_FALSE(frameReady(host));
}

// A check of the other's that arrives before this machine has run that far
// is kept until it has; the mismatch tells both hashes' frame and the other's.
TEST(Lockstep, AnEarlyCheckIsComparedWhenThisMachineGetsThere) {
    Lockstep host;
    Lockstep joiner;
    startLockstep(host, 1, 2);
    startLockstep(joiner, 2, 2);
    for (std::uint32_t frame = 0; frame < checkEveryFrames; ++frame) {
        for (Lockstep* me : {&host, &joiner}) {
            while (wantsLocalKeys(*me)) {
                addLocalKeys(*me, 0);
            }
        }
        takePeerKeys(host, keysMessage(joiner));
        takePeerKeys(joiner, keysMessage(host));
        if (frame + 1 < checkEveryFrames) {
            ASSERT_FALSE(finishFrame(host));
            ASSERT_FALSE(finishFrame(joiner));
        }
    }
    ASSERT_TRUE(finishFrame(host));
    addCheckpoint(host, 5);
    takePeerKeys(joiner, keysMessage(host));
    EXPECT_FALSE(joiner.outOfStep);
    ASSERT_TRUE(finishFrame(joiner));
    addCheckpoint(joiner, 6);
    EXPECT_TRUE(joiner.outOfStep);
    EXPECT_EQ(joiner.mismatchFrame, checkEveryFrames);
    EXPECT_EQ(joiner.mismatchPeerHash, 5U);
}

// What takePeerKeys may change; refusedMessages apart.
void expectSameState(const Lockstep& after, const Lockstep& before) {
    EXPECT_EQ(after.peerHeld, before.peerHeld);
    EXPECT_EQ(after.peerHoldsMine, before.peerHoldsMine);
    EXPECT_EQ(after.peerKeys, before.peerKeys);
    EXPECT_EQ(after.peerSlack, before.peerSlack);
    EXPECT_EQ(after.peerSlackKnown, before.peerSlackKnown);
    EXPECT_EQ(after.peerLatest.frame, before.peerLatest.frame);
    EXPECT_EQ(after.outOfStep, before.outOfStep);
}

// Even authentic, a Keys message only moves the game forward within what
// the other can have: the joining player here is as far ahead as the host's
// keys let it be, which is taken, and each case one step beyond is refused
// and changes nothing.
TEST(Lockstep, KeysAndChecksOutOfReachAreRefusedAndChangeNothing) {
    constexpr std::uint32_t delay = 4;
    Lockstep host;
    Lockstep joiner;
    startLockstep(host, 1, delay);
    startLockstep(joiner, 2, delay);
    while (wantsLocalKeys(host)) {
        addLocalKeys(host, keybit::left);
    }
    ASSERT_TRUE(takePeerKeys(joiner, keysMessage(host)));
    for (;;) {
        while (wantsLocalKeys(joiner)) {
            addLocalKeys(joiner, keybit::right);
        }
        if (!frameReady(joiner)) {
            break;
        }
        finishFrame(joiner);
    }
    const OnlineMessage farthest = keysMessage(joiner);
    ASSERT_EQ(farthest.firstFrame + farthest.keyFrames, host.localSampled + delay + 1);
    auto with = [&farthest](auto change) {
        OnlineMessage message = farthest;
        change(message);
        return message;
    };
    struct Case {
        const char* what;
        OnlineMessage message;
    };
    const Case cases[] = {
        {"keys for frame 2^31", with([](OnlineMessage& m) { m.firstFrame = 1U << 31; })},
        {"one frame beyond the sender's reach", with([](OnlineMessage& m) { ++m.firstFrame; })},
        {"a gap above the keys held", with([&host](OnlineMessage& m) {
             m.firstFrame = host.peerHeld + 1;
             m.keyFrames = 1;
         })},
        {"only keys long held", with([](OnlineMessage& m) {
             m.firstFrame = 0;
             m.keyFrames = 1;
         })},
        {"holds keys not yet sampled here",
         with([&host](OnlineMessage& m) { m.framesHeld = host.localSampled + 1; })},
        {"a huge hash frame", with([](OnlineMessage& m) { m.hashFrame = 0xFFFFFF00; })},
        {"a check frame far ahead",
         with([](OnlineMessage& m) { m.hashFrame = 1000 * checkEveryFrames; })},
        {"a hash between check frames", with([](OnlineMessage& m) { m.hashFrame = 1; })},
    };
    for (const Case& c : cases) {
        Lockstep refusing = host;
        EXPECT_FALSE(takePeerKeys(refusing, c.message)) << c.what;
        EXPECT_EQ(refusing.refusedMessages, 1U) << c.what;
        expectSameState(refusing, host);
    }
    EXPECT_TRUE(takePeerKeys(host, farthest));
    EXPECT_EQ(host.peerHeld, joiner.localSampled);
    EXPECT_EQ(host.refusedMessages, 0U);
}

// The way online play sends: a message when keysDue, a resend now and then
// while waiting; messages lost at random, all of one side's for a while, and
// late by a random time. With the
// longest delay accepted, every message carries all the other lacks, so the
// game never stops and no honest message is ever refused.
TEST(Lockstep, BatchedMessagesOverALossyLinkNeverStopTheGame) {
    for (const std::uint32_t delay : {1U, defaultInputDelay, maxInputDelay}) {
        std::mt19937 random(delay);
        Lockstep sides[2];
        startLockstep(sides[0], 1, delay);
        startLockstep(sides[1], 2, delay);
        TimedLink linkTo[2];
        std::vector<std::uint8_t> merged[2];
        int messages = 0;
        const std::uint32_t frames = 3000;
        for (int tick = 0;
             tick < 400000 && (merged[0].size() < frames || merged[1].size() < frames); ++tick) {
            const bool lossy = (tick / 200) % 3 == 0;  // now and then a lossy stretch
            for (int side = 0; side < 2; ++side) {
                Lockstep& me = sides[side];
                EXPECT_TRUE(linkTo[side].deliver(me, tick));
                while (wantsLocalKeys(me)) {
                    addLocalKeys(me, static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0));
                }
                const bool resend = !frameReady(me) && tick % 5 == 0;
                if (keysDue(me) || resend) {
                    const OnlineMessage message = keysMessage(me);
                    keysSent(me, message);
                    ++messages;
                    // and now and then everything from the host is lost for a while
                    const bool blackout = side == 0 && tick % 700 < 150;
                    if (!blackout && (!lossy || random() % 2 == 0)) {
                        linkTo[1 - side].send(message, tick + 1 + static_cast<int>(random() % 4));
                    }
                }
                if (frameReady(me) && merged[side].size() < frames) {
                    merged[side].push_back(nextFrameKeys(me, 1 + merged[side].size() % 2));
                    finishFrame(me);
                }
            }
        }
        ASSERT_EQ(merged[0].size(), frames) << delay;
        ASSERT_EQ(merged[1].size(), frames) << delay;
        EXPECT_EQ(merged[0], merged[1]) << delay;
        EXPECT_EQ(sides[0].refusedMessages + sides[1].refusedMessages, 0U) << delay;
        if (delay == defaultInputDelay) {
            EXPECT_LT(messages, 2 * static_cast<int>(frames)) << "fewer than a message a frame";
        }
    }
}

// Two machines whose frame clocks differ a little, as two computers' do,
// with messages a fixed time on the way. Time in tenths of a millisecond.
struct PacedRun {
    int waitedFrames[2] = {0, 0};  // frames due whose keys were not in
    int pacedFrames[2] = {0, 0};   // frames held a moment to keep even
};

PacedRun runTwoClocks(const int frameTicks[2], int latencyTicks, bool pace) {
    constexpr int holdTicks = 10;
    constexpr std::uint32_t frames = 3000;
    Lockstep sides[2];
    startLockstep(sides[0], 1, defaultInputDelay);
    startLockstep(sides[1], 2, defaultInputDelay);
    TimedLink linkTo[2];
    int due[2] = {0, 0};
    bool waiting[2] = {false, false};
    PacedRun run;
    for (int tick = 0; sides[0].nextFrame < frames || sides[1].nextFrame < frames; ++tick) {
        for (int side = 0; side < 2; ++side) {
            Lockstep& me = sides[side];
            linkTo[side].deliver(me, tick);
            if (tick < due[side] || me.nextFrame >= frames) {
                continue;
            }
            while (wantsLocalKeys(me)) {
                addLocalKeys(me, 0);
                linkTo[1 - side].send(keysMessage(me), tick + latencyTicks);
            }
            if (!frameReady(me)) {
                waiting[side] = true;
                due[side] = tick + 1;
            } else if (pace && holdToKeepEven(me)) {
                ++run.pacedFrames[side];
                due[side] = tick + holdTicks;
            } else {
                run.waitedFrames[side] += waiting[side] ? 1 : 0;
                waiting[side] = false;
                finishFrame(me);
                due[side] = tick + frameTicks[side];
            }
        }
    }
    return run;
}

// Left alone, the faster machine soon runs into the end of the other's keys
// and then waits on nearly every frame; kept even, neither ever waits.
TEST(Lockstep, TheMachineAheadKeepsEvenSoThatNeitherWaits) {
    struct Case {
        int frameTicks[2];
        int latencyTicks;
    };
    const Case cases[] = {
        {{100, 100}, 200},  // two equal clocks, a 40 ms round trip
        {{97, 100}, 200},   // the host's clock 3 % fast
        {{100, 98}, 500},   // the joining player's 2 % fast, a 100 ms round trip
    };
    for (const Case& c : cases) {
        const PacedRun paced = runTwoClocks(c.frameTicks, c.latencyTicks, true);
        EXPECT_EQ(paced.waitedFrames[0] + paced.waitedFrames[1], 0)
            << c.frameTicks[0] << " " << c.frameTicks[1] << " " << c.latencyTicks;
        const int fast = c.frameTicks[0] < c.frameTicks[1] ? 0 : 1;
        if (c.frameTicks[0] == c.frameTicks[1]) {
            EXPECT_EQ(paced.pacedFrames[0] + paced.pacedFrames[1], 0);
        } else {
            EXPECT_GT(paced.pacedFrames[fast], 0);
            EXPECT_LT(paced.pacedFrames[1 - fast] * 10, paced.pacedFrames[fast])
                << paced.pacedFrames[0] << " " << paced.pacedFrames[1];
            const PacedRun unpaced = runTwoClocks(c.frameTicks, c.latencyTicks, false);
            EXPECT_GT(unpaced.waitedFrames[fast], 1000);
        }
    }
}

}  // namespace
