// JetStream through the NATS client over an in-memory stream whose far end
// the test plays: the JSON the API answers with, the reply subjects that
// number the stream's messages, and a reader that makes the stream and its
// consumer, takes only its own consumer's deliveries in order, and starts
// a new consumer where it stopped after a gap or a new connection.
#include <gtest/gtest.h>

#include <string>

#include "fake_nats_server.h"
#include "net/jetstream.h"
#include "net/json_text.h"
#include "net/nats_client.h"

namespace {

// readJson flattens nested objects and arrays into dotted paths, numbering array elements from 0.
// Each field keeps its text as written and whether it was quoted.
TEST(JsonText, FlattensADocumentIntoPaths) {
    std::vector<JsonField> fields;
    ASSERT_TRUE(readJson(
        R"( {"type":"t","config":{"subjects":["a.b","c"],"max_age":600000000000},)"
        R"("ok":true,"none":null,"neg":-1.5e3,"text":"q\"\\\/\n\u0041","empty":{},"list":[],)"
        R"("quoted":"12","part":2.5} )",
        fields));
    EXPECT_EQ(jsonField(fields, "type")->value, "t");
    EXPECT_EQ(jsonField(fields, "config.subjects.0")->value, "a.b");
    EXPECT_EQ(jsonField(fields, "config.subjects.1")->value, "c");
    EXPECT_EQ(jsonField(fields, "config.subjects.2"), nullptr);
    // Going by these cases, jsonNumber gives a value only for unquoted digits such as max_age. A
    // signed exponent form, a fraction, a word and a quoted string of digits all give nullopt.
    EXPECT_EQ(jsonNumber(fields, "config.max_age"), 600000000000U);
    EXPECT_EQ(jsonField(fields, "ok")->value, "true");
    EXPECT_FALSE(jsonField(fields, "ok")->quoted);
    EXPECT_EQ(jsonField(fields, "none")->value, "null");
    EXPECT_EQ(jsonField(fields, "neg")->value, "-1.5e3");
    EXPECT_EQ(jsonNumber(fields, "neg"), std::nullopt);
    EXPECT_EQ(jsonNumber(fields, "type"), std::nullopt);
    EXPECT_EQ(jsonNumber(fields, "quoted"), std::nullopt);  // a string, however it reads
    EXPECT_EQ(jsonNumber(fields, "part"), std::nullopt);
    EXPECT_EQ(jsonField(fields, "text")->value, "q\"\\/\nA");
    EXPECT_TRUE(jsonField(fields, "text")->quoted);
}

// deep nests one level more than jsonMaxDepth allows; the accepted read at the end shows that
// exactly jsonMaxDepth levels pass.
TEST(JsonText, RefusesWhatIsNotOneWholeValue) {
    const std::string deep =
        std::string(jsonMaxDepth + 1, '[') + std::string(jsonMaxDepth + 1, ']');
    std::string many = "[";
    // i runs from 0 to jsonMaxFields inclusive, so the array holds jsonMaxFields + 1 elements, one
    // over the limit.
    for (std::size_t i = 0; i <= jsonMaxFields; ++i) {
        many += i == 0 ? "1" : ",1";
    }
    many += "]";
    const std::string cases[] = {
        "",         "{",     R"({"a":})", R"({"a" 1})", R"({"a":1,})",
        "[1,]",     "{} {}", "tru",       "01x",        "1.",
        "-",        "1e",    R"("a)",     R"("\x")",    R"("\u00G0")",
        "\"a\nb\"", "{1:2}", deep,        many,
    };
    // A refused document must leave fields empty, so a caller never works from part of a document.
    for (const std::string& text : cases) {
        std::vector<JsonField> fields;
        EXPECT_FALSE(readJson(text, fields)) << text;
        EXPECT_TRUE(fields.empty()) << text;
    }
    std::vector<JsonField> fields;
    EXPECT_TRUE(readJson(std::string(jsonMaxDepth, '[') + std::string(jsonMaxDepth, ']'), fields));
}

// The round trip through jsonQuoted and readJson keeps a quote, a backslash, a newline and a
// control byte intact.
TEST(JsonText, QuotesWhatItWrites) {
    const std::string text = std::string("a\"b\\c\n") + '\x01';
    std::vector<JsonField> fields;
    ASSERT_TRUE(readJson("{\"k\":" + jsonQuoted(text) + "}", fields));
    EXPECT_EQ(jsonField(fields, "k")->value, text);
}

