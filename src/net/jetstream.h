// A stream kept by the server's JetStream, read in order through the NATS
// client: the stream is made (or found as made, with the same settings), an
// ephemeral push consumer delivers every stored message and then each new
// one to the client's inbox, and each message's reply subject gives its
// place in the stream and the server's time of storing it, so no headers are
// needed. A gap in the consumer's numbering, or a new connection, makes a
// new consumer from the first message not yet read. Knows nothing of what
// the messages mean.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/nats_client.h"

// The stream's settings, the same for every client that makes it.
struct JetStreamStream {
    std::string name;
    std::string subject;
    std::uint64_t maxAgeMs = 0;
    std::uint64_t maxBytes = 0;
    std::uint64_t maxMessages = 0;
    std::uint32_t maxMessageSize = 0;
    std::uint32_t maxConsumers = 0;
};

// What a delivered message's reply subject says: $JS.ACK.<stream>.<consumer>.
// <delivered>.<stream seq>.<consumer seq>.<ns since 1970>.<pending>, with a
// domain and an account hash after $JS.ACK on newer servers.
struct JetStreamAck {
    std::string stream;
    std::string consumer;
    std::uint64_t delivered = 0;
    std::uint64_t streamSequence = 0;
    std::uint64_t consumerSequence = 0;
    std::uint64_t timeNs = 0;
    std::uint64_t pending = 0;
};

bool readJetStreamAck(std::string_view reply, JetStreamAck& ack);

// The JSON of the API's requests.
std::string streamCreateRequest(const JetStreamStream& stream);
// `filter`: the one subject of the stream to read (empty: every subject).
// `maxAckPending`: 0, nothing acknowledged; else the server sends at most
// this many messages beyond the last one acknowledged (acknowledging one
// acknowledges every one before it).
std::string consumerCreateRequest(const JetStreamStream& stream, std::string_view deliverTo,
                                  std::uint64_t startSequence, std::string_view filter = {},
                                  std::uint32_t maxAckPending = 0);

struct JetStreamMessage {
    std::uint64_t sequence = 0;
    std::uint64_t timeNs = 0;
    std::vector<std::uint8_t> payload;
};

enum class JetStreamState : std::uint8_t { Idle, MakingStream, MakingConsumer, Reading, Failed };

// An API request unanswered this long is asked again.
constexpr std::uint64_t jetStreamAskAgainMs = 2000;

struct JetStreamReader {
    JetStreamStream stream;
    std::string inbox;   // the deliveries' and the API's answers' subject
    std::string filter;  // the one subject read, of a stream of several; empty: all
    // Set before the first poll: a reader that may fall behind (a long
    // stream read from its start) acknowledges what it has taken, and the
    // server holds the rest back instead of piling it up for a connection
    // that would be cut as too slow. 0: no acknowledgements.
    std::uint32_t maxAckPending = 0;
    std::string unacknowledged;  // the reply subject of the newest message taken
    JetStreamState state = JetStreamState::Idle;
    std::string reason;    // Failed: the server's words
    std::string consumer;  // the name the server gave the consumer
    std::uint64_t nextSequence = 1;
    std::uint64_t lastStored = 0;  // the stream's last sequence when it was made or found
    std::uint32_t streamsLost =
        0;  // times the stream was found without its past (a restarted server)
    std::uint64_t consumerSequence = 0;
    bool caughtUp = false;  // what was stored when the stream was found has all arrived
    std::uint64_t askedMs = 0;
    std::uint32_t connection = 0;
    std::uint32_t consumersMade = 0;
    std::uint64_t refused = 0;               // deliveries of other consumers, or unreadable
    std::vector<JetStreamMessage> messages;  // in the stream's order, for the caller to take
    // Deliveries that came before the answer naming their consumer (the
    // server starts delivering at once), at most natsInboxLimit.
    std::vector<NatsDelivery> early;
};

// Subscribes the client's inbox to `inbox` (a subject without wildcards,
// unguessable) and starts making the stream once the client is ready; with
// a `filter`, only the messages of that one subject of the stream are read.
void startJetStreamReader(JetStreamReader& reader, NatsClient& client,
                          const JetStreamStream& stream, std::string_view inbox,
                          std::string_view filter = {});

// After each pollNats: takes the inbox's deliveries, asks again what went
// unanswered, and appends the stream's messages to `reader.messages`.
void pollJetStreamReader(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs);

// Ends the inbox's subscription; the server drops the consumer soon after.
void stopJetStreamReader(JetStreamReader& reader, NatsClient& client);

// Makes the consumer again from the first message not yet read, as after a
// gap: for a caller that has reason to think deliveries stopped.
void restartJetStreamConsumer(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs);
