// A quick player's side of the queue: reads the queue's stream through
// JetStream, applies the queue's rule to it, writes its ticket once it has
// read what was there, says every second that it still waits, and learns
// whom it is paired with and the keys of their game. A ticket the rule
// turns down, or a wait the others saw end (a silence, a lost connection),
// starts again with a new key.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "net/jetstream.h"
#include "net/nats_client.h"
#include "online/online_quick_note.h"
#include "online/online_quick_queue.h"

extern const JetStreamStream quickStream;

constexpr std::uint64_t quickStillEveryMs = 1000;
// A note of this player's own not back from the stream within this long:
// its deliveries may have stopped, so the consumer is made again.
constexpr std::uint64_t quickOwnNoteBackMs = 2000;

enum class QuickStage : std::uint8_t { Reading, Ticketed, Waiting, Paired, Failed };

struct QuickMatch {
    JetStreamReader reader;
    QuickQueue queue;
    QuickKeys keys;
    std::uint8_t inputDelay = 0;
    QuickStage stage = QuickStage::Reading;
    std::uint64_t lastRead = 0;  // the last sequence taken
    bool ownNoteOut = false;     // sent, not yet read back
    std::uint64_t sentMs = 0;
    std::uint32_t tickets = 0;  // written so far, by as many keys
    std::uint32_t stills = 0;   // still-waiting notes written, by the queue's waiter
    QuickPair pair;
    std::uint8_t player = 0;  // once paired: 1 waited first and hosts, 2 came
    QuickSession session;
    std::string reason;  // Failed: the server's words
};

// `inbox`: an unguessable inbox subject of this connection. False if
// libsodium cannot start.
bool startQuickMatch(QuickMatch& match, NatsClient& client, std::string_view inbox,
                     std::span<const std::uint8_t, 32> random, std::uint8_t inputDelay);

// After each pollNats. `random`: 32 fresh bytes, used only for a new key.
void pollQuickMatch(QuickMatch& match, NatsClient& client, std::uint64_t nowMs,
                    std::span<const std::uint8_t, 32> random);

// Leaves the queue: a Leave once this player has written a ticket, and the
// inbox ends.
void leaveQuickMatch(QuickMatch& match, NatsClient& client);

// The subjects' root of a paired game: zendorak.g2.q<hex>.
std::string quickSubjectRoot(const QuickSession& session);
