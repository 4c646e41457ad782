// The NATS client over an in-memory stream: the parser takes the protocol
// split at any byte, the greeting subscribes before anything is sent, and a
// server that refuses or goes quiet is told apart from one never reached.
#include <gtest/gtest.h>

#include <string>

#include "net/nats_client.h"
#include "net/server_address.h"

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string serverTalk =
    "INFO {\"server_id\":\"x\",\"max_payload\":1024}\r\n"
    "PING\r\n"
    "MSG zendorak.g1.ab.h 1 5\r\nhe\r\nl\r\n"
    "+OK\r\n"
    "msg zendorak.g1.ab.h 1 reply.to 0\r\n\r\n"
    "-ERR 'Permissions Violation for Publish to \"x\"'\r\n"
    "PONG\r\n";

void expectServerTalk(const std::vector<NatsEvent>& events) {
    ASSERT_EQ(events.size(), 7U);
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
}

TEST(NatsParser, TakesTheProtocolWhole) {
    NatsParser parser;
    std::vector<NatsEvent> events;
    ASSERT_TRUE(feedNatsParser(parser, bytesOf(serverTalk), events));
    expectServerTalk(events);
}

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
    const std::string tooLong = "MSG a 1 " + std::to_string(natsMaxPayload + 1) + "\r\n";
    const std::string endless(natsMaxLine + 2, 'I');
    const std::string longLine = "INFO " + std::string(natsMaxLine, 'x') + "\r\n";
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
        tooLong.c_str(),
        endless.c_str(),
        longLine.c_str(),  // too long even when whole
    };
    for (const char* talk : cases) {
        NatsParser parser;
        std::vector<NatsEvent> events;
        EXPECT_FALSE(feedNatsParser(parser, bytesOf(talk), events)) << talk;
    }
}

// A stream whose far end the test plays.
struct FakeServer {
    StreamStatus status = StreamStatus::Opening;
    std::string fromClient;
    std::string toClient;
    bool openFails = false;
};

ByteStream fakeStream(FakeServer& server) {
    ByteStream stream;
    stream.context = &server;
    stream.open = [](void* context, std::string_view) {
        return !static_cast<FakeServer*>(context)->openFails;
    };
    stream.status = [](void* context) { return static_cast<FakeServer*>(context)->status; };
    stream.write = [](void* context, std::span<const std::uint8_t> bytes) {
        auto* server = static_cast<FakeServer*>(context);
        server->fromClient.append(bytes.begin(), bytes.end());
        return server->status == StreamStatus::Open;
    };
    stream.read = [](void* context, std::span<std::uint8_t> buffer) {
        auto* server = static_cast<FakeServer*>(context);
        const std::size_t count = std::min(buffer.size(), server->toClient.size());
        std::copy_n(server->toClient.begin(), count, buffer.begin());
        server->toClient.erase(0, count);
        return count;
    };
    stream.close = [](void* context) {
        static_cast<FakeServer*>(context)->status = StreamStatus::Closed;
    };
    stream.waitForBytes = [](void*, int) {};
    return stream;
}

TEST(NatsClient, SubscribesBeforeItIsReadyAndDeliversItsSubject) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://127.0.0.1:4222", "game.h", 0);
    pollNats(client, 1);
    EXPECT_EQ(client.state, NatsState::Opening);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\n";
    pollNats(client, 2);
    EXPECT_EQ(client.state, NatsState::Greeting);
    EXPECT_NE(server.fromClient.find("CONNECT {"), std::string::npos);
    EXPECT_NE(server.fromClient.find("\r\nSUB game.h 1\r\nPING\r\n"), std::string::npos);
    EXPECT_FALSE(publishNats(client, "game.j", bytesOf("x")));
    server.toClient = "PONG\r\nPING\r\nMSG game.h 1 2\r\nhi\r\nMSG other 1 1\r\nx\r\n";
    server.fromClient.clear();
    pollNats(client, 3);
    EXPECT_EQ(client.state, NatsState::Ready);
    EXPECT_EQ(server.fromClient, "PONG\r\n");
    ASSERT_EQ(client.inbox.size(), 1U);
    EXPECT_EQ(client.inbox[0], std::vector<std::uint8_t>({'h', 'i'}));
    server.fromClient.clear();
    EXPECT_TRUE(publishNats(client, "game.j", bytesOf("a\r\nb")));
    EXPECT_EQ(server.fromClient, "PUB game.j 4\r\na\r\nb\r\n");
}

