// The pairing between a host and a joining player, message by message
// through the codec: the same code plays, a wrong one ends both sides and
// burns the host's code, a second joining player is turned away.
#include <gtest/gtest.h>

#include <deque>

#include "online/online_pairing.h"

namespace {

struct Side {
    Pairing pairing;
    OnlinePhase phase = OnlinePhase::AwaitingPeer;
    std::uint32_t seed = 0;
    std::uint32_t sequence = 0;
    MessageFilter filter;
};

struct Game {
    Side host;
    Side joiner;
    std::deque<std::vector<std::uint8_t>> toHost;
    std::deque<std::vector<std::uint8_t>> toJoiner;
};

std::array<std::uint8_t, 96> randomness(std::uint8_t value) {
    std::array<std::uint8_t, 96> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value * 31 + i);
    }
    return bytes;
}

void start(Side& side, std::uint8_t player, const SessionCode& code, std::uint8_t value,
           std::uint32_t inputDelay = defaultInputDelay) {
    ASSERT_TRUE(startPairing(side.pairing, player, code, randomness(value), inputDelay));
    side.filter.expectedSender = player == 1 ? 2 : 1;
}

void post(Side& from, std::deque<std::vector<std::uint8_t>>& to,
          const std::vector<OnlineMessage>& messages) {
    for (OnlineMessage message : messages) {
        message.sender = from.pairing.player;
        message.sequence = ++from.sequence;
        to.push_back(encodeMessage(message, sendKey(from.pairing)));
    }
}

// Delivers one message to `side`, as online play takes it.
void deliver(Side& side, std::deque<std::vector<std::uint8_t>>& inbox,
             std::deque<std::vector<std::uint8_t>>& outbox) {
    const std::vector<std::uint8_t> bytes = inbox.front();
    inbox.pop_front();
    if (side.phase >= OnlinePhase::OtherLeft) {
        return;
    }
    OnlineMessage message;
    if (receiveMessage(side.filter, bytes, receiveKey(side.pairing), message) !=
        DecodeResult::Accepted) {
        return;
    }
    const PairingStep step = pairingStep(side.pairing, side.phase, message);
    post(side, outbox, step.replies);
    side.phase = step.phase;
    side.seed = step.seed;
}

void run(Game& game) {
    post(game.joiner, game.toHost, pairingResends(game.joiner.pairing, game.joiner.phase));
    while (!game.toHost.empty() || !game.toJoiner.empty()) {
        if (!game.toHost.empty()) {
            deliver(game.host, game.toHost, game.toJoiner);
        }
        if (!game.toJoiner.empty()) {
            deliver(game.joiner, game.toJoiner, game.toHost);
        }
    }
}

const SessionCode code{"7K3Q", "MX9P"};

TEST(Pairing, TheSameCodePlaysWithOneSeed) {
    Game game;
    start(game.host, 1, code, 1);
    start(game.joiner, 2, code, 2);
    run(game);
    EXPECT_EQ(game.host.phase, OnlinePhase::Playing);
    EXPECT_EQ(game.joiner.phase, OnlinePhase::Playing);
    EXPECT_EQ(game.host.seed, game.joiner.seed);
    EXPECT_EQ(game.host.filter.counts[static_cast<std::size_t>(DecodeResult::Forged)], 0U);
}

TEST(Pairing, AWrongPasswordEndsBothAndBurnsTheCode) {
    Game game;
    start(game.host, 1, code, 1);
    start(game.joiner, 2, {"7K3Q", "MX9R"}, 2);
    run(game);
    EXPECT_EQ(game.host.phase, OnlinePhase::WrongCode);
    EXPECT_EQ(game.joiner.phase, OnlinePhase::WrongCode);
    EXPECT_FALSE(game.joiner.pairing.keyed);
    // The right code comes too late: the host has paired and is done.
    Side late;
    start(late, 2, code, 3);
    OnlineMessage hello = pairingResends(late.pairing, late.phase).front();
    hello.sender = 2;
    const PairingStep step = pairingStep(game.host.pairing, OnlinePhase::Agreeing, hello);
    ASSERT_EQ(step.replies.size(), 1U);
    EXPECT_EQ(step.replies[0].kind, MessageKind::Refuse);
    EXPECT_EQ(pairingStep(late.pairing, late.phase, step.replies[0]).phase, OnlinePhase::GameTaken);
}

// The input delay is part of the game: two sides that would sample keys
// different frames ahead cannot keep the same frames, so both are told.
TEST(Pairing, AnotherInputDelayIsRefusedOnBothSides) {
    struct Case {
        std::uint32_t host, joiner;
        OnlinePhase phase;
    };
    const Case cases[] = {
        {defaultInputDelay, defaultInputDelay, OnlinePhase::Playing},
        {defaultInputDelay, 6, OnlinePhase::OtherDelay},
        {1, maxInputDelay, OnlinePhase::OtherDelay},
    };
    for (const Case& c : cases) {
        Game game;
        start(game.host, 1, code, 1, c.host);
        start(game.joiner, 2, code, 2, c.joiner);
        run(game);
        EXPECT_EQ(game.host.phase, c.phase) << c.host << " " << c.joiner;
        EXPECT_EQ(game.joiner.phase, c.phase) << c.host << " " << c.joiner;
        if (c.phase == OnlinePhase::OtherDelay) {
            EXPECT_EQ(game.host.pairing.otherInputDelay, c.joiner);
            EXPECT_EQ(game.joiner.pairing.otherInputDelay, c.host);
            EXPECT_FALSE(game.host.pairing.keyed);  // refused before any exchange
        }
    }
}

TEST(Pairing, ASecondJoiningPlayerIsTurnedAway) {
    Game game;
    start(game.host, 1, code, 1);
    start(game.joiner, 2, code, 2);
    run(game);
    Side second;
    start(second, 2, code, 4);
    post(second, game.toHost, pairingResends(second.pairing, second.phase));
    std::deque<std::vector<std::uint8_t>> toSecond;
    deliver(game.host, game.toHost, toSecond);
    ASSERT_EQ(toSecond.size(), 1U);
    deliver(second, toSecond, game.toHost);
    EXPECT_EQ(second.phase, OnlinePhase::GameTaken);
    EXPECT_EQ(game.host.phase, OnlinePhase::Playing);
}

}  // namespace
