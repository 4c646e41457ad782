// The reader's few states: the stream made, the consumer made, then reading.
#include "net/jetstream.h"

#include <charconv>

#include "net/json_text.h"

namespace {

// The server's idea of an idle consumer: one whose inbox has had no
// subscriber for this long is dropped.
constexpr std::uint64_t consumerIdleNs = 5'000'000'000;
constexpr std::uint64_t nsPerMs = 1'000'000;

// True only for a whole word of decimal digits that fits 64 bits: "42" gives 42, while "42x" or an
// empty word gives false.
bool readNumber(std::string_view word, std::uint64_t& number) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// Keeps empty tokens, so "a..b" gives "a", "", "b". The views point into `subject`, which must
// outlive them.
std::vector<std::string_view> splitTokens(std::string_view subject) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= subject.size(); ++at) {
        if (at == subject.size() || subject[at] == '.') {
            tokens.push_back(subject.substr(start, at - start));
            start = at + 1;
        }
    }
    return tokens;
}

// Valid only while `text` lives; the requests built in ask are temporaries that last until
// publishNats returns.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The answer comes back to the inbox as a delivery with no reply subject of its own. askedMs is
// set in every state, and pollJetStreamReader resends once jetStreamAskAgainMs has passed since
// it.
void ask(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs) {
    reader.askedMs = nowMs;
    if (reader.state == JetStreamState::MakingStream) {
        publishNats(client, "$JS.API.STREAM.CREATE." + reader.stream.name,
                    bytesOf(streamCreateRequest(reader.stream)), reader.inbox);
    } else if (reader.state == JetStreamState::MakingConsumer) {
        publishNats(client, "$JS.API.CONSUMER.CREATE." + reader.stream.name,
                    bytesOf(consumerCreateRequest(reader.stream, reader.inbox, reader.nextSequence,
                                                  reader.filter, reader.maxAckPending)),
                    reader.inbox);
    }
}

void fail(JetStreamReader& reader, std::string_view reason) {
    reader.state = JetStreamState::Failed;
    reader.reason = reason;
}

bool fieldIs(const std::vector<JsonField>& fields, std::string_view path, std::string_view value) {
    const JsonField* field = jsonField(fields, path);
    return field != nullptr && field->value == value;
}

// The stream made, or found made with these very settings (the server
// refuses to make one of the same name with others).
void takeStreamAnswer(JetStreamReader& reader, NatsClient& client,
                      const std::vector<JsonField>& fields, std::uint64_t nowMs) {
    if (const JsonField* error = jsonField(fields, "error.description")) {
        fail(reader, error->value);
        return;
    }
    // An answer for another stream, or for one with other or more subjects, is ignored without
    // counting as refused; the reader stays in MakingStream and asks again later.
    if (!fieldIs(fields, "config.name", reader.stream.name) ||
        !fieldIs(fields, "config.subjects.0", reader.stream.subject) ||
        jsonField(fields, "config.subjects.1") != nullptr) {
        return;
    }
    reader.lastStored = jsonNumber(fields, "state.last_seq").value_or(0);
    // A missing last_seq counts as 0. Example: nextSequence 41 and last_seq 0 after a restart
    // gives 1 < 41, so reading starts over at 1; last_seq 40 gives 41 < 41, false, and reading
    // goes on.
    if (reader.lastStored + 1 < reader.nextSequence) {
        // Made afresh since it was read: its numbering starts again.
        reader.nextSequence = 1;
        reader.caughtUp = false;
        ++reader.streamsLost;
    }
    reader.state = JetStreamState::MakingConsumer;
    ask(reader, client, nowMs);
}

