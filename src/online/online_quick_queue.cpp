// The rule, message by message.
#include "online/online_quick_queue.h"

namespace {

// Sequences arrive in stream order, so the deque stays sorted. Entries more than quickTicketReach
// behind the newest are dropped from both it and the set. For example, a ticket at 300 drops every
// entry below 44.
void rememberTicket(QuickQueue& queue, std::uint64_t sequence, const Bytes32& key) {
    queue.ticketKeys.insert(key);
    queue.ticketsInReach.emplace_back(sequence, key);
    while (!queue.ticketsInReach.empty() &&
           queue.ticketsInReach.front().first + quickTicketReach < sequence) {
        // A key enters the set only once within reach, because a repeat is refused in takeTicket.
        // Erasing it therefore removes no newer ticket of that key.
        queue.ticketKeys.erase(queue.ticketsInReach.front().second);
        queue.ticketsInReach.pop_front();
    }
}

void startWaiting(QuickQueue& queue, const QuickNote& note, std::uint64_t sequence,
                  std::uint64_t timeNs) {
    queue.waiting = true;
    queue.waiter = note.key;
    queue.waiterDelay = note.inputDelay;
    queue.waiterLastSequence = sequence;
    queue.waiterLastNs = timeNs;
    // Any later Still that would make its writer the waiter must have seen this message.
    queue.lastChange = sequence;
}

void takeTicket(QuickQueue& queue, QuickTaken& taken, const QuickNote& note, std::uint64_t sequence,
                std::uint64_t timeNs) {
    // A ticket counts only if `seen` lies before it and within reach. At sequence 500, seen 250
    // (250 behind) is taken, while seen 243 (257 behind) is refused. A key already ticketed within
    // reach is refused too.
    if (note.seen >= sequence || sequence - note.seen > quickTicketReach ||
        queue.ticketKeys.contains(note.key)) {
        ++queue.ignored;
        return;
    }
    rememberTicket(queue, sequence, note.key);
    if (!queue.waiting) {
        startWaiting(queue, note, sequence, timeNs);
        return;
    }
    // The waiter becomes first and host, and its delay is used for both players.
    taken.pair = QuickPair{queue.waiter, note.key, queue.waiterDelay};
    queue.waiting = false;
    queue.lastChange = sequence;
}

void takeStill(QuickQueue& queue, const QuickNote& note, std::uint64_t sequence,
               std::uint64_t timeNs) {
    const bool ownWait = queue.waiting && queue.waiter == note.key;
    if (note.seen < sequence && ownWait) {
        // The waiter's Still must have seen its own last accepted note. Anything earlier is a copy
        // of an older one.
        if (note.seen < queue.waiterLastSequence) {
            ++queue.ignored;  // an old one, sent again
            return;
        }
        queue.waiterLastSequence = sequence;
        queue.waiterLastNs = timeNs;
    } else if (note.seen < sequence && !queue.waiting && note.seen >= queue.lastChange) {
        startWaiting(queue, note, sequence, timeNs);
    } else {
        ++queue.ignored;
    }
}

}  // namespace

QuickTaken takeQuickMessage(QuickQueue& queue, std::uint64_t sequence, std::uint64_t timeNs,
                            std::span<const std::uint8_t> payload) {
    QuickTaken taken;
    // Silence is judged by this message's stream time, before it is even parsed, so junk also
    // moves the clock on. The `timeNs >` test keeps the unsigned subtraction from wrapping.
    if (queue.waiting && timeNs > queue.waiterLastNs &&
        timeNs - queue.waiterLastNs > quickSilentNs) {
        queue.waiting = false;
        queue.lastChange = sequence;
    }
    QuickNote note;
    if (!readQuickNote(payload, note)) {
        ++queue.ignored;
        return taken;
    }
    taken.note = true;
    taken.key = note.key;
    switch (note.kind) {
        case QuickKind::Ticket:
            takeTicket(queue, taken, note, sequence, timeNs);
            break;
        case QuickKind::Still:
            takeStill(queue, note, sequence, timeNs);
            break;
        case QuickKind::Leave:
            if (queue.waiting && queue.waiter == note.key) {
                queue.waiting = false;
                queue.lastChange = sequence;
            } else {
                ++queue.ignored;
            }
            break;
    }
    return taken;
}

std::uint32_t quickWaiting(const QuickQueue& queue) {
    // The rule allows at most one waiter, so this is 0 or 1.
    return queue.waiting ? 1 : 0;
}
