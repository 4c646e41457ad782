// The NATS client: a line parser that waits for whole operations, and the
// connection's few states.
#include "net/nats_client.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "net/byte_stream.h"
#include "net/server_address.h"

namespace {

// A quiet connection is asked whether it is still there, and given up when
// no answer comes within a second: a server gone silent is told within 2 s.
// The second counts from the PING, so that a client polled only now and then
// (a page in a background tab) is not taken for lost. A server still to be
// reached gets longer, as a slow network may need it.
constexpr std::uint64_t pingAfterQuietMs = 500;
constexpr std::uint64_t pingAnsweredWithinMs = 1000;
constexpr std::uint64_t unansweredAfterMs = 6000;

bool startsWithWord(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char upper =
            line[i] >= 'a' && line[i] <= 'z' ? static_cast<char>(line[i] - 32) : line[i];
        if (upper != word[i]) {
            return false;
        }
    }
    return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

bool readCount(std::string_view word, std::size_t& count) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), count);
    return error == std::errc() && end == word.data() + word.size();
}

enum class Step : std::uint8_t { Done, NeedMore, Fault };

// One operation from the front of `pending`, starting at `at`.
Step parseOne(std::string_view pending, std::size_t& at, std::vector<NatsEvent>& events) {
    const std::size_t lineEnd = pending.find("\r\n", at);
    if (lineEnd == std::string_view::npos) {
        return pending.size() - at > natsMaxLine ? Step::Fault : Step::NeedMore;
    }
    const std::string_view line = pending.substr(at, lineEnd - at);
    if (line.size() > natsMaxLine) {
        return Step::Fault;
    }
    NatsEvent event;
    std::size_t next = lineEnd + 2;
    if (startsWithWord(line, "MSG")) {
        const std::vector<std::string_view> words = splitWords(line);
        std::size_t size = 0;
        if ((words.size() != 4 && words.size() != 5) || !readCount(words.back(), size) ||
            size > (words[2] == "2" ? natsMaxAnswer : natsMaxPayload)) {
            return Step::Fault;
        }
        if (pending.size() - next < size + 2) {
            return Step::NeedMore;
        }
        if (pending.substr(next + size, 2) != "\r\n") {
            return Step::Fault;
        }
        event.kind = NatsEventKind::Message;
        event.text = words[1];
        event.sid = words[2];
        if (words.size() == 5) {
            event.reply = words[3];
        }
        event.payload.assign(pending.begin() + static_cast<std::ptrdiff_t>(next),
                             pending.begin() + static_cast<std::ptrdiff_t>(next + size));
        next += size + 2;
    } else if (startsWithWord(line, "HMSG")) {
        // HMSG subject sid [reply] header-bytes total-bytes: only the
        // server's no-responders status is taken.
        const std::vector<std::string_view> words = splitWords(line);
        std::size_t headerSize = 0;
        std::size_t size = 0;
        if ((words.size() != 5 && words.size() != 6) ||
            !readCount(words[words.size() - 2], headerSize) || !readCount(words.back(), size) ||
            size > natsMaxPayload || headerSize > size) {
            return Step::Fault;
        }
        if (pending.size() - next < size + 2) {
            return Step::NeedMore;
        }
        if (pending.substr(next + size, 2) != "\r\n") {
            return Step::Fault;
        }
        const std::string_view headers = pending.substr(next, headerSize);
        next += size + 2;
        at = next;
        if (!headers.starts_with("NATS/1.0 503")) {
            return Step::Done;
        }
        event.kind = NatsEventKind::NoResponders;
        event.text = words[1];
        event.sid = words[2];
    } else if (startsWithWord(line, "PING")) {
        event.kind = NatsEventKind::Ping;
    } else if (startsWithWord(line, "PONG")) {
        event.kind = NatsEventKind::Pong;
    } else if (startsWithWord(line, "+OK")) {
        event.kind = NatsEventKind::Ok;
    } else if (startsWithWord(line, "-ERR")) {
        event.kind = NatsEventKind::Error;
        std::string_view reason = line.substr(4);
        while (!reason.empty() && (reason.front() == ' ' || reason.front() == '\'')) {
            reason.remove_prefix(1);
        }
        while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\'')) {
            reason.remove_suffix(1);
        }
        event.text = reason;
    } else if (startsWithWord(line, "INFO")) {
        event.kind = NatsEventKind::Info;
        event.text = line.substr(4);
    } else {
        return Step::Fault;
    }
    events.push_back(std::move(event));
    at = next;
    return Step::Done;
}

