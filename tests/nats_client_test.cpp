// The NATS client over an in-memory stream: the parser takes the protocol
// split at any byte, the greeting subscribes before anything is sent, a
// server that refuses or goes quiet is told apart from one never reached,
// and a tls:// address sends nothing before the stream has secured it.
#include <gtest/gtest.h>

#include <string>

#include "fake_nats_server.h"
#include "net/nats_client.h"
#include "net/server_address.h"

namespace {

// Views the text's bytes without copying them, so the span is valid only while the text it was
// made from lives; the char-by-char loop relies on this with a one-byte view of its loop variable.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Nine operations that yield eight events: the MSG payload holds its own CRLF and is 5 bytes, the
// lowercase msg carries a reply subject and an empty payload, and each HMSG's first number counts
// its header bytes and the second its header and payload together, so 12 of 14 leaves "hi" and 16
// of 16 leaves nothing after a 503 status.
const std::string serverTalk =
    "INFO {\"server_id\":\"x\",\"max_payload\":1024}\r\n"
    "PING\r\n"
    "MSG zendorak.g1.ab.h 1 5\r\nhe\r\nl\r\n"
    "+OK\r\n"
    "msg zendorak.g1.ab.h 1 reply.to 0\r\n\r\n"
    "-ERR 'Permissions Violation for Publish to \"x\"'\r\n"
    "PONG\r\n"
    "HMSG zendorak.g1.ab.h 1 reply.to 12 14\r\nNATS/1.0\r\n\r\nhi\r\n"  // headers: no game's
    "HMSG zendorak.g1.ab.j 1 16 16\r\nNATS/1.0 503\r\n\r\n\r\n";

// The HMSG whose headers carry no status yields no event, which is why nine operations give eight.
// The -ERR text arrives without its quotes, and the 503 HMSG becomes NoResponders naming its
// subject.
void expectServerTalk(const std::vector<NatsEvent>& events) {
    ASSERT_EQ(events.size(), 8U);
    EXPECT_EQ(events[0].kind, NatsEventKind::Info);
    EXPECT_EQ(events[1].kind, NatsEventKind::Ping);
    EXPECT_EQ(events[2].kind, NatsEventKind::Message);
    EXPECT_EQ(events[2].text, "zendorak.g1.ab.h");
    EXPECT_EQ(std::string(events[2].payload.begin(), events[2].payload.end()), "he\r\nl");
    EXPECT_EQ(events[3].kind, NatsEventKind::Ok);
    EXPECT_EQ(events[4].kind, NatsEventKind::Message);
    EXPECT_TRUE(events[4].payload.empty());
    EXPECT_EQ(events[5].kind, NatsEventKind::Error);
    EXPECT_EQ(events[5].text, "Permissions Violation for Publish to \"x\"");
    EXPECT_EQ(events[6].kind, NatsEventKind::Pong);
    EXPECT_EQ(events[7].kind, NatsEventKind::NoResponders);
    EXPECT_EQ(events[7].text, "zendorak.g1.ab.j");
}

TEST(NatsParser, TakesTheProtocolWhole) {
    NatsParser parser;
    std::vector<NatsEvent> events;
    ASSERT_TRUE(feedNatsParser(parser, bytesOf(serverTalk), events));
    expectServerTalk(events);
}

// A fresh parser for each split point, so any state left by the first feed can only come from its
// own half; the split runs from 1 to size - 1, so neither half is empty.
TEST(NatsParser, TakesTheProtocolSplitAtEveryByte) {
    for (std::size_t split = 1; split < serverTalk.size(); ++split) {
        NatsParser parser;
        std::vector<NatsEvent> events;
        ASSERT_TRUE(feedNatsParser(parser, bytesOf(serverTalk).first(split), events));
        ASSERT_TRUE(feedNatsParser(parser, bytesOf(serverTalk).subspan(split), events));
        expectServerTalk(events);
    }
    // And one byte at a time.
    NatsParser parser;
    std::vector<NatsEvent> events;
    for (char c : serverTalk) {
        ASSERT_TRUE(feedNatsParser(parser, bytesOf(std::string_view(&c, 1)), events));
    }
    expectServerTalk(events);
}

// Tabs part the words as spaces do, and the longest payload is taken.
TEST(NatsParser, TakesTabsAndTheLongestPayload) {
    // A payload of exactly natsMaxPayload must pass, so the limit is inclusive.
    const std::string longest(natsMaxPayload, 'x');
    const std::string talk = "MSG\tgame.h\t1\t2\r\nhi\r\nMSG game.h 1 " +
                             std::to_string(natsMaxPayload) + "\r\n" + longest + "\r\n";
    NatsParser parser;
    std::vector<NatsEvent> events;
    ASSERT_TRUE(feedNatsParser(parser, bytesOf(talk), events));
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].text, "game.h");
    EXPECT_EQ(events[0].payload.size(), 2U);
    EXPECT_EQ(events[1].payload.size(), natsMaxPayload);
}

