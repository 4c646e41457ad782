// The quick match's rule over hand-made logs: who waits and who is paired,
// message by message, with the stream's sequences and times; the notes and
// pair keys it rests on; and a player's side of it, against a queue's stream
// the test plays.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_nats_server.h"
#include "online/online_quick_match.h"
#include "online/online_quick_note.h"
#include "online/online_quick_queue.h"

namespace {

constexpr std::uint64_t second = 1'000'000'000;

QuickKeys keysOf(char name) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(static_cast<std::uint8_t>(name));
    QuickKeys keys;
    EXPECT_TRUE(makeQuickKeys(keys, seed));
    return keys;
}

std::vector<std::uint8_t> note(char writer, QuickKind kind, std::uint64_t seen,
                               std::uint8_t delay = 8) {
    return writeQuickNote(
        {.kind = kind, .inputDelay = delay, .key = keysOf(writer).publicKey, .seen = seen},
        keysOf(writer));
}

char nameOf(const Bytes32& key) {
    for (char name = 'A'; name <= 'Z'; ++name) {
        if (keysOf(name).publicKey == key) {
            return name;
        }
    }
    return '?';
}

// One message of a log: who writes what, having read up to `seen`, at a time
// in tenths of a second. Junk: 'j' writer. Sequences are the log's order.
struct Entry {
    char writer;
    QuickKind kind;
    std::uint64_t seen;
    std::uint64_t tenths;
};

// Runs the log and says what happened: "AB" for each pair, then "/W" for
// who waits at the end ("/-": nobody).
std::string run(const std::vector<Entry>& log, std::uint64_t firstSequence = 1) {
    QuickQueue queue;
    std::string outcome;
    std::uint64_t sequence = firstSequence;
    for (const Entry& entry : log) {
        const std::vector<std::uint8_t> bytes = entry.writer == 'j'
                                                    ? std::vector<std::uint8_t>(quickNoteSize, 7)
                                                    : note(entry.writer, entry.kind, entry.seen);
        const QuickTaken taken =
            takeQuickMessage(queue, sequence++, entry.tenths * second / 10, bytes);
        if (taken.pair) {
            outcome += std::string{nameOf(taken.pair->first), nameOf(taken.pair->second), ' '};
        }
    }
    return outcome + "/" + (queue.waiting ? std::string{nameOf(queue.waiter)} : "-");
}

constexpr QuickKind T = QuickKind::Ticket;
constexpr QuickKind S = QuickKind::Still;
constexpr QuickKind L = QuickKind::Leave;