constexpr std::string_view gameSid = "1";
constexpr std::string_view inboxSid = "2";

// A write that fails means that the stream has closed: pollNats finds it so
// once it has read what the server said last, which may be its reason.
bool send(NatsClient& client, std::string_view text) {
    return client.stream.write(client.stream.context,
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void fail(NatsClient& client, NatsFailure failure, std::string_view reason) {
    client.state = NatsState::Failed;
    client.failure = failure;
    client.reason = reason;
    client.stream.close(client.stream.context);
}

// A connection that ends: the server's own words, when it gave any, say why.
void failLost(NatsClient& client, std::string_view what) {
    const NatsFailure failure = client.everReady ? NatsFailure::Lost : NatsFailure::Unreachable;
    if (!client.serverSaid.empty()) {
        fail(client, client.state == NatsState::Ready ? failure : NatsFailure::Refused,
             client.serverSaid);
    } else {
        fail(client, failure, what);
    }
}

void greet(NatsClient& client) {
    // Quiet mode (no +OK for each operation), and headers so that the server
    // can say that nobody hears a request; the PING's PONG says that the
    // subscription is in place before the game's first message goes out.
    std::string greeting =
        "CONNECT {\"verbose\":false,\"pedantic\":false,\"lang\":\"cpp\",\"version\":\"1\","
        "\"name\":\"zendorak\",\"protocol\":1,\"headers\":true,\"no_responders\":true}\r\n";
    for (const auto& [subject, sid] :
         {std::pair{client.subscription, gameSid}, std::pair{client.inboxSubject, inboxSid}}) {
        if (!subject.empty()) {
            greeting.append("SUB ").append(subject).append(" ").append(sid).append("\r\n");
        }
    }
    greeting += "PING\r\n";
    send(client, greeting);
}

// The server's first INFO: TLS starts here for a tls:// address (nothing has
// been sent yet), and a plain address to a server that takes TLS only is
// told so rather than left to see the connection closed.
void takeFirstInfo(NatsClient& client, std::string_view info) {
    ServerAddress address;
    const bool parsed = parseServerAddress(client.address, address);
    const bool required = natsInfoFlag(info, "tls_required");
    if (client.secure) {
        if (!required && !natsInfoFlag(info, "tls_available")) {
            fail(client, NatsFailure::Refused, "the server does not offer TLS");
        } else if (client.stream.startTls == nullptr ||
                   !client.stream.startTls(client.stream.context, client.trustFile)) {
            fail(client, NatsFailure::Unreachable, "no TLS here");
        } else {
            client.state = NatsState::Securing;
        }
        return;
    }
    if (required && parsed && address.scheme == ServerScheme::Nats) {
        fail(client, NatsFailure::NeedsTls,
             "the server requires TLS: use " + addressWithScheme(address, ServerScheme::Tls));
        return;
    }
    client.pingOutstanding = true;
    greet(client);
}

void handle(NatsClient& client, NatsEvent& event) {
    switch (event.kind) {
        case NatsEventKind::Info:
            if (client.state == NatsState::Greeting && !client.pingOutstanding) {
                takeFirstInfo(client, event.text);
            }
            break;
        case NatsEventKind::Ping:
            send(client, "PONG\r\n");
            break;
        case NatsEventKind::Pong:
            // The PONG to the greeting's PING: the server has taken the
            // CONNECT and the subscription.
            client.pingOutstanding = false;
            if (client.state == NatsState::Greeting) {
                client.state = NatsState::Ready;
                client.everReady = true;
                ++client.connections;
                client.serverSaid.clear();
            }
            break;
        case NatsEventKind::Message:
            // A JetStream consumer delivers under the stream's subject: the
            // subscription alone says where a message belongs.
            if (event.sid == inboxSid && !client.inboxSubject.empty()) {
                if (client.deliveries.size() < natsInboxLimit) {
                    client.deliveries.push_back(
                        {std::move(event.text), std::move(event.reply), std::move(event.payload)});
                } else {
                    ++client.deliveriesDropped;
                }
                break;
            }
            if (event.sid != gameSid || event.text != client.subscription) {
                break;
            }
            if (client.inbox.size() < natsInboxLimit) {
                client.inbox.push_back(std::move(event.payload));
            } else {
                ++client.inboxDropped;
            }
            break;
        case NatsEventKind::NoResponders:
            if (event.text == client.subscription) {
                ++client.noResponders;
            }
            break;
        case NatsEventKind::Error:
            // Before the greeting is done an error is a refusal; later ones
            // (a publish the server would not take) end the connection only
            // when the server closes it, and then they are its reason.
            client.serverSaid = event.text;
            if (client.state == NatsState::Greeting) {
                fail(client, NatsFailure::Refused, event.text);
            }
            break;
        case NatsEventKind::Ok:
            break;
    }
}

void readArrived(NatsClient& client, std::uint64_t nowMs) {
    // Not cleared: each read writes what is then looked at, and the game
    // polls every pass, mostly to find nothing.
    std::array<std::uint8_t, 4096> buffer;
    std::vector<NatsEvent> events;
    // What the last poll read but left unparsed comes first; more is read
    // only while little waits, so the parser's buffer stays bounded too.
    bool spoken = feedNatsParser(client.parser, {}, events, natsInboxLimit);
    for (std::size_t total = 0; spoken && total < natsReadPerPoll &&
                                events.size() < natsInboxLimit &&
                                client.parser.pending.size() < natsReadPerPoll;) {
        const std::size_t count = client.stream.read(
            client.stream.context,
            std::span(buffer).first(std::min(buffer.size(), natsReadPerPoll - total)));
        if (count == 0) {
            break;
        }
        total += count;
        client.lastHeardMs = nowMs;
        spoken =
            feedNatsParser(client.parser, std::span(buffer).first(count), events, natsInboxLimit);
    }
    if (!spoken) {
        fail(client, client.everReady ? NatsFailure::Lost : NatsFailure::Refused,
             "the server does not speak NATS");
        return;
    }
    // Every error first: a server that refuses says so and closes at once,
    // and the greeting written meanwhile must not hide its words.
    const auto refusal = std::find_if(events.begin(), events.end(), [](const NatsEvent& event) {
        return event.kind == NatsEventKind::Error;
    });
    if (refusal != events.end() && client.state == NatsState::Greeting) {
        fail(client, NatsFailure::Refused, refusal->text);
        return;
    }
    for (NatsEvent& event : events) {
        if (client.state == NatsState::Failed) {
            return;
        }
        handle(client, event);
    }
}

// Why the stream closed, in the stream's words when it has them.
void failClosed(NatsClient& client) {
    const StreamFailure why = client.stream.failure != nullptr
                                  ? client.stream.failure(client.stream.context)
                                  : StreamFailure{};
    if (why.untrusted) {
        fail(client, NatsFailure::Untrusted, why.text);
        return;
    }
    fail(client, client.everReady ? NatsFailure::Lost : NatsFailure::Unreachable,
         why.text.empty() ? "the connection closed" : why.text);
}

}  // namespace

bool natsInfoFlag(std::string_view info, std::string_view flag) {
    const std::string quoted = "\"" + std::string(flag) + "\"";
    std::size_t at = info.find(quoted);
    if (at == std::string_view::npos) {
        return false;
    }
    at = info.find_first_not_of(" \t", at + quoted.size());
    if (at == std::string_view::npos || info[at] != ':') {
        return false;
    }
    at = info.find_first_not_of(" \t", at + 1);
    return at != std::string_view::npos && info.substr(at).starts_with("true");
}

bool feedNatsParser(NatsParser& parser, std::span<const std::uint8_t> bytes,
                    std::vector<NatsEvent>& events, std::size_t maxEvents) {
    parser.pending.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t at = 0;
    Step step = Step::Done;
    while (at < parser.pending.size() && events.size() < maxEvents) {
        step = parseOne(parser.pending, at, events);
        if (step != Step::Done) {
            break;
        }
    }
    parser.pending.erase(0, at);
    return step != Step::Fault;
}

void startNats(NatsClient& client, const ByteStream& stream, std::string_view address,
               std::string_view subscribeTo, std::uint64_t nowMs) {
    client.stream = stream;
    client.subscription = subscribeTo;
    client.address = address;
    ServerAddress parsed;
    client.secure = parseServerAddress(address, parsed) && parsed.scheme == ServerScheme::Tls;
    client.parser = NatsParser{};
    client.pingOutstanding = false;
    client.lastHeardMs = nowMs;
    client.failure = NatsFailure::None;
    client.reason.clear();
    client.serverSaid.clear();
    client.state = NatsState::Opening;
    if (!client.stream.open(client.stream.context, address)) {
        fail(client, NatsFailure::Unreachable, "bad server address");
    }
}

void pollNats(NatsClient& client, std::uint64_t nowMs) {
    if (client.state == NatsState::Idle || client.state == NatsState::Failed) {
        return;
    }
    const StreamStatus status = client.stream.status(client.stream.context);
    if (status == StreamStatus::Opening) {
        if (nowMs - client.lastHeardMs > unansweredAfterMs) {
            failLost(client, "no answer from the server");
        }
        return;
    }
    if (status == StreamStatus::Closed && client.state == NatsState::Securing) {
        failClosed(client);
        return;
    }
    if (client.state == NatsState::Opening) {
        client.state = NatsState::Greeting;
        client.lastHeardMs = nowMs;
    } else if (client.state == NatsState::Securing) {
        client.state = NatsState::Greeting;
        client.lastHeardMs = nowMs;
        client.pingOutstanding = true;
        greet(client);
    }
    readArrived(client, nowMs);
    if (client.state == NatsState::Failed) {
        return;
    }
    // Asked again: reading or writing may have found the stream closed. The
    // server's own words, if it gave any before closing, are the reason.
    if (client.stream.status(client.stream.context) == StreamStatus::Closed) {
        if (client.serverSaid.empty()) {
            failClosed(client);
        } else {
            failLost(client, "the connection closed");
        }
        return;
    }
    const std::uint64_t quietMs = nowMs - client.lastHeardMs;
    if (client.state != NatsState::Ready) {
        if (quietMs > unansweredAfterMs) {
            failLost(client, "no answer from the server");
        }
    } else if (client.pingOutstanding) {
        if (nowMs - client.pingSentMs > pingAnsweredWithinMs) {
            failLost(client, "no answer from the server");
        }
    } else if (quietMs > pingAfterQuietMs) {
        client.pingOutstanding = true;
        client.pingSentMs = nowMs;
        send(client, "PING\r\n");
    }
}

namespace {

void resubscribe(NatsClient& client, std::string& held, std::string_view subject,
                 std::string_view sid) {
    if (held == subject) {
        return;
    }
    // Before the greeting has gone out, the greeting itself will subscribe.
    const bool live = client.state == NatsState::Ready ||
                      (client.state == NatsState::Greeting && client.pingOutstanding);
    if (live && !held.empty()) {
        send(client, "UNSUB " + std::string(sid) + "\r\n");
    }
    held = subject;
    if (live && !held.empty()) {
        send(client, "SUB " + held + " " + std::string(sid) + "\r\n");
    }
}

}  // namespace

void subscribeNats(NatsClient& client, std::string_view subject) {
    resubscribe(client, client.subscription, subject, gameSid);
}

void subscribeNatsInbox(NatsClient& client, std::string_view subject) {
    resubscribe(client, client.inboxSubject, subject, inboxSid);
    client.deliveries.clear();
}

bool publishNats(NatsClient& client, std::string_view subject,
                 std::span<const std::uint8_t> payload, std::string_view replyTo) {
    if (client.state != NatsState::Ready) {
        return false;
    }
    std::string operation = "PUB ";
    operation += subject;
    operation += ' ';
    if (!replyTo.empty()) {
        operation += replyTo;
        operation += ' ';
    }
    operation += std::to_string(payload.size());
    operation += "\r\n";
    operation.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    operation += "\r\n";
    return send(client, operation);
}

bool requestNats(NatsClient& client, std::string_view subject) {
    if (client.state != NatsState::Ready) {
        return false;
    }
    std::string operation = "PUB ";
    operation += subject;
    operation += ' ';
    operation += client.subscription;
    operation += " 0\r\n\r\n";
    return send(client, operation);
}

void closeNats(NatsClient& client) {
    if (client.state != NatsState::Idle && client.stream.close != nullptr) {
        client.stream.close(client.stream.context);
    }
    client.state = NatsState::Idle;
}
