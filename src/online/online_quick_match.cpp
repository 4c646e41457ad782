// The queue's stream and what this player writes into it.
#include "online/online_quick_match.h"

#include <algorithm>

#include "online/online_session_code.h"

// Small: the rule needs only the last few seconds, and a reader is sent the
// whole stream at once, which must fit in what the server lets wait for a
// client (max_pending, 64 KiB). The settings are the same for every client,
// as the server keeps those of whoever made the stream first and refuses
// others.
const JetStreamStream quickStream{.name = "ZENDORAK_QUICK",
                                  .subject = "zendorak.quick.q",
                                  .maxAgeMs = 600000,
                                  .maxBytes = 49152,  // 48 KiB
                                  .maxMessages = quickTicketReach,
                                  .maxMessageSize = 160,
                                  .maxConsumers = 1024};

namespace {

void write(QuickMatch& match, NatsClient& client, QuickKind kind, std::uint64_t nowMs) {
    const QuickNote note{.kind = kind,
                         .inputDelay = match.inputDelay,
                         .key = match.keys.publicKey,
                         .seen = std::max(match.lastRead, match.reader.lastStored)};
    publishNats(client, quickStream.subject, writeQuickNote(note, match.keys));
    match.ownNoteOut = true;
    match.sentMs = nowMs;
}

void freshTicket(QuickMatch& match, NatsClient& client, std::uint64_t nowMs,
                 std::span<const std::uint8_t, 32> random) {
    if (match.tickets > 0 && !makeQuickKeys(match.keys, random)) {
        match.stage = QuickStage::Failed;
        match.reason = "no keys";
        return;
    }
    ++match.tickets;
    write(match, client, QuickKind::Ticket, nowMs);
    match.stage = QuickStage::Ticketed;
}

bool take(QuickMatch& match, const JetStreamMessage& message) {
    const QuickTaken taken =
        takeQuickMessage(match.queue, message.sequence, message.timeNs, message.payload);
    match.lastRead = message.sequence;
    const bool own = taken.note && taken.key == match.keys.publicKey;
    if (own) {
        match.ownNoteOut = false;
    }
    if (!taken.pair ||
        (taken.pair->first != match.keys.publicKey && taken.pair->second != match.keys.publicKey)) {
        return false;
    }
    match.pair = *taken.pair;
    match.player = taken.pair->first == match.keys.publicKey ? 1 : 2;
    if (!quickSession(match.keys, match.pair.first, match.pair.second, match.session)) {
        match.stage = QuickStage::Failed;
        match.reason = "no shared key";
        return true;
    }
    match.stage = QuickStage::Paired;
    return true;
}

}  // namespace

bool startQuickMatch(QuickMatch& match, NatsClient& client, std::string_view inbox,
                     std::span<const std::uint8_t, 32> random, std::uint8_t inputDelay) {
    match = QuickMatch{};
    match.inputDelay = inputDelay;
    if (!makeQuickKeys(match.keys, random)) {
        return false;
    }
    startJetStreamReader(match.reader, client, quickStream, inbox);
    return true;
}

void pollQuickMatch(QuickMatch& match, NatsClient& client, std::uint64_t nowMs,
                    std::span<const std::uint8_t, 32> random) {
    if (match.stage == QuickStage::Paired || match.stage == QuickStage::Failed) {
        return;
    }
    const std::uint32_t lost = match.reader.streamsLost;
    pollJetStreamReader(match.reader, client, nowMs);
    if (match.reader.state == JetStreamState::Failed) {
        match.stage = QuickStage::Failed;
        match.reason = match.reader.reason;
        return;
    }
    if (match.reader.streamsLost != lost) {
        // The server lost the queue: everyone starts again from nothing.
        match.queue = QuickQueue{};
        match.lastRead = 0;
        match.stage = QuickStage::Reading;
    }
    std::vector<JetStreamMessage> arrived;
    arrived.swap(match.reader.messages);
    // Up to this player's pairing: the rest of the queue is no longer its own.
    if (std::any_of(arrived.begin(), arrived.end(),
                    [&match](const JetStreamMessage& message) { return take(match, message); })) {
        if (match.stage == QuickStage::Paired) {
            stopJetStreamReader(match.reader, client);
        }
        return;
    }
    if (client.state != NatsState::Ready || match.reader.state != JetStreamState::Reading ||
        !match.reader.caughtUp) {
        return;
    }
    const bool waits = match.queue.waiting && match.queue.waiter == match.keys.publicKey;
    if (match.ownNoteOut) {
        if (nowMs - match.sentMs >= quickOwnNoteBackMs) {
            restartJetStreamConsumer(match.reader, client, nowMs);
            match.sentMs = nowMs;
        }
        return;
    }
    if (match.stage == QuickStage::Reading || (!waits && match.stage != QuickStage::Reading)) {
        // First, or turned down, or no longer waiting in the others' eyes.
        freshTicket(match, client, nowMs, random);
        return;
    }
    match.stage = QuickStage::Waiting;
    if (nowMs - match.sentMs >= quickStillEveryMs) {
        write(match, client, QuickKind::Still, nowMs);
        ++match.stills;
    }
}

void leaveQuickMatch(QuickMatch& match, NatsClient& client) {
    // Also with the ticket not yet read back: the stream keeps the order in
    // which one connection publishes, so the leave follows it.
    if (match.stage == QuickStage::Ticketed || match.stage == QuickStage::Waiting) {
        write(match, client, QuickKind::Leave, 0);
    }
    stopJetStreamReader(match.reader, client);
    match.stage = QuickStage::Failed;
}

std::string quickSubjectRoot(const QuickSession& session) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string nameplate = "q";
    for (std::size_t i = 0; i < 8; ++i) {
        nameplate += hex[session.subjectsTag[i] >> 4];
        nameplate += hex[session.subjectsTag[i] & 0xF];
    }
    return subjectRoot(nameplate);
}