TEST(NatsParser, RefusesWhatIsNotTheProtocol) {
    // One byte over the limit is refused from the MSG line alone, with no payload bytes sent after
    // it.
    const std::string tooLong = "MSG a 1 " + std::to_string(natsMaxPayload + 1) + "\r\n";
    // Two bytes past natsMaxLine with no line end must be refused without waiting for a CRLF that
    // may never come.
    const std::string endless(natsMaxLine + 2, 'I');
    const std::string longLine = "INFO " + std::string(natsMaxLine, 'x') + "\r\n";
    // In order: an unknown operation, a known one with trailing letters, MSG without a size, too
    // many words, a size that is not a number, has trailing letters or is negative, two payloads
    // not followed by CRLF, HMSG with one size, a header size above the total, and an HMSG payload
    // not followed by CRLF.
    const char* cases[] = {
        "HELLO\r\n",
        "PINGS\r\n",
        "MSG a 1\r\n",
        "MSG a 1 b c 2\r\n",
        "MSG a 1 x\r\n",
        "MSG a 1 2x\r\n",
        "MSG a 1 -3\r\n",
        "MSG a 1 2\r\nabcd\r\n",      // the payload is not followed by its line end
        "MSG a 1 2\r\nabxxPING\r\n",  // nor here, where an operation follows
        "HMSG a 1 2\r\n",
        "HMSG a 1 5 3\r\nNATS/\r\n",  // more header than message
        "HMSG a 1 2 2\r\nabxx\r\n",
        tooLong.c_str(),
        endless.c_str(),
        longLine.c_str(),  // too long even when whole
    };
    // Each case starts a fresh parser, so one refusal cannot leave state behind for the next.
    for (const char* talk : cases) {
        NatsParser parser;
        std::vector<NatsEvent> events;
        EXPECT_FALSE(feedNatsParser(parser, bytesOf(talk), events)) << talk;
    }
}

TEST(NatsClient, SubscribesBeforeItIsReadyAndDeliversItsSubject) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://127.0.0.1:4222", "game.h", 0);
    // The fake's stream has not opened yet, so the client can only wait.
    pollNats(client, 1);
    EXPECT_EQ(client.state, NatsState::Opening);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\n";
    // INFO alone moves the client on; it answers with CONNECT, then SUB on sid 1 and a PING, and
    // waits in Greeting for the PONG.
    pollNats(client, 2);
    EXPECT_EQ(client.state, NatsState::Greeting);
    EXPECT_NE(server.fromClient.find("CONNECT {"), std::string::npos);
    EXPECT_NE(server.fromClient.find("\r\nSUB game.h 1\r\nPING\r\n"), std::string::npos);
    // Publishing is refused until the greeting's PONG has come back.
    EXPECT_FALSE(publishNats(client, "game.j", bytesOf("x")));
    // One read holds the greeting's PONG, a server PING and two messages; only the one on the
    // subscribed subject reaches the inbox.
    server.toClient = "PONG\r\nPING\r\nMSG game.h 1 2\r\nhi\r\nMSG other 1 1\r\nx\r\n";
    server.fromClient.clear();
    pollNats(client, 3);
    EXPECT_EQ(client.state, NatsState::Ready);
    // The server's PING is answered with PONG, and nothing else is sent in this poll.
    EXPECT_EQ(server.fromClient, "PONG\r\n");
    ASSERT_EQ(client.inbox.size(), 1U);
    EXPECT_EQ(client.inbox[0], std::vector<std::uint8_t>({'h', 'i'}));
    server.fromClient.clear();
    // The payload goes out as given, CRLF included, and its size counts those bytes: "a\r\nb" is
    // 4.
    EXPECT_TRUE(publishNats(client, "game.j", bytesOf("a\r\nb")));
    EXPECT_EQ(server.fromClient, "PUB game.j 4\r\na\r\nb\r\n");
}

