// A small client of the NATS protocol, enough for a game: CONNECT, SUB, PUB,
// MSG, PING/PONG, +OK, -ERR and INFO over any byte stream. Reads may split
// the protocol anywhere; the parser waits for whole lines and payloads.
// Two subscriptions at most: the game's subject, and an inbox where replies
// and a JetStream consumer's messages arrive with their reply subjects.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_stream.h"

enum class NatsEventKind : std::uint8_t { Info, Message, Ping, Pong, Ok, Error };

struct NatsEvent {
    NatsEventKind kind = NatsEventKind::Ok;
    std::string text;   // Info: its JSON; Error: the server's reason; Message: the subject
    std::string sid;    // Message: the subscription it came through
    std::string reply;  // Message: its reply subject, if any
    std::vector<std::uint8_t> payload;
};

// A message that came through the inbox subscription.
struct NatsDelivery {
    std::string subject;
    std::string reply;
    std::vector<std::uint8_t> payload;
};

// Longest protocol line and payload taken from the server; more is a fault.
constexpr std::size_t natsMaxLine = 16384;
constexpr std::size_t natsMaxPayload = 1024;
// The inbox takes the server's own answers too, which may be longer.
constexpr std::size_t natsMaxAnswer = 4096;
// One poll reads at most natsReadPerPoll bytes, and parses at most
// natsInboxLimit operations: a flood costs a bounded time and memory each
// pass; what is left waits for the next (in the parser's buffer, or the
// socket, and then the server, which cuts a client that falls too far
// behind).
constexpr std::size_t natsReadPerPoll = 32768;
constexpr std::size_t natsInboxLimit = 512;

struct NatsParser {
    std::string pending;
};

// Adds bytes from the server and appends whole operations to `events`
// until it holds maxEvents (the rest wait in the parser for the next feed);
// false when the server sent something that is not the protocol (a line
// longer than natsMaxLine, a MSG longer than natsMaxPayload).
bool feedNatsParser(NatsParser& parser, std::span<const std::uint8_t> bytes,
                    std::vector<NatsEvent>& events, std::size_t maxEvents = SIZE_MAX);

enum class NatsState : std::uint8_t {
    Idle,
    Opening,   // the stream is connecting
    Greeting,  // waiting for INFO, then for the PONG that confirms the subscription
    Securing,  // tls://: the TLS handshake after INFO, before anything is sent
    Ready,
    Failed,  // see `failure`
};

// NeedsTls: a plain nats:// address to a server that takes TLS only;
// Untrusted: the server's certificate was not accepted.
enum class NatsFailure : std::uint8_t { None, Unreachable, Refused, Lost, NeedsTls, Untrusted };

struct NatsClient {
    ByteStream stream;
    NatsState state = NatsState::Idle;
    NatsFailure failure = NatsFailure::None;
    std::string reason;      // the server's words, or what went wrong
    std::string serverSaid;  // the last -ERR's words: the reason if the server then closes
    std::string address;
    std::string subscription;  // the game's subject; empty: none yet
    std::string inboxSubject;  // the inbox's (no wildcard); empty: none
    std::string
        trustFile;        // tls://: the CA certificates to check the server by; empty: the system's
    bool secure = false;  // the address is tls://
    NatsParser parser;
    std::vector<std::vector<std::uint8_t>> inbox;  // payloads delivered, oldest first
    std::uint64_t inboxDropped = 0;  // payloads beyond natsInboxLimit, not taken in time
    std::vector<NatsDelivery>
        deliveries;  // through the inbox, oldest first, natsInboxLimit at most
    std::uint64_t deliveriesDropped = 0;
    std::uint32_t connections = 0;  // times the server has taken the connection
    std::uint64_t lastHeardMs = 0;
    std::uint64_t pingSentMs = 0;
    bool pingOutstanding = false;
    bool everReady = false;
};

// True when the JSON of a server's INFO sets this flag to true.
bool natsInfoFlag(std::string_view info, std::string_view flag);

// Connects through the stream and subscribes to one subject (none when
// empty) and to `client.inboxSubject` when it is set.
void startNats(NatsClient& client, const ByteStream& stream, std::string_view address,
               std::string_view subscribeTo, std::uint64_t nowMs);

// Changes a subscription on a connection that may already be up (and keeps
// it over later reconnections); an empty subject ends it.
void subscribeNats(NatsClient& client, std::string_view subject);
void subscribeNatsInbox(NatsClient& client, std::string_view subject);

// Takes what has arrived, up to natsReadPerPoll bytes, answers the server and
// keeps the connection alive; messages for the subscription land in `inbox`,
// which holds at most natsInboxLimit. Ready only once the server has answered
// the greeting's PING: it has taken the connection. A closed connection is
// found at once, a silent server within 2 s (a PING after 0.5 s of quiet,
// unanswered for a second).
void pollNats(NatsClient& client, std::uint64_t nowMs);

// Publishes one payload, with a subject for the answer if `replyTo` is
// given; false when not connected.
bool publishNats(NatsClient& client, std::string_view subject,
                 std::span<const std::uint8_t> payload, std::string_view replyTo = {});

void closeNats(NatsClient& client);
