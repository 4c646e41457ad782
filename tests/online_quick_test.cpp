// The quick match's rule over hand-made logs: who waits and who is paired,
// message by message, with the stream's sequences and times; and the notes
// and pair keys it rests on.
#include <gtest/gtest.h>

#include <map>
#include <string>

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
        {"its Stills keep it",
         {{'A', T, 0, 0}, {'A', S, 1, 10}, {'A', S, 2, 20}, {'A', S, 3, 30}, {'B', T, 3, 50}},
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
        {"nor while another waits", {{'A', T, 0, 0}, {'B', S, 1, 1}, {'C', T, 2, 2}}, "AC /-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.log), c.outcome) << c.what;
    }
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
    EXPECT_NE(atA.hostToJoiner, atA.joinerToHost);
    // A third key in either place makes other keys.
    ASSERT_TRUE(quickSession(c, a.publicKey, c.publicKey, atC));
    EXPECT_NE(atC.hostToJoiner, atA.hostToJoiner);
    ASSERT_TRUE(quickSession(a, a.publicKey, c.publicKey, atC));
    EXPECT_NE(atC.hostToJoiner, atA.hostToJoiner);
}

}  // namespace
