// The connection over a whole game: a lost server is tried again, sooner
// first, for 30 s; the other player's silence counts only while this
// machine's own connection is up, and afresh once it is back.
#include <gtest/gtest.h>

#include "online/online_connection.h"

namespace {

TEST(OnlineConnection, TriesAgainSoonerFirstThenEveryTwoSeconds) {
    const std::uint64_t expected[] = {250, 500, 1000, 2000, 2000, 2000};
    for (std::uint32_t tries = 0; tries < std::size(expected); ++tries) {
        EXPECT_EQ(retryDelayMs(tries), expected[tries]) << tries;
    }
    EXPECT_EQ(retryDelayMs(1000), longestRetryMs);
}

NatsClient clientIn(NatsState state) {
    NatsClient nats;
    nats.state = state;
    nats.everReady = true;
    nats.reason = "the connection closed";
    return nats;
}

TEST(OnlineConnection, ALostServerIsTriedAgainUntilItIsBackOrGone) {
    ServerLink link;
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Ready), 1000), LinkChange::None);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 1000), LinkChange::Lost);
    EXPECT_EQ(link.lostReason, "the connection closed");
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 1249), LinkChange::None);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 1250), LinkChange::Retry);
    // A try still under way is not cut short by the next one.
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Opening), 5000), LinkChange::None);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 5000), LinkChange::Retry);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Ready), 5100), LinkChange::Back);
    EXPECT_FALSE(link.down);
    // Lost again later: 30 s from then, not from the first loss, and one
    // last try at that moment, whenever the one before was.
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 10000), LinkChange::Lost);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 39000), LinkChange::Retry);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 39499), LinkChange::None);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 40000), LinkChange::Retry);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 40001), LinkChange::Gone);
    EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Ready), 40002), LinkChange::None);
}

TEST(OnlineConnection, TheLastTryGetsItsTimeAndNoMore) {
    struct Case {
        NatsState stateAfterDeadline;
        std::uint64_t atMs;
        LinkChange expected;
    };
    const Case cases[] = {
        {NatsState::Ready, 31500, LinkChange::Back},  // the server was back just in time
        {NatsState::Greeting, 31999, LinkChange::None},
        {NatsState::Greeting, 32000, LinkChange::Gone},  // a server that never answers
        {NatsState::Failed, 30001, LinkChange::Gone},
    };
    for (const Case& c : cases) {
        ServerLink link;
        watchServerLink(link, clientIn(NatsState::Failed), 0);
        // A try under way since before the deadline, failing at it.
        EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Opening), 29000), LinkChange::None);
        EXPECT_EQ(watchServerLink(link, clientIn(NatsState::Failed), 30000), LinkChange::Retry);
        EXPECT_EQ(watchServerLink(link, clientIn(c.stateAfterDeadline), c.atMs), c.expected)
            << c.atMs;
    }
}

TEST(OnlineConnection, TheOthersSilenceCountsOnlyWhileConnected) {
    ServerLink link;
    EXPECT_EQ(peerQuietMs(link, 1000, 4000), 3000U);
    watchServerLink(link, clientIn(NatsState::Failed), 4000);
    EXPECT_EQ(peerQuietMs(link, 1000, 33000), 0U);
    watchServerLink(link, clientIn(NatsState::Ready), 33000);
    EXPECT_EQ(peerQuietMs(link, 1000, 33500), 500U);
    EXPECT_EQ(peerQuietMs(link, 33200, 33500), 300U);
}

}  // namespace