// A request asks with the subscription as its reply subject; the server's
// no-responders answer on it is counted, one on another subject is not.
TEST(NatsClient, AsksWhetherAnyoneListensAndCountsNoResponders) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://127.0.0.1:4222", "game.h", 0);
    // A request before the greeting is done is refused, as a publish is.
    EXPECT_FALSE(requestNats(client, "game.j"));
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\n";
    pollNats(client, 1);
    // CONNECT has to ask for headers and no_responders, or the server would send no 503 answers to
    // count.
    EXPECT_NE(server.fromClient.find("\"headers\":true,\"no_responders\":true"), std::string::npos);
    server.toClient = "PONG\r\n";
    pollNats(client, 2);
    ASSERT_EQ(client.state, NatsState::Ready);
    server.fromClient.clear();
    EXPECT_TRUE(requestNats(client, "game.j"));
    // The client's own subscription is the reply subject, with an empty payload.
    EXPECT_EQ(server.fromClient, "PUB game.j game.h 0\r\n\r\n");
    // Both answers are 503s, but only the one on the subscribed subject counts; neither lands in
    // the inbox.
    server.toClient =
        "HMSG game.h 1 16 16\r\nNATS/1.0 503\r\n\r\n\r\n"
        "HMSG other 2 16 16\r\nNATS/1.0 503\r\n\r\n\r\n";
    pollNats(client, 3);
    EXPECT_EQ(client.noResponders, 1U);
    EXPECT_TRUE(client.inbox.empty());
}

// A flood: every poll reads and parses a bounded amount, what it leaves
// waits in order for the next, and nothing is lost on the way.
TEST(NatsClient, APollTakesABoundedAmountOfAFlood) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://127.0.0.1:4222", "game.h", 0);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\nPONG\r\n";
    pollNats(client, 1);
    ASSERT_EQ(client.state, NatsState::Ready);
    // Twenty inboxes' worth, so that one poll can never take it all.
    const std::size_t flood = 20 * natsInboxLimit;
    for (std::size_t i = 0; i < flood; ++i) {
        // Each payload is its index, so delivery order can be checked message by message.
        const std::string payload = std::to_string(i);
        server.toClient +=
            "MSG game.h 1 " + std::to_string(payload.size()) + "\r\n" + payload + "\r\n";
    }
    std::size_t next = 0;
    // At most 100 polls, so a client that stalls fails the count instead of hanging the test.
    for (int poll = 0; poll < 100 && next < flood; ++poll) {
        const std::size_t unread = server.toClient.size();
        pollNats(client, 2);
        // The fake's toClient shrinks by what the client read, which must stay within
        // natsReadPerPoll.
        EXPECT_LE(unread - server.toClient.size(), natsReadPerPoll);
        EXPECT_LE(client.inbox.size(), natsInboxLimit);
        // Bytes read but not yet parsed stay below twice the read size, so nothing builds up
        // across polls.
        EXPECT_LT(client.parser.pending.size(), 2 * natsReadPerPoll);
        for (const std::vector<std::uint8_t>& payload : client.inbox) {
            ASSERT_EQ(std::string(payload.begin(), payload.end()), std::to_string(next));
            ++next;
        }
        // Emptying the inbox after each poll makes room for the next batch, so none has to be
        // dropped.
        client.inbox.clear();
    }
    EXPECT_EQ(next, flood);
    EXPECT_EQ(client.inboxDropped, 0U);
    EXPECT_EQ(client.state, NatsState::Ready);
}

TEST(NatsClient, TellsTheWaysAConnectionFails) {
    {
        FakeServer server;
        // When the stream cannot be opened at all, startNats fails the client at once, before any
        // poll.
        server.openFails = true;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://", "s", 0);
        EXPECT_EQ(client.failure, NatsFailure::Unreachable);
    }
    {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        // Closed before the stream ever opened counts as never reached, not as lost.
        server.status = StreamStatus::Closed;  // refused at connect
        pollNats(client, 1);
        EXPECT_EQ(client.failure, NatsFailure::Unreachable);
    }
    {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        server.status = StreamStatus::Open;
        // -ERR after INFO and before the greeting completes is a refusal, and its text without the
        // quotes becomes the reason.
        server.toClient = "INFO {}\r\n-ERR 'maximum connections exceeded'\r\n";
        pollNats(client, 1);
        EXPECT_EQ(client.failure, NatsFailure::Refused);
        EXPECT_EQ(client.reason, "maximum connections exceeded");
    }
}