TEST(QuickQueue, PairsByTheRule) {
    struct Case {
        const char* what;
        std::vector<Entry> log;
        const char* outcome;
    };
    const Case cases[] = {
        {"each ticket pairs with the one who waits",
         {{'A', T, 0, 0}, {'B', T, 1, 1}, {'C', T, 2, 2}},
         "AB /C"},
        {"five in a row",
         {{'A', T, 0, 0}, {'B', T, 0, 0}, {'C', T, 0, 0}, {'D', T, 0, 0}, {'E', T, 0, 0}},
         "AB CD /E"},
        {"a waiter silent for 3 s has gone",
         {{'A', T, 0, 0}, {'B', T, 1, 31}, {'C', T, 2, 32}},
         "BC /-"},
        {"but not before", {{'A', T, 0, 0}, {'B', T, 1, 30}}, "AB /-"},
        {"its Stills keep it",
         {{'A', T, 0, 0}, {'A', S, 1, 10}, {'A', S, 2, 20}, {'A', S, 3, 30}, {'B', T, 3, 50}},
         "AB /-"},
        {"a Still that has read its last note keeps it",
         {{'A', T, 0, 0}, {'A', S, 1, 20}, {'B', T, 2, 45}},
         "AB /-"},
        {"a Still that does not follow its last note is an old one sent again",
         {{'A', T, 0, 0}, {'A', S, 1, 10}, {'A', S, 1, 25}, {'B', T, 3, 45}},
         "/B"},
        {"a waiter that leaves", {{'A', T, 0, 0}, {'A', L, 1, 1}, {'B', T, 2, 2}}, "/B"},
        {"someone else's leave is nothing",
         {{'A', T, 0, 0}, {'B', L, 1, 1}, {'C', T, 2, 2}},
         "AC /-"},
        {"a key tickets once",
         {{'A', T, 0, 0}, {'B', T, 1, 1}, {'A', T, 2, 2}, {'B', T, 3, 3}},
         "AB /-"},
        {"junk changes nothing", {{'A', T, 0, 0}, {'j', T, 0, 1}, {'B', T, 2, 2}}, "AB /-"},
        {"a ticket must have read what is there", {{'A', T, 1, 0}}, "/-"},
        {"nobody pairs with itself", {{'A', T, 0, 0}, {'A', T, 1, 1}}, "/A"},
        {"with nobody waiting, a Still that saw the last change waits",
         {{'A', S, 0, 0}, {'B', T, 1, 1}},
         "AB /-"},
        {"but not one written before the change",
         {{'A', T, 0, 0}, {'B', T, 1, 1}, {'A', S, 1, 2}, {'C', T, 3, 3}},
         "AB /C"},
        {"a leave is a change", {{'A', T, 0, 0}, {'A', L, 1, 1}, {'B', S, 1, 2}}, "/-"},
        {"and so is a silence", {{'A', T, 0, 0}, {'B', S, 1, 35}}, "/-"},
        {"nor while another waits", {{'A', T, 0, 0}, {'B', S, 1, 1}, {'C', T, 2, 2}}, "AC /-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.log), c.outcome) << c.what;
    }
}

// The pair plays with the input delay of the one who waited.
TEST(QuickQueue, APairTakesTheWaitersInputDelay) {
    QuickQueue queue;
    takeQuickMessage(queue, 1, 0, note('A', T, 0, 4));
    const QuickTaken taken = takeQuickMessage(queue, 2, second, note('B', T, 1, 9));
    ASSERT_TRUE(taken.pair);
    EXPECT_EQ(taken.pair->inputDelay, 4);
}

// A ticket is recent by what its writer had read: one published again much
// later, by anyone, is not taken.
TEST(QuickQueue, AStaleTicketIsNotTaken) {
    EXPECT_EQ(run({{'A', T, 100, 0}}, 101 + quickTicketReach), "/-");
    EXPECT_EQ(run({{'A', T, 100, 0}}, 100 + quickTicketReach), "/A");
}

// A reader that starts after a waiter's ticket has left the stream agrees
// with one that read it all, once the waiter has said it still waits.
TEST(QuickQueue, ALateReaderComesToAgree) {
    const std::vector<Entry> whole = {
        {'A', T, 0, 0}, {'A', S, 1, 10}, {'A', S, 2, 20}, {'B', T, 3, 25}, {'C', T, 4, 26}};
    EXPECT_EQ(run(whole), "AB /C");
    EXPECT_EQ(run({whole.begin() + 1, whole.end()}, 2), "AB /C");
}

TEST(QuickNote, OnlyAWellSignedNoteIsRead) {
    const std::vector<std::uint8_t> bytes = note('A', S, 0x0102030405060708, 9);
    ASSERT_EQ(bytes.size(), quickNoteSize);
    QuickNote read;
    ASSERT_TRUE(readQuickNote(bytes, read));
    EXPECT_EQ(read.kind, S);
    EXPECT_EQ(read.inputDelay, 9);
    EXPECT_EQ(read.seen, 0x0102030405060708U);
    EXPECT_EQ(read.key, keysOf('A').publicKey);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::vector<std::uint8_t> flipped = bytes;
        flipped[i] ^= 1;
        EXPECT_FALSE(readQuickNote(flipped, read)) << "byte " << i;
    }
    EXPECT_FALSE(readQuickNote(std::span(bytes).first(quickNoteSize - 1), read));
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(readQuickNote(longer, read));
    // Another's key in a note signed by A.
    std::vector<std::uint8_t> borrowed = bytes;
    const Bytes32 other = keysOf('B').publicKey;
    std::copy(other.begin(), other.end(), borrowed.begin() + 3);
    EXPECT_FALSE(readQuickNote(borrowed, read));
}

