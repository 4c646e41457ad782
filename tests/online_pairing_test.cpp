// The pairing between a host and a joining player, message by message
// through the codec: the same code plays, a wrong one ends both sides and
// burns the host's code, a second joining player is turned away.
#include <gtest/gtest.h>

#include <deque>
#include <tuple>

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

// A player coming back to a game the other plays on: it starts the exchange
// whichever fortress it plays, the one that stayed answers with a Welcome and
// no seed, and a sealed message then opens each way; a wrong password is
// told on both sides and the one that stayed turns the next one away.
TEST(Rejoin, EitherPlayerComesBackWithTheSamePassword) {
    const SessionCode code{"K7QM", "X3PA"};
    const SessionCode wrong{"K7QM", "X3PB"};
    for (const std::uint8_t back : {1, 2}) {
        for (const SessionCode& typed : {code, wrong}) {
            const std::uint8_t other = back == 1 ? 2 : 1;
            Pairing comer;
            ASSERT_TRUE(startPairing(comer, back, true, typed, randomness(3), defaultInputDelay));
            Pairing stayer;
            ASSERT_TRUE(startPairing(stayer, other, false, code, randomness(4), defaultInputDelay));
            OnlineMessage hello = pairingResends(comer, OnlinePhase::AwaitingPeer).at(0);
            const PairingStep welcomed = rejoinStep(stayer, hello);
            ASSERT_EQ(welcomed.replies.size(), 1U);
            EXPECT_EQ(welcomed.replies[0].kind, MessageKind::Welcome);
            const PairingStep answered =
                pairingStep(comer, OnlinePhase::AwaitingPeer, welcomed.replies[0]);
            ASSERT_EQ(answered.replies.size(), 1U);
            const PairingStep proven = rejoinStep(stayer, answered.replies[0]);
            if (typed.password != code.password) {
                EXPECT_EQ(answered.phase, OnlinePhase::WrongCode);
                EXPECT_EQ(proven.phase, OnlinePhase::WrongCode);
                continue;
            }
            EXPECT_EQ(answered.phase, OnlinePhase::Agreeing);
            EXPECT_EQ(proven.phase, OnlinePhase::Playing);
            for (const auto& [from, to, sender] :
                 {std::tuple{&comer, &stayer, back}, std::tuple{&stayer, &comer, other}}) {
                OnlineMessage bye{.kind = MessageKind::Bye, .sender = sender, .sequence = 1};
                OnlineMessage got;
                EXPECT_EQ(decodeMessage(encodeMessage(bye, sendKey(*from)), receiveKey(*to), got),
                          DecodeResult::Accepted);
            }
            // Another player's Hello, once the place is taken, is refused.
            hello.element[0] ^= 1;
            const PairingStep late = rejoinStep(stayer, hello);
            ASSERT_EQ(late.replies.size(), 1U);
            EXPECT_EQ(late.replies[0].kind, MessageKind::Refuse);
        }
    }
}