// What the server says before it hangs up is the reason the player is given,
// whether it refuses the connection or ends it later; with no words, how the
// connection ended.
TEST(NatsClient, KeepsTheServersReasonWhenItHangsUp) {
    struct Case {
        const char* beforeReady;  // after INFO
        const char* afterReady;
        NatsFailure failure;
        const char* reason;
    };
    // The first two fail before Ready, the third closes with nothing after INFO, and the last two
    // reach Ready and then close, with and without a last -ERR.
    const Case cases[] = {
        {"-ERR 'maximum connections exceeded'\r\n", "", NatsFailure::Refused,
         "maximum connections exceeded"},
        {"-ERR 'Authorization Violation'\r\n", "", NatsFailure::Refused, "Authorization Violation"},
        {"", "", NatsFailure::Unreachable, "the connection closed"},
        {"PONG\r\n", "-ERR 'Stale Connection'\r\n", NatsFailure::Lost, "Stale Connection"},
        {"PONG\r\n", "", NatsFailure::Lost, "the connection closed"},
    };
    for (const Case& c : cases) {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        server.status = StreamStatus::Open;
        server.toClient = std::string("INFO {}\r\n") + c.beforeReady;
        // The server hangs up as soon as it has spoken, before the greeting
        // reaches it, unless it answers the greeting.
        server.closesOnceRead = std::string_view(c.beforeReady) != "PONG\r\n";
        // Only the PONG case leaves the stream open here, so only it can reach Ready.
        pollNats(client, 1);
        if (!server.closesOnceRead) {
            ASSERT_EQ(client.state, NatsState::Ready) << c.reason;
            server.toClient = c.afterReady;
            // The last words and the close are seen in the same poll, and the words must still
            // become the reason.
            server.status = StreamStatus::Closed;
            pollNats(client, 2);
        }
        EXPECT_EQ(client.state, NatsState::Failed) << c.reason;
        EXPECT_EQ(client.failure, c.failure) << c.reason;
        EXPECT_EQ(client.reason, c.reason);
    }
}

// A server that goes silent is asked after half a second of quiet, and given
// up a second later if it does not answer: within 2 s of its last word.
TEST(NatsClient, ASilentServerIsLostWithinTwoSeconds) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\nPONG\r\n";
    // The server last spoke at 1000 ms, when INFO and PONG were read.
    pollNats(client, 1000);
    ASSERT_EQ(client.state, NatsState::Ready);
    server.fromClient.clear();
    // 400 ms of quiet is too little to ask.
    pollNats(client, 1400);
    EXPECT_EQ(server.fromClient, "");
    // 501 ms of quiet is past the half second, so one PING goes out.
    pollNats(client, 1501);
    EXPECT_EQ(server.fromClient, "PING\r\n");
    // Answered: the quiet starts again, and no second PING while one is out.
    server.toClient = "PONG\r\n";
    // The PONG read at 1600 restarts the quiet from then.
    pollNats(client, 1600);
    // 2101 is 501 ms after that PONG, so a second PING goes out.
    pollNats(client, 2101);
    // That PING is still unanswered at 2200, so no third one is sent.
    pollNats(client, 2200);
    EXPECT_EQ(server.fromClient, "PING\r\nPING\r\n");
    // 3101 is exactly 1000 ms after the PING sent at 2101, which is not yet too late.
    pollNats(client, 3101);
    EXPECT_EQ(client.state, NatsState::Ready);
    // 3102 is past the second, and 1502 ms after the server's last word at 1600.
    pollNats(client, 3102);
    EXPECT_EQ(client.state, NatsState::Failed);
    EXPECT_EQ(client.failure, NatsFailure::Lost);
    EXPECT_EQ(client.reason, "no answer from the server");
}

// A client polled only now and then, as in a page's background tab, asks
// when it next runs and waits a second for the answer from then.
TEST(NatsClient, ARarelyPolledClientIsNotTakenForLost) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\nPONG\r\n";
    pollNats(client, 1000);
    server.fromClient.clear();
    // After 60 s without a poll, the first poll sends a PING instead of failing the client.
    pollNats(client, 61000);
    EXPECT_EQ(client.state, NatsState::Ready);
    EXPECT_EQ(server.fromClient, "PING\r\n");
    server.toClient = "PONG\r\n";
    // The PONG waiting at the next poll keeps the client Ready, even though that poll comes 60 s
    // after the PING.
    pollNats(client, 121000);
    EXPECT_EQ(client.state, NatsState::Ready);
}