// A nine-token reply is read in the old layout: stream, consumer, a token not checked here, stream
// sequence, consumer sequence, time and pending. Eleven or twelve tokens put a domain and a hash
// after ACK, and the twelfth is ignored.
TEST(JetStreamAck, ReadsTheOldAndTheNewForm) {
    JetStreamAck ack;
    ASSERT_TRUE(readJetStreamAck("$JS.ACK.S.C1.1.17.3.1797178045158436774.2", ack));
    EXPECT_EQ(ack.stream, "S");
    EXPECT_EQ(ack.consumer, "C1");
    EXPECT_EQ(ack.streamSequence, 17U);
    EXPECT_EQ(ack.consumerSequence, 3U);
    EXPECT_EQ(ack.timeNs, 1797178045158436774U);
    EXPECT_EQ(ack.pending, 2U);
    for (const char* reply :
         {"$JS.ACK.dom.HASH.S.C2.1.18.4.99.0.tok", "$JS.ACK.dom.HASH.S.C2.1.18.4.99.0"}) {
        ASSERT_TRUE(readJetStreamAck(reply, ack)) << reply;
        EXPECT_EQ(ack.stream, "S");
        EXPECT_EQ(ack.consumer, "C2");
        EXPECT_EQ(ack.streamSequence, 18U);
        EXPECT_EQ(ack.timeNs, 99U);
    }
    // Eight or ten tokens, a prefix other than $JS.ACK, a non-digit or signed number and an empty
    // stream name are each refused.
    const char* bad[] = {
        "",
        "$JS.ACK.S.C.1.2.3.4",      // short
        "$JS.ACK.S.C.1.2.3.4.5.6",  // ten tokens
        "$JS.NAK.S.C.1.2.3.4.5",    // not an ack subject
        "$JS.ACK.S.C.1.x.3.4.5",    // a word for a number
        "$JS.ACK.S.C.1.-2.3.4.5",   // signed
        "$JS.ACK..C.1.2.3.4.5",     // no stream
        "_INBOX.a.S.C.1.2.3.4.5",
    };
    for (const char* reply : bad) {
        EXPECT_FALSE(readJetStreamAck(reply, ack)) << reply;
    }
}

// maxAgeMs is in milliseconds, while the stream request carries nanoseconds: 600000 ms times
// 1,000,000 gives the 600000000000 checked below.
const JetStreamStream testStream{.name = "Q",
                                 .subject = "game.q",
                                 .maxAgeMs = 600000,
                                 .maxBytes = 1048576,
                                 .maxMessages = 8192,
                                 .maxMessageSize = 160,
                                 .maxConsumers = 512};

TEST(JetStreamRequests, AskForTheStreamAndConsumerSettings) {
    std::vector<JsonField> fields;
    ASSERT_TRUE(readJson(streamCreateRequest(testStream), fields));
    EXPECT_EQ(jsonField(fields, "name")->value, "Q");
    EXPECT_EQ(jsonField(fields, "subjects.0")->value, "game.q");
    EXPECT_EQ(jsonField(fields, "storage")->value, "memory");
    EXPECT_EQ(jsonNumber(fields, "max_age"), 600000000000U);
    EXPECT_EQ(jsonNumber(fields, "max_bytes"), 1048576U);
    EXPECT_EQ(jsonNumber(fields, "max_msgs"), 8192U);
    EXPECT_EQ(jsonNumber(fields, "max_msg_size"), 160U);
    EXPECT_EQ(jsonNumber(fields, "max_consumers"), 512U);
    // Start sequence 1 asks for deliver_policy all, and any later start asks by_start_sequence
    // with opt_start_seq, e.g. 40 below.
    ASSERT_TRUE(readJson(consumerCreateRequest(testStream, "_INBOX.x", 1), fields));
    EXPECT_EQ(jsonField(fields, "config.deliver_subject")->value, "_INBOX.x");
    EXPECT_EQ(jsonField(fields, "config.deliver_policy")->value, "all");
    EXPECT_EQ(jsonField(fields, "config.ack_policy")->value, "none");
    // What was stored comes at once, not at the pace it was stored.
    EXPECT_EQ(jsonField(fields, "config.replay_policy")->value, "instant");
    ASSERT_TRUE(readJson(consumerCreateRequest(testStream, "_INBOX.x", 40), fields));
    EXPECT_EQ(jsonField(fields, "config.deliver_policy")->value, "by_start_sequence");
    EXPECT_EQ(jsonNumber(fields, "config.opt_start_seq"), 40U);
}