// Anyone may ask for a consumer that delivers here: only one with the
// settings asked for, starting where this reader is, is taken.
void takeConsumerAnswer(JetStreamReader& reader, const std::vector<JsonField>& fields) {
    if (const JsonField* error = jsonField(fields, "error.description")) {
        fail(reader, error->value);
        return;
    }
    const JsonField* name = jsonField(fields, "name");
    const std::optional<std::uint64_t> pending = jsonNumber(fields, "num_pending");
    const bool fromStart = reader.nextSequence <= 1;
    // Each check mirrors consumerCreateRequest: ack policy "none" exactly when maxAckPending is 0,
    // a filter only when one is set, and opt_start_seq equal to nextSequence unless reading from
    // the start. A differing answer is ignored and the reader keeps asking.
    if (name == nullptr || !pending || !fieldIs(fields, "stream_name", reader.stream.name) ||
        !fieldIs(fields, "config.deliver_subject", reader.inbox) ||
        !fieldIs(fields, "config.ack_policy", reader.maxAckPending == 0 ? "none" : "all") ||
        (reader.filter.empty() ? jsonField(fields, "config.filter_subject") != nullptr
                               : !fieldIs(fields, "config.filter_subject", reader.filter)) ||
        !fieldIs(fields, "config.deliver_policy", fromStart ? "all" : "by_start_sequence") ||
        (!fromStart &&
         jsonNumber(fields, "config.opt_start_seq") != std::optional(reader.nextSequence))) {
        return;
    }
    reader.consumer = name->value;
    // Consumers number their deliveries from 1, so the first one taken must carry 1.
    reader.consumerSequence = 0;
    reader.state = JetStreamState::Reading;
    ++reader.consumersMade;
    // With nothing pending the reader is caught up at once; otherwise takeDelivery sets caughtUp
    // as the stored messages arrive.
    if (*pending == 0) {
        reader.caughtUp = true;
    }
}

// Unreadable JSON or a missing "type" counts as refused. Each known answer is taken only in the
// state that asked for it, so a late copy answering a resent request is dropped.
void takeAnswer(JetStreamReader& reader, NatsClient& client, const NatsDelivery& delivery,
                std::uint64_t nowMs) {
    std::vector<JsonField> fields;
    if (!readJson({reinterpret_cast<const char*>(delivery.payload.data()), delivery.payload.size()},
                  fields)) {
        ++reader.refused;
        return;
    }
    const JsonField* type = jsonField(fields, "type");
    if (type == nullptr) {
        ++reader.refused;
    } else if (type->value == "io.nats.jetstream.api.v1.stream_create_response") {
        if (reader.state == JetStreamState::MakingStream) {
            takeStreamAnswer(reader, client, fields, nowMs);
        }
    } else if (type->value == "io.nats.jetstream.api.v1.consumer_create_response") {
        if (reader.state == JetStreamState::MakingConsumer) {
            takeConsumerAnswer(reader, fields);
        }
    }
}

void takeDelivery(JetStreamReader& reader, NatsClient& client, NatsDelivery& delivery,
                  std::uint64_t nowMs);

// What the consumer delivered before its name was known, now that it is.
void takeEarly(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs) {
    // Swapping empties reader.early first. If one shows a gap, the restart leaves MakingConsumer
    // and the check below drops the rest, which the new consumer delivers again.
    std::vector<NatsDelivery> early;
    early.swap(reader.early);
    for (NatsDelivery& delivery : early) {
        if (reader.state == JetStreamState::Reading) {
            takeDelivery(reader, client, delivery, nowMs);
        }
    }
}