// The spaces around the colon are there to check that the flag is still read through them.
const std::string tlsInfo = "INFO {\"server_id\":\"x\",\"tls_required\" : true}\r\n";

TEST(NatsClient, SecuresATlsAddressBeforeSendingAnything) {
    FakeServer server;
    NatsClient client;
    // The trust file has to reach the stream's TLS start, which the fake records as trustedBy.
    client.trustFile = "/ca.pem";
    startNats(client, fakeStream(server), "tls://h:4222", "game.h", 0);
    server.status = StreamStatus::Open;
    server.toClient = tlsInfo;
    pollNats(client, 1);
    EXPECT_EQ(client.state, NatsState::Securing);
    EXPECT_TRUE(server.tlsStarted);
    EXPECT_EQ(server.trustedBy, "/ca.pem");
    pollNats(client, 2);  // still shaking hands
    EXPECT_EQ(server.fromClient, "") << "nothing goes out before TLS is up";
    // Open again lets the handshake finish; only then is CONNECT sent, and it is the first thing
    // sent.
    server.status = StreamStatus::Open;
    pollNats(client, 3);
    EXPECT_EQ(client.state, NatsState::Greeting);
    EXPECT_TRUE(server.fromClient.starts_with("CONNECT {")) << server.fromClient;
    server.toClient = "PONG\r\n";
    pollNats(client, 4);
    EXPECT_EQ(client.state, NatsState::Ready);
}

TEST(NatsClient, SaysWhyTlsCannotBeHad) {
    struct Case {
        const char* address;
        std::string info;
        bool certificateRefused;  // the handshake ends on the server's certificate
        NatsFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {"nats://h:4222", tlsInfo, false, NatsFailure::NeedsTls,
         "the server requires TLS: use tls://h:4222"},
        {"h", tlsInfo, false, NatsFailure::NeedsTls, "the server requires TLS: use tls://h:4222"},
        {"tls://h:4222", "INFO {\"tls_required\":false}\r\n", false, NatsFailure::Refused,
         "the server does not offer TLS"},
        {"tls://h:4222", tlsInfo, true, NatsFailure::Untrusted, "self-signed certificate"},
    };
    for (const Case& c : cases) {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), c.address, "game.h", 0);
        server.status = StreamStatus::Open;
        server.toClient = c.info;
        pollNats(client, 1);
        if (c.certificateRefused) {
            ASSERT_EQ(client.state, NatsState::Securing) << c.address;
            server.failure = {true, "self-signed certificate"};
            server.status = StreamStatus::Closed;
            pollNats(client, 2);
        }
        EXPECT_EQ(client.state, NatsState::Failed) << c.address;
        EXPECT_EQ(client.failure, c.failure) << c.address;
        EXPECT_EQ(client.reason, c.reason) << c.address;
        // In every case the client fails before sending a single byte.
        EXPECT_EQ(server.fromClient, "") << c.address;
    }
}

TEST(NatsClient, ReadsFlagsFromTheServersInfo) {
    // A flag is true only when the exact key is followed by a colon and true, with any spaces
    // around the colon; a false value, a longer key ending in the name, a cut-off key or the name
    // inside a string value all read false.
    EXPECT_TRUE(natsInfoFlag(R"({"a":1,"tls_required":true})", "tls_required"));
    EXPECT_TRUE(natsInfoFlag(R"({"tls_required" :  true,"x":2})", "tls_required"));
    EXPECT_FALSE(natsInfoFlag(R"({"tls_required":false})", "tls_required"));
    EXPECT_FALSE(natsInfoFlag(R"({"no_tls_required":1})", "tls_required"));
    EXPECT_FALSE(natsInfoFlag(R"({"tls_required")", "tls_required"));
    EXPECT_FALSE(natsInfoFlag(R"({"name":"tls_required true"})", "tls_required"));
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one byte past each match, so overlapping matches are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(NatsClient, GivesUpOnAServerThatNeverAnswersTheConnection) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    // With the stream still opening 6000 ms after a start at 0, the client keeps waiting.
    pollNats(client, 6000);
    EXPECT_EQ(client.state, NatsState::Opening);
    // One millisecond later it gives up and counts the server as never reached.
    pollNats(client, 6001);
    EXPECT_EQ(client.failure, NatsFailure::Unreachable);
}