// Fake answer to STREAM.CREATE. state.last_seq tells the reader where the stream ended when it was
// found; 0 means it holds nothing.
std::string streamAnswer(std::string_view subject = "game.q", std::uint64_t lastSequence = 0) {
    return R"({"type":"io.nats.jetstream.api.v1.stream_create_response","config":{"name":"Q",)"
           R"("subjects":[")" +
           std::string(subject) + R"("],"storage":"memory"},"state":{"last_seq":)" +
           std::to_string(lastSequence) + "}}";
}

// Fake answer to CONSUMER.CREATE that echoes the config the reader compares with its request:
// inbox, ack_policy none and the start policy written the way consumerCreateRequest writes it.
// num_pending is how many messages the consumer still has to deliver.
std::string consumerAnswer(std::string_view name, std::uint64_t start, std::uint64_t pending,
                           std::string_view inbox = "_INBOX.me") {
    return R"({"type":"io.nats.jetstream.api.v1.consumer_create_response","stream_name":"Q",)"
           R"("name":")" +
           std::string(name) + R"(","config":{"deliver_subject":")" + std::string(inbox) +
           R"(","ack_policy":"none","deliver_policy":")" +
           (start <= 1 ? std::string(R"(all")")
                       : R"(by_start_sequence","opt_start_seq":)" + std::to_string(start)) +
           R"(},"num_pending":)" + std::to_string(pending) + "}";
}

// A delivery arrives on sid 2, the inbox subscription, and its reply subject is in the nine-token
// ack form. The time token 1000 + streamSeq only makes each one distinct, and pending counts the
// messages still behind this one.
std::string delivery(std::string_view consumer, std::uint64_t streamSeq, std::uint64_t consumerSeq,
                     std::uint64_t pending, std::string_view payload) {
    return msg("game.q", "2",
               "$JS.ACK.Q." + std::string(consumer) + ".1." + std::to_string(streamSeq) + "." +
                   std::to_string(consumerSeq) + "." + std::to_string(1000 + streamSeq) + "." +
                   std::to_string(pending),
               payload);
}

// The server, client and reader share the clock now. The constructor starts the connection and the
// reader, then feeds INFO and PONG, so the first poll finds the connection up and sends the inbox
// SUB and the stream request.
struct Fixture {
    FakeServer server = openFakeServer();
    NatsClient client;
    JetStreamReader reader;
    std::uint64_t now = 0;

    Fixture() {
        startNats(client, fakeStream(server), "nats://h:1", "", now);
        startJetStreamReader(reader, client, testStream, "_INBOX.me");
        server.toClient = "INFO {}\r\nPONG\r\n";
        poll();
    }
    // The clock moves first, then the client is polled and then the reader, in that order each
    // time.
    void poll(std::uint64_t ms = 1) {
        now += ms;
        pollNats(client, now);
        pollJetStreamReader(reader, client, now);
    }
    // Draining reader.messages means each check sees only what arrived since the last one, written
    // as "sequence:payload ".
    std::string payloads() {
        std::string all;
        for (const JetStreamMessage& message : reader.messages) {
            all += std::to_string(message.sequence) + ":" +
                   std::string(message.payload.begin(), message.payload.end()) + " ";
        }
        reader.messages.clear();
        return all;
    }
    // Answers the stream, then consumer C1 from sequence 1 with two pending, leaving the reader
    // Reading but not caught up.
    void readUntilReady() {
        server.toClient = msg("_INBOX.me", "2", "", streamAnswer());
        poll();
        server.toClient = msg("_INBOX.me", "2", "", consumerAnswer("C1", 1, 2));
        poll();
    }
};