void takeDelivery(JetStreamReader& reader, NatsClient& client, NatsDelivery& delivery,
                  std::uint64_t nowMs) {
    JetStreamAck ack;
    const bool read = readJetStreamAck(delivery.reply, ack) && ack.stream == reader.stream.name;
    // Held while the consumer's name is unknown, up to natsInboxLimit; past that they are refused,
    // and the gap this leaves in the consumer's numbering later makes a new consumer.
    if (read && reader.state == JetStreamState::MakingConsumer &&
        reader.early.size() < natsInboxLimit) {
        reader.early.push_back(std::move(delivery));
        return;
    }
    if (!read || ack.consumer != reader.consumer || reader.state != JetStreamState::Reading) {
        ++reader.refused;
        return;
    }
    // A repeat counts too: with consumerSequence 7 only 8 is taken, and either 7 or 9 makes a new
    // consumer.
    if (ack.consumerSequence != reader.consumerSequence + 1) {
        // Something was lost on the way (the client's bound, a slow link):
        // read again from the first message not yet taken.
        restartJetStreamConsumer(reader, client, nowMs);
        return;
    }
    reader.consumerSequence = ack.consumerSequence;
    // Caught up once what was there when the stream was found has come, even
    // if more keeps coming.
    if (ack.pending == 0 || ack.streamSequence >= reader.lastStored) {
        reader.caughtUp = true;
    }
    if (ack.streamSequence < reader.nextSequence) {
        return;  // already read through an earlier consumer
    }
    // Only the newest reply is kept: the poll acknowledges it once, and with ack policy "all" that
    // covers every earlier message too.
    reader.nextSequence = ack.streamSequence + 1;
    reader.unacknowledged = delivery.reply;
    reader.messages.push_back({ack.streamSequence, ack.timeNs, std::move(delivery.payload)});
}

}  // namespace

// Example: "$JS.ACK.S.C.1.42.7.99.3" has nine tokens and gives stream S, consumer C, delivered 1,
// streamSequence 42, consumerSequence 7, timeNs 99 and pending 3. On false, `ack` may already hold
// some fields.
bool readJetStreamAck(std::string_view reply, JetStreamAck& ack) {
    const std::vector<std::string_view> tokens = splitTokens(reply);
    // Nine tokens from older servers; newer ones add a domain and an account
    // hash after $JS.ACK, and a token of their own at the end.
    std::size_t first = 0;
    if (tokens.size() == 9) {
        first = 2;
    } else if (tokens.size() == 11 || tokens.size() == 12) {
        first = 4;
    } else {
        return false;
    }
    if (tokens[0] != "$JS" || tokens[1] != "ACK" || tokens[first].empty() ||
        tokens[first + 1].empty()) {
        return false;
    }
    ack.stream = tokens[first];
    ack.consumer = tokens[first + 1];
    return readNumber(tokens[first + 2], ack.delivered) &&
           readNumber(tokens[first + 3], ack.streamSequence) &&
           readNumber(tokens[first + 4], ack.consumerSequence) &&
           readNumber(tokens[first + 5], ack.timeNs) && readNumber(tokens[first + 6], ack.pending);
}

// Asks for an in-memory stream with limits retention that discards its oldest messages and keeps
// one replica; only `stream.subject` is listed, and max_age goes in nanoseconds.
std::string streamCreateRequest(const JetStreamStream& stream) {
    return "{\"name\":" + jsonQuoted(stream.name) + ",\"subjects\":[" + jsonQuoted(stream.subject) +
           "],\"retention\":\"limits\",\"storage\":\"memory\",\"discard\":\"old\","
           "\"num_replicas\":1,\"max_age\":" +
           std::to_string(stream.maxAgeMs * nsPerMs) +
           ",\"max_bytes\":" + std::to_string(stream.maxBytes) +
           ",\"max_msgs\":" + std::to_string(stream.maxMessages) +
           ",\"max_msg_size\":" + std::to_string(stream.maxMessageSize) +
           ",\"max_consumers\":" + std::to_string(stream.maxConsumers) + "}";
}

// Example: startSequence 0 or 1 gives deliver_policy "all", while 41 gives "by_start_sequence"
// with opt_start_seq 41. Instant replay sends stored messages without delay.
std::string consumerCreateRequest(const JetStreamStream& stream, std::string_view deliverTo,
                                  std::uint64_t startSequence, std::string_view filter,
                                  std::uint32_t maxAckPending) {
    std::string request =
        "{\"stream_name\":" + jsonQuoted(stream.name) + R"(,"config":{"deliver_subject":)" +
        jsonQuoted(deliverTo) +
        (filter.empty() ? std::string() : ",\"filter_subject\":" + jsonQuoted(filter)) +
        (maxAckPending == 0
             ? std::string(R"(,"ack_policy":"none")")
             : R"(,"ack_policy":"all","max_ack_pending":)" + std::to_string(maxAckPending)) +
        ",\"replay_policy\":\"instant\","
        "\"inactive_threshold\":" +
        std::to_string(consumerIdleNs) + ",";
    if (startSequence <= 1) {
        request += R"("deliver_policy":"all"}})";
    } else {
        request += R"("deliver_policy":"by_start_sequence","opt_start_seq":)" +
                   std::to_string(startSequence) + "}}";
    }
    return request;
}