// A server may send INFO again at any time; the client subscribes once.
TEST(NatsClient, SubscribesOnceWhateverTheInfosThatFollow) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    server.status = StreamStatus::Open;
    // Two INFOs in one read still give a single SUB.
    server.toClient = "INFO {}\r\nINFO {}\r\n";
    pollNats(client, 1);
    EXPECT_EQ(countOf(server.fromClient, "SUB s 1\r\n"), 1U);
    // An INFO after Ready does not resubscribe.
    server.toClient = "PONG\r\nINFO {}\r\n";
    pollNats(client, 2);
    EXPECT_EQ(countOf(server.fromClient, "SUB s 1\r\n"), 1U);
    EXPECT_EQ(client.state, NatsState::Ready);
}

TEST(ServerAddress, IsReadIntoSchemeHostPortAndPath) {
    struct Case {
        const char* address;
        bool valid;
        ServerScheme scheme;
        const char* host;
        int port;
        const char* path;
    };
    // NATS and TLS default to port 4222, ws to 80 and wss to 443; a lone "/" path becomes empty, a
    // query stays in the path, brackets are stripped from an IPv6 host, and a bare host is read as
    // NATS. A path on TCP, other schemes, user info, ports outside 1 to 65535, trailing letters,
    // an empty host and an unclosed bracket are refused.
    const Case cases[] = {
        {"nats://127.0.0.1:4222", true, ServerScheme::Nats, "127.0.0.1", 4222, ""},
        {"tls://example.org", true, ServerScheme::Tls, "example.org", 4222, ""},
        {"ws://example.org:8080/", true, ServerScheme::WebSocket, "example.org", 8080, ""},
        {"wss://example.org/nats", true, ServerScheme::SecureWebSocket, "example.org", 443,
         "/nats"},
        {"ws://example.org/zendorak/nats?v=1", true, ServerScheme::WebSocket, "example.org", 80,
         "/zendorak/nats?v=1"},
        {"tls://[2001:db8::1]:4443", true, ServerScheme::Tls, "2001:db8::1", 4443, ""},
        {"example.org", true, ServerScheme::Nats, "example.org", 4222, ""},
        {"nats://example.org/nats", false, ServerScheme::Nats, "", 0, ""},  // no path on TCP
        {"tls://h/x", false, ServerScheme::Nats, "", 0, ""},
        {"http://h:80", false, ServerScheme::Nats, "", 0, ""},
        {"nats://h:65535", true, ServerScheme::Nats, "h", 65535, ""},
        {"nats://h:1", true, ServerScheme::Nats, "h", 1, ""},
        {"nats://user@h:4222", false, ServerScheme::Nats, "", 0, ""},
        {"nats://h:0", false, ServerScheme::Nats, "", 0, ""},
        {"nats://h:70000", false, ServerScheme::Nats, "", 0, ""},
        {"nats://h:12x", false, ServerScheme::Nats, "", 0, ""},
        {"nats://:4222", false, ServerScheme::Nats, "", 0, ""},
        {"wss:///nats", false, ServerScheme::Nats, "", 0, ""},
        {"tls://[::1", false, ServerScheme::Nats, "", 0, ""},
        {"nats://user@h:4222", false, ServerScheme::Nats, "", 0, ""},
        {"", false, ServerScheme::Nats, "", 0, ""},
    };
    for (const Case& c : cases) {
        ServerAddress parsed;
        EXPECT_EQ(parseServerAddress(c.address, parsed), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(parsed.scheme, c.scheme) << c.address;
            EXPECT_EQ(parsed.host, c.host) << c.address;
            EXPECT_EQ(parsed.port, c.port) << c.address;
            EXPECT_EQ(parsed.path, c.path) << c.address;
        }
    }
    ServerAddress parsed;
    ASSERT_TRUE(parseServerAddress("nats://[::1]:5000", parsed));
    // The brackets go back around an IPv6 host when the address is written out again.
    EXPECT_EQ(addressWithScheme(parsed, ServerScheme::Tls), "tls://[::1]:5000");
}

TEST(ServerAddress, PagesFromHttpsGetASecureWebSocketByDefault) {
    EXPECT_EQ(pageDefaultServer("https:", "games.example.org"), "wss://games.example.org:4223");
    EXPECT_EQ(pageDefaultServer("http:", "192.168.1.20"), "ws://192.168.1.20:4223");
    EXPECT_EQ(pageDefaultServer("file:", ""), "ws://127.0.0.1:4223");
    EXPECT_EQ(pageDefaultServer("https:", "[::1]"), "wss://[::1]:4223");
    EXPECT_EQ(pageDefaultServer("https:", "::1"), "wss://[::1]:4223");
}

}  // namespace