TEST(JetStreamReader, MakesTheStreamThenAConsumerAndReadsInOrder) {
    Fixture f;
    // "SUB  1" with an empty subject would be a game subscription; its absence shows the reader
    // subscribes only its inbox.
    EXPECT_NE(f.server.fromClient.find("SUB _INBOX.me 2\r\n"), std::string::npos);
    EXPECT_EQ(f.server.fromClient.find("SUB  1"), std::string::npos) << "no game subject yet";
    EXPECT_NE(f.server.fromClient.find("PUB $JS.API.STREAM.CREATE.Q _INBOX.me "),
              std::string::npos);
    EXPECT_EQ(f.reader.state, JetStreamState::MakingStream);
    f.server.fromClient.clear();
    f.readUntilReady();
    EXPECT_NE(f.server.fromClient.find("PUB $JS.API.CONSUMER.CREATE.Q _INBOX.me "),
              std::string::npos);
    ASSERT_EQ(f.reader.state, JetStreamState::Reading);
    // num_pending was 2 and nothing has been read yet; the second delivery, with pending 0, sets
    // caughtUp.
    EXPECT_FALSE(f.reader.caughtUp);
    f.server.fromClient.clear();
    f.server.toClient = delivery("C1", 3, 1, 1, "a") + delivery("C1", 5, 2, 0, "b");
    f.poll();
    EXPECT_TRUE(f.reader.caughtUp);
    EXPECT_EQ(f.payloads(), "3:a 5:b ");
    // The consumer was made with ack_policy none, so nothing is published back.
    EXPECT_EQ(f.server.fromClient, "") << "no acknowledgement for a consumer that asks none";
    EXPECT_EQ(f.reader.messages.size(), 0U);
}

// Anyone may ask the server for answers and deliveries to this inbox: only
// the answers that match what was asked, and only this reader's consumer's
// deliveries, count.
TEST(JetStreamReader, TakesOnlyItsOwnConsumer) {
    Fixture f;
    // A stream answer for another subject and a body that is not JSON leave the reader waiting for
    // its stream.
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer("other.subject")) +
                        msg("_INBOX.me", "2", "", "not json");
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::MakingStream);
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer());
    f.poll();
    ASSERT_EQ(f.reader.state, JetStreamState::MakingConsumer);
    // Z belongs to stream R, X to another inbox, and Y starts at 9 where 1 was asked, so none of
    // them becomes the reader's consumer.
    std::string otherStream = consumerAnswer("Z", 1, 0);
    otherStream.replace(otherStream.find(R"("Q")"), 3, R"("R")");
    f.server.toClient = msg("_INBOX.me", "2", "", consumerAnswer("X", 1, 0, "_INBOX.other")) +
                        msg("_INBOX.me", "2", "", consumerAnswer("Y", 9, 0)) +
                        msg("_INBOX.me", "2", "", otherStream);
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::MakingConsumer);
    f.server.toClient = msg("_INBOX.me", "2", "", consumerAnswer("C1", 1, 0));
    f.poll();
    ASSERT_EQ(f.reader.state, JetStreamState::Reading);
    EXPECT_TRUE(f.reader.caughtUp);
    f.server.toClient = delivery("X", 1, 1, 0, "forged") + delivery("C1", 1, 1, 0, "mine") +
                        msg("game.q", "2", "$JS.ACK.Q.C1.bad", "junk") +
                        msg("game.q", "1", "$JS.ACK.Q.C1.1.2.2.0.0", "wrong sid");
    f.poll();
    EXPECT_EQ(f.payloads(), "1:mine ");
    // The wrong-sid message and the mismatched consumer answers are not counted in refused, going
    // by the count of 3.
    EXPECT_EQ(f.reader.refused, 3U);  // the answer that was no JSON, X's delivery, the bad ack
}