TEST(NatsClient, TellsTheWaysAConnectionFails) {
    {
        FakeServer server;
        server.openFails = true;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://", "s", 0);
        EXPECT_EQ(client.failure, NatsFailure::Unreachable);
    }
    {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        server.status = StreamStatus::Closed;  // refused at connect
        pollNats(client, 1);
        EXPECT_EQ(client.failure, NatsFailure::Unreachable);
    }
    {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        server.status = StreamStatus::Open;
        server.toClient = "INFO {}\r\n-ERR 'maximum connections exceeded'\r\n";
        pollNats(client, 1);
        EXPECT_EQ(client.failure, NatsFailure::Refused);
        EXPECT_EQ(client.reason, "maximum connections exceeded");
    }
    {
        FakeServer server;
        NatsClient client;
        startNats(client, fakeStream(server), "nats://h:1", "s", 0);
        server.status = StreamStatus::Open;
        server.toClient = "INFO {}\r\nPONG\r\n";
        pollNats(client, 1);
        ASSERT_EQ(client.state, NatsState::Ready);
        // Quiet for 2 s: asked; no answer for 6 s: gone.
        pollNats(client, 2500);
        EXPECT_NE(server.fromClient.find("PING\r\n", server.fromClient.size() - 6),
                  std::string::npos);
        pollNats(client, 7000);
        EXPECT_EQ(client.failure, NatsFailure::Lost);
    }
}

// A client past its greeting, at 1 ms.
void makeReady(FakeServer& server, NatsClient& client) {
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\nPONG\r\n";
    pollNats(client, 1);
    ASSERT_EQ(client.state, NatsState::Ready);
    server.fromClient.clear();
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Quiet for more than 2 s: asked once; more than 6 s: gone. Bytes from the
// server, a PING of its own included, keep the connection alive.
TEST(NatsClient, AsksAQuietServerOnceAndGivesUpOnASilentOne) {
    struct Poll {
        std::uint64_t atMs;
        const char* serverSays;
        std::size_t pingsSent;
        NatsState state;
    };
    const Poll silent[] = {
        {2001, "", 0, NatsState::Ready},  {2002, "", 1, NatsState::Ready},
        {4000, "", 1, NatsState::Ready},  {6001, "", 1, NatsState::Ready},
        {6002, "", 1, NatsState::Failed},
    };
    const Poll talking[] = {
        {5000, "PING\r\n", 0, NatsState::Ready}, {7000, "", 0, NatsState::Ready},
        {7001, "", 1, NatsState::Ready},         {11000, "", 1, NatsState::Ready},
        {11001, "", 1, NatsState::Failed},
    };
    for (const auto& polls : {std::span<const Poll>(silent), std::span<const Poll>(talking)}) {
        FakeServer server;
        NatsClient client;
        makeReady(server, client);
        for (const Poll& poll : polls) {
            server.toClient = poll.serverSays;
            pollNats(client, poll.atMs);
            EXPECT_EQ(countOf(server.fromClient, "PING\r\n"), poll.pingsSent) << poll.atMs;
            EXPECT_EQ(client.state, poll.state) << poll.atMs;
        }
        EXPECT_EQ(client.failure, NatsFailure::Lost);
    }
}

TEST(NatsClient, GivesUpOnAServerThatNeverAnswersTheConnection) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    pollNats(client, 6000);
    EXPECT_EQ(client.state, NatsState::Opening);
    pollNats(client, 6001);
    EXPECT_EQ(client.failure, NatsFailure::Unreachable);
}

// A server may send INFO again at any time; a -ERR once ready (a publish it
// would not take) is the server's to follow with a close.
TEST(NatsClient, SubscribesOnceAndOutlivesALaterError) {
    FakeServer server;
    NatsClient client;
    startNats(client, fakeStream(server), "nats://h:1", "s", 0);
    server.status = StreamStatus::Open;
    server.toClient = "INFO {}\r\nINFO {}\r\n";
    pollNats(client, 1);
    EXPECT_EQ(countOf(server.fromClient, "SUB s 1\r\n"), 1U);
    server.toClient = "PONG\r\nINFO {}\r\n-ERR 'Permissions Violation for Publish to \"x\"'\r\n";
    pollNats(client, 2);
    EXPECT_EQ(countOf(server.fromClient, "SUB s 1\r\n"), 1U);
    EXPECT_EQ(client.state, NatsState::Ready);
}

TEST(ServerAddress, IsSplitIntoHostAndPort) {
    struct Case {
        const char* address;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"nats://127.0.0.1:4222", true, "127.0.0.1", 4222},
        {"ws://example.org:8080/", true, "example.org", 8080},
        {"example.org", true, "example.org", 4222},
        {"nats://h:65535", true, "h", 65535},
        {"nats://h:1", true, "h", 1},
        {"nats://h:0", false, "", 0},
        {"nats://h:70000", false, "", 0},
        {"nats://h:12x", false, "", 0},
        {"nats://:4222", false, "", 0},
        {"nats://user@h:4222", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(splitServerAddress(c.address, host, port, 4222), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

}  // namespace