TEST(QuickNote, BothOfAPairHaveTheSameKeysAndNobodyElse) {
    const QuickKeys a = keysOf('A');
    const QuickKeys b = keysOf('B');
    const QuickKeys c = keysOf('C');
    QuickSession atA;
    QuickSession atB;
    QuickSession atC;
    ASSERT_TRUE(quickSession(a, a.publicKey, b.publicKey, atA));
    ASSERT_TRUE(quickSession(b, a.publicKey, b.publicKey, atB));
    EXPECT_EQ(atA.hostToJoiner, atB.hostToJoiner);
    EXPECT_EQ(atA.joinerToHost, atB.joinerToHost);
    EXPECT_EQ(atA.subjectsTag, atB.subjectsTag);
    EXPECT_EQ(atA.hostConfirms, atB.hostConfirms);
    EXPECT_EQ(atA.joinerConfirms, atB.joinerConfirms);
    // Each direction, and each side's confirmation, its own.
    EXPECT_NE(atA.hostToJoiner, atA.joinerToHost);
    EXPECT_NE(atA.hostConfirms, atA.joinerConfirms);
    // A third key in either place makes other keys.
    ASSERT_TRUE(quickSession(c, a.publicKey, c.publicKey, atC));
    EXPECT_NE(atC.hostToJoiner, atA.hostToJoiner);
    ASSERT_TRUE(quickSession(a, a.publicKey, c.publicKey, atC));
    EXPECT_NE(atC.hostToJoiner, atA.hostToJoiner);
}

// A quick player whose queue's stream the test keeps: the server's answers,
// and each message stored when and where the test says.
struct QueueFixture {
    FakeServer server = openFakeServer();
    NatsClient client;
    QuickMatch match;
    std::uint64_t nowMs = 0;
    std::uint64_t delivered = 0;  // the consumer's numbering
    std::uint32_t draws = 0;