TEST(JetStreamReader, AGapOrANewConnectionStartsAConsumerWhereItStopped) {
    Fixture f;
    f.readUntilReady();
    // Stream sequences 1, 2 and 4 skip 3: a and b are kept, d is dropped and a new consumer is
    // asked to start at 3, the one after the last read.
    f.server.toClient = delivery("C1", 1, 1, 3, "a") + delivery("C1", 2, 2, 2, "b") +
                        delivery("C1", 4, 4, 0, "d");  // the third was lost
    f.server.fromClient.clear();
    f.poll();
    EXPECT_EQ(f.payloads(), "1:a 2:b ");
    EXPECT_EQ(f.reader.state, JetStreamState::MakingConsumer);
    EXPECT_NE(f.server.fromClient.find("\"opt_start_seq\":3"), std::string::npos);
    // Only a consumer that starts where this reader stopped is its own.
    f.server.toClient = msg("_INBOX.me", "2", "", consumerAnswer("C9", 4, 1)) +
                        msg("_INBOX.me", "2", "", consumerAnswer("C2", 3, 2)) +
                        delivery("C1", 4, 5, 0, "stale") + delivery("C2", 3, 1, 1, "c") +
                        delivery("C2", 4, 2, 0, "d");
    f.poll();
    EXPECT_EQ(f.payloads(), "3:c 4:d ");
    // Unanswered requests are asked again.
    restartJetStreamConsumer(f.reader, f.client, f.now);
    f.server.fromClient.clear();
    f.poll(jetStreamAskAgainMs - 10);
    EXPECT_EQ(f.server.fromClient.find("CONSUMER.CREATE"), std::string::npos);
    f.poll(20);
    EXPECT_NE(f.server.fromClient.find("\"opt_start_seq\":5"), std::string::npos);
    // A new connection: the stream is made again (the server may have lost
    // it) and a consumer from the next message, and the inbox is subscribed.
    f.server.status = StreamStatus::Closed;
    f.poll();
    f.server.status = StreamStatus::Open;
    f.server.fromClient.clear();
    startNats(f.client, fakeStream(f.server), "nats://h:1", "", f.now);
    f.server.toClient = "INFO {}\r\nPONG\r\n";
    f.poll();
    EXPECT_NE(f.server.fromClient.find("SUB _INBOX.me 2\r\n"), std::string::npos);
    EXPECT_NE(f.server.fromClient.find("STREAM.CREATE"), std::string::npos);
    // last_seq 4 matches what was read, and C3 starts at 5, the next message, so it is taken as
    // the reader's consumer.
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer("game.q", 4)) +
                        msg("_INBOX.me", "2", "", consumerAnswer("C3", 5, 0));
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::Reading);
    EXPECT_EQ(f.reader.consumer, "C3");
}

// A server restarted without the stream: it is made afresh, numbered from 1
// again, and read from its start.
TEST(JetStreamReader, AStreamMadeAfreshIsReadFromItsStart) {
    // The reader had read up to 2, but the new stream answers last_seq 0: it counts a lost stream
    // and asks for all messages from 1 again.
    Fixture f;
    f.readUntilReady();
    f.server.toClient = delivery("C1", 1, 1, 1, "a") + delivery("C1", 2, 2, 0, "b");
    f.poll();
    EXPECT_EQ(f.payloads(), "1:a 2:b ");
    f.server.status = StreamStatus::Closed;
    f.poll();
    f.server.status = StreamStatus::Open;
    startNats(f.client, fakeStream(f.server), "nats://h:1", "", f.now);
    f.server.toClient = "INFO {}\r\nPONG\r\n";
    f.poll();
    f.server.fromClient.clear();
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer());  // last_seq 0
    f.poll();
    EXPECT_EQ(f.reader.streamsLost, 1U);
    EXPECT_NE(f.server.fromClient.find("\"deliver_policy\":\"all\""), std::string::npos);
    f.server.toClient =
        msg("_INBOX.me", "2", "", consumerAnswer("C2", 1, 1)) + delivery("C2", 1, 1, 0, "new");
    f.poll();
    EXPECT_EQ(f.payloads(), "1:new ");
}

// The server starts delivering as it makes the consumer, so deliveries may
// come before the answer that names it: they are read once it has come.
TEST(JetStreamReader, ReadsWhatCameBeforeTheConsumersName) {
    // Deliveries that come before the consumer's name are held until the answer names C1. OLD's
    // delivery is refused, giving refused 1, and c after the answer is read as usual.
    Fixture f;
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer());
    f.poll();
    f.server.toClient = delivery("C1", 1, 1, 1, "a");
    f.poll();
    f.server.toClient = delivery("C1", 2, 2, 0, "b") + delivery("OLD", 7, 7, 0, "stale") +
                        msg("_INBOX.me", "2", "", consumerAnswer("C1", 1, 2)) +
                        delivery("C1", 3, 3, 0, "c");
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::Reading);
    EXPECT_TRUE(f.reader.caughtUp);
    EXPECT_EQ(f.payloads(), "1:a 2:b 3:c ");
    EXPECT_EQ(f.reader.refused, 1U);
}