// Resets every field, maxAckPending included, so a caller that wants acknowledgements sets it
// after this call and before the first poll.
void startJetStreamReader(JetStreamReader& reader, NatsClient& client,
                          const JetStreamStream& stream, std::string_view inbox,
                          std::string_view filter) {
    reader = JetStreamReader{};
    reader.stream = stream;
    reader.inbox = inbox;
    reader.filter = filter;
    reader.state = JetStreamState::MakingStream;
    reader.connection = 0;  // asked once the client is first ready
    subscribeNatsInbox(client, inbox);
}

// Idle and Failed leave the client's deliveries alone; otherwise they are taken out first, so ones
// arriving while the client is not ready are dropped.
void pollJetStreamReader(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs) {
    if (reader.state == JetStreamState::Idle || reader.state == JetStreamState::Failed) {
        return;
    }
    std::vector<NatsDelivery> arrived;
    arrived.swap(client.deliveries);
    if (client.state != NatsState::Ready) {
        return;
    }
    // This poll's deliveries are dropped unread; nextSequence is kept, so the new consumer starts
    // at the first message not yet taken.
    if (client.connections != reader.connection) {
        // A new connection: the server may have restarted and lost the
        // stream, and the old consumer has lost its subscriber.
        reader.connection = client.connections;
        reader.state = JetStreamState::MakingStream;
        reader.consumer.clear();
        reader.early.clear();
        ask(reader, client, nowMs);
        return;
    }
    for (NatsDelivery& delivery : arrived) {
        if (reader.state == JetStreamState::Failed) {
            return;
        }
        // API answers have no reply subject, while stream messages carry their $JS.ACK subject.
        // Held deliveries are taken as soon as an answer names the consumer.
        if (delivery.reply.empty()) {
            takeAnswer(reader, client, delivery, nowMs);
            if (reader.state == JetStreamState::Reading && !reader.early.empty()) {
                takeEarly(reader, client, nowMs);
            }
        } else {
            takeDelivery(reader, client, delivery, nowMs);
        }
    }
    // A consumer that asks for no acknowledgements is never sent one (the
    // server may not even allow it).
    if (!reader.unacknowledged.empty() && reader.state == JetStreamState::Reading &&
        reader.maxAckPending != 0) {
        publishNats(client, reader.unacknowledged, {});
    }
    // Cleared every poll, so a reply taken while acknowledgements are off, or before a restart in
    // the same batch, is never sent later.
    reader.unacknowledged.clear();
    if ((reader.state == JetStreamState::MakingStream ||
         reader.state == JetStreamState::MakingConsumer) &&
        nowMs - reader.askedMs >= jetStreamAskAgainMs) {
        ask(reader, client, nowMs);
    }
}

// Subscribing to an empty inbox ends the subscription. Messages and nextSequence stay until
// startJetStreamReader resets them.
void stopJetStreamReader(JetStreamReader& reader, NatsClient& client) {
    subscribeNatsInbox(client, "");
    reader.state = JetStreamState::Idle;
    reader.consumer.clear();
}

// Only from Reading, as in the making states a consumer is already being asked for. The old
// consumer's held deliveries are dropped.
void restartJetStreamConsumer(JetStreamReader& reader, NatsClient& client, std::uint64_t nowMs) {
    if (reader.state != JetStreamState::Reading) {
        return;
    }
    reader.state = JetStreamState::MakingConsumer;
    reader.consumer.clear();
    reader.early.clear();
    ask(reader, client, nowMs);
}