    // The stream's last message is `lastStored`; `pending` of them are left.
    QueueFixture(std::uint64_t lastStored, std::uint64_t pending) {
        startNats(client, fakeStream(server), "nats://h:1", "", nowMs);
        EXPECT_TRUE(startQuickMatch(match, client, "_INBOX.me", random(), 6));
        server.toClient = "INFO {}\r\nPONG\r\n";
        poll();
        answer(R"({"type":"io.nats.jetstream.api.v1.stream_create_response",)"
               R"("config":{"name":"ZENDORAK_QUICK","subjects":["zendorak.quick.q"]},)"
               R"("state":{"last_seq":)" +
               std::to_string(lastStored) + "}}");
        answer(R"({"type":"io.nats.jetstream.api.v1.consumer_create_response",)"
               R"("stream_name":"ZENDORAK_QUICK","name":"C1","config":{)"
               R"("deliver_subject":"_INBOX.me","ack_policy":"none","deliver_policy":"all"},)"
               R"("num_pending":)" +
               std::to_string(pending) + "}");
    }
    // Fresh bytes each time, none of them a test writer's key.
    std::array<std::uint8_t, 32> random() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(0xEE);
        bytes[0] = static_cast<std::uint8_t>(++draws);
        bytes[1] = static_cast<std::uint8_t>(draws >> 8);
        return bytes;
    }
    void poll(std::uint64_t ms = 1) {
        nowMs += ms;
        pollNats(client, nowMs);
        pollQuickMatch(match, client, nowMs, random());
    }
    void answer(const std::string& json) {
        server.toClient = msg("_INBOX.me", "2", "", json);
        poll();
    }
    // Stored now as `sequence`, with `pending` more to come.
    void deliver(std::uint64_t sequence, const std::vector<std::uint8_t>& bytes,
                 std::uint64_t pending = 0) {
        server.toClient = msg("zendorak.quick.q", "2",
                              "$JS.ACK.ZENDORAK_QUICK.C1.1." + std::to_string(sequence) + "." +
                                  std::to_string(++delivered) + "." +
                                  std::to_string(nowMs * 1'000'000) + "." + std::to_string(pending),
                              {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        poll();
    }
    // What this player has written into the queue since last asked.
    std::vector<std::vector<std::uint8_t>> written() {
        std::vector<std::vector<std::uint8_t>> notes;
        const std::string_view publish = "PUB zendorak.quick.q ";
        const std::string& sent = server.fromClient;
        for (std::size_t at = sent.find(publish); at != std::string::npos;
             at = sent.find(publish, at)) {
            const std::size_t lineEnd = sent.find("\r\n", at);
            const std::size_t size = std::stoul(sent.substr(at + publish.size(), lineEnd));
            notes.emplace_back(sent.begin() + static_cast<std::ptrdiff_t>(lineEnd + 2),
                               sent.begin() + static_cast<std::ptrdiff_t>(lineEnd + 2 + size));
            at = lineEnd + 2 + size;
        }
        server.fromClient.clear();
        return notes;
    }
};

QuickNote readBack(const std::vector<std::uint8_t>& bytes) {
    QuickNote note;
    EXPECT_TRUE(readQuickNote(bytes, note));
    return note;
}

// The ticket goes out once the queue has been read, having seen the stream's
// last message even when that one is gone.
TEST(QuickMatch, WritesItsTicketOnceItHasReadTheQueue) {
    struct Case {
        const char* what;
        std::uint64_t pending;
    };
    const Case cases[] = {{"every message aged out", 0}, {"two left to read", 2}};
    for (const Case& c : cases) {
        QueueFixture f(500, c.pending);
        for (std::uint64_t left = c.pending; left > 0; --left) {
            EXPECT_TRUE(f.written().empty()) << c.what;
            f.deliver(501 - left, note('A', L, 0), left - 1);
        }
        const std::vector<std::vector<std::uint8_t>> notes = f.written();
        ASSERT_EQ(notes.size(), 1U) << c.what;
        const QuickNote ticket = readBack(notes[0]);
        EXPECT_EQ(ticket.kind, T) << c.what;
        EXPECT_EQ(ticket.seen, 500U) << c.what;
        EXPECT_EQ(ticket.key, f.match.keys.publicKey) << c.what;
        EXPECT_EQ(ticket.inputDelay, 6) << c.what;
    }
}

TEST(QuickMatch, IsPairedWithTheOtherOfItsPairAndTheOneWhoWaitedHosts) {
    for (const bool waitedFirst : {true, false}) {
        QueueFixture f(0, 0);
        const std::vector<std::uint8_t> ticket = f.written().at(0);
        if (waitedFirst) {
            f.deliver(1, ticket);
            f.deliver(2, note('B', T, 1));
        } else {
            f.deliver(1, note('B', T, 0));
            f.deliver(2, ticket);
        }
        ASSERT_EQ(f.match.stage, QuickStage::Paired) << waitedFirst;
        EXPECT_EQ(f.match.player, waitedFirst ? 1 : 2);
        EXPECT_EQ(f.match.pair.inputDelay, waitedFirst ? 6 : 8);
        QuickSession atB;
        ASSERT_TRUE(quickSession(keysOf('B'), f.match.pair.first, f.match.pair.second, atB));
        EXPECT_EQ(f.match.session.hostToJoiner, atB.hostToJoiner);
        EXPECT_NE(f.server.fromClient.find("UNSUB 2\r\n"), std::string::npos) << "reading ends";
    }
}

// Others' notes keep coming; its own Stills keep it the one who waits.
TEST(QuickMatch, WhileItWaitsItSaysSo) {
    QueueFixture f(0, 0);
    std::uint64_t sequence = 0;
    f.deliver(++sequence, f.written().at(0));
    for (int i = 0; i < 100; ++i) {
        f.deliver(sequence + 1, note('A', L, sequence));
        ++sequence;
        for (const std::vector<std::uint8_t>& own : f.written()) {
            f.deliver(++sequence, own);
        }
        f.poll(100);
    }
    EXPECT_EQ(f.match.stage, QuickStage::Waiting);
    EXPECT_EQ(f.match.queue.waiter, f.match.keys.publicKey);
    EXPECT_EQ(f.match.tickets, 1U);
}

TEST(QuickMatch, ATicketTurnedDownIsWrittenAgainWithANewKey) {
    QueueFixture f(0, 0);
    const std::vector<std::uint8_t> first = f.written().at(0);
    // Stored too late to be recent by what it had seen.
    f.deliver(quickTicketReach + 1, first);
    const std::vector<std::vector<std::uint8_t>> again = f.written();
    ASSERT_EQ(again.size(), 1U);
    const QuickNote ticket = readBack(again[0]);
    EXPECT_EQ(ticket.kind, T);
    EXPECT_EQ(ticket.seen, quickTicketReach + 1);
    EXPECT_NE(ticket.key, readBack(first).key);
    EXPECT_EQ(f.match.tickets, 2U);
}

TEST(QuickMatch, ATicketNotReadBackIsLookedForAgainAndLeavingSaysSo) {
    QueueFixture f(0, 0);
    const Bytes32 key = readBack(f.written().at(0)).key;
    f.poll(quickOwnNoteBackMs);
    EXPECT_NE(f.server.fromClient.find("CONSUMER.CREATE"), std::string::npos);
    leaveQuickMatch(f.match, f.client);
    EXPECT_NE(f.server.fromClient.find("UNSUB 2\r\n"), std::string::npos);
    const std::vector<std::vector<std::uint8_t>> notes = f.written();
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(readBack(notes[0]).kind, L);
    EXPECT_EQ(readBack(notes[0]).key, key);
}

}  // namespace