// Under a steady stream of new messages the consumer always has more
// pending: caught up means having read what was there when it was found.
// A message delivered again is read once.
TEST(JetStreamReader, ReadsEachMessageOnceInOrder) {
    // The repeat of stream sequence 1, with consumer sequence 3, is not newer than what was read,
    // so it is skipped.
    Fixture f;
    f.readUntilReady();
    f.server.toClient = delivery("C1", 1, 1, 2, "a") + delivery("C1", 2, 2, 1, "b") +
                        delivery("C1", 1, 3, 1, "a again") + delivery("C1", 3, 4, 0, "c");
    f.poll();
    EXPECT_EQ(f.payloads(), "1:a 2:b 3:c ");
}

// Pending stays at 9 under new messages, so caughtUp comes from reaching the last_seq 4 the stream
// answer gave, not from pending reaching 0.
TEST(JetStreamReader, IsCaughtUpOnceItHasReadWhatWasThere) {
    Fixture f;
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer("game.q", 4)) +
                        msg("_INBOX.me", "2", "", consumerAnswer("C1", 1, 4));
    f.poll();
    f.server.toClient = delivery("C1", 3, 1, 9, "a");
    f.poll();
    EXPECT_FALSE(f.reader.caughtUp);
    f.server.toClient = delivery("C1", 4, 2, 9, "b");
    f.poll();
    EXPECT_TRUE(f.reader.caughtUp);
}

// An error object in the API answer ends the reader in Failed, with the server's description kept
// as reason.
TEST(JetStreamReader, TheServersRefusalEndsIt) {
    Fixture f;
    f.server.toClient =
        msg("_INBOX.me", "2", "",
            R"({"type":"io.nats.jetstream.api.v1.stream_create_response","error":{"code":400,)"
            R"("description":"stream name already in use with a different configuration"}})");
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::Failed);
    EXPECT_EQ(f.reader.reason, "stream name already in use with a different configuration");
}

// The game's subscription and the inbox change on a live connection.
TEST(NatsClient, SubscribesAndUnsubscribesWhileConnected) {
    FakeServer server = openFakeServer();
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "", 0);
    server.toClient = "INFO {}\r\n";
    pollNats(client, 1);
    EXPECT_EQ(server.fromClient.find("SUB"), std::string::npos);
    server.toClient = "PONG\r\n";
    pollNats(client, 2);
    server.fromClient.clear();
    subscribeNats(client, "game.h");
    subscribeNatsInbox(client, "_INBOX.a");
    subscribeNatsInbox(client, "_INBOX.a");
    EXPECT_EQ(server.fromClient, "SUB game.h 1\r\nSUB _INBOX.a 2\r\n");
    server.fromClient.clear();
    // An empty inbox unsubscribes sid 2, and a new game subject replaces sid 1 with UNSUB before
    // SUB.
    subscribeNatsInbox(client, "");
    subscribeNats(client, "game.j");
    EXPECT_EQ(server.fromClient, "UNSUB 2\r\nUNSUB 1\r\nSUB game.j 1\r\n");
    server.fromClient.clear();
    const std::string payload = "{}";
    EXPECT_TRUE(publishNats(client, "api",
                            {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()},
                            "_INBOX.a"));
    EXPECT_EQ(server.fromClient, "PUB api _INBOX.a 2\r\n{}\r\n");
    // The server's answers may be longer than a game's message, on the inbox only.
    const std::string answer(natsMaxPayload + 1, 'x');
    std::vector<NatsEvent> events;
    NatsParser parser;
    const std::string inboxTalk = msg("_INBOX.a", "2", "", answer);
    const std::string gameTalk = msg("game.j", "1", "", answer);
    EXPECT_TRUE(feedNatsParser(
        parser, {reinterpret_cast<const std::uint8_t*>(inboxTalk.data()), inboxTalk.size()},
        events));
    EXPECT_FALSE(feedNatsParser(
        parser, {reinterpret_cast<const std::uint8_t*>(gameTalk.data()), gameTalk.size()}, events));
}

}  // namespace

// A reader of one subject of a stream of several: its consumer asks for
// that subject, and an answer for a consumer of any other (or of all) is
// not its own.
TEST(JetStreamReader, AFilteredReaderTakesOnlyAConsumerOfItsSubject) {
    // filter_subject is written only when a subject is given; without one the field is absent.
    std::vector<JsonField> fields;
    ASSERT_TRUE(readJson(consumerCreateRequest(testStream, "_INBOX.x", 1, "game.q.one"), fields));
    EXPECT_EQ(jsonField(fields, "config.filter_subject")->value, "game.q.one");
    ASSERT_TRUE(readJson(consumerCreateRequest(testStream, "_INBOX.x", 1), fields));
    EXPECT_EQ(jsonField(fields, "config.filter_subject"), nullptr);

    Fixture f;
    // Starting the reader again on a live connection makes it ask for the stream on the next poll,
    // with no new connection.
    startJetStreamReader(f.reader, f.client, testStream, "_INBOX.me", "game.q.one");
    f.poll();  // asks for the stream on the connection it finds
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer());
    f.poll();
    ASSERT_EQ(f.reader.state, JetStreamState::MakingConsumer);
    EXPECT_NE(f.server.fromClient.find("\"filter_subject\":\"game.q.one\""), std::string::npos);
    // A consumer answer with no filter, or with another subject's filter, is passed over; only the
    // one filtered on game.q.one is taken.
    std::string filtered = consumerAnswer("F", 1, 0);
    const std::string unfiltered = filtered;
    filtered.insert(filtered.find("\"ack_policy\""), "\"filter_subject\":\"game.q.one\",");
    std::string other = unfiltered;
    other.insert(other.find("\"ack_policy\""), "\"filter_subject\":\"game.q.two\",");
    f.server.toClient = msg("_INBOX.me", "2", "", unfiltered) + msg("_INBOX.me", "2", "", other);
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::MakingConsumer);
    f.server.toClient = msg("_INBOX.me", "2", "", filtered);
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::Reading);
    EXPECT_EQ(f.reader.consumer, "F");
}

// A reader with an acknowledgement window asks for it, and after each poll
// acknowledges the newest message it took (which acknowledges the rest).
TEST(JetStreamReader, AReaderWithAWindowAcknowledgesTheNewestMessageTaken) {
    // A window asks for ack_policy all with max_ack_pending set to it, and an answer that says
    // none is not taken as this reader's consumer.
    std::vector<JsonField> fields;
    ASSERT_TRUE(readJson(consumerCreateRequest(testStream, "_INBOX.x", 1, "", 64), fields));
    EXPECT_EQ(jsonField(fields, "config.ack_policy")->value, "all");
    EXPECT_EQ(jsonNumber(fields, "config.max_ack_pending"), 64U);

    Fixture f;
    startJetStreamReader(f.reader, f.client, testStream, "_INBOX.me");
    f.reader.maxAckPending = 64;
    f.poll();
    f.server.toClient = msg("_INBOX.me", "2", "", streamAnswer());
    f.poll();
    std::string answer = consumerAnswer("C1", 1, 2);
    f.server.toClient = msg("_INBOX.me", "2", "", answer);
    f.poll();
    EXPECT_EQ(f.reader.state, JetStreamState::MakingConsumer) << "an answer for ack none";
    answer.replace(answer.find("\"none\""), 6, "\"all\"");
    f.server.toClient = msg("_INBOX.me", "2", "", answer);
    f.poll();
    ASSERT_EQ(f.reader.state, JetStreamState::Reading);
    f.server.fromClient.clear();
    f.server.toClient = delivery("C1", 1, 1, 1, "a") + delivery("C1", 2, 2, 0, "b");
    f.poll();
    EXPECT_EQ(f.payloads(), "1:a 2:b ");
    // One ack goes out, with an empty payload, to the reply subject of the newest delivery,
    // sequence 2; under ack_policy all it covers 1 as well.
    EXPECT_EQ(f.server.fromClient, "PUB $JS.ACK.Q.C1.1.2.2.1002.0 0\r\n\r\n");
    f.server.fromClient.clear();
    // A poll with no new messages publishes nothing.
    f.poll();
    EXPECT_EQ(f.server.fromClient, "") << "nothing new, nothing acknowledged";
}
