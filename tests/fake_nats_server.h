// The server's end of the NATS client's byte stream, played by a test: what
// the client wrote, and what the server says to it next.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "net/byte_stream.h"

// A stream whose far end the test plays; it opens as a real one does, once
// the test says so.
struct FakeServer {
    StreamStatus status = StreamStatus::Opening;
    std::string fromClient;
    std::string toClient;
    bool openFails = false;
    std::string trustedBy;  // what startTls was given
    bool tlsStarted = false;
    StreamFailure failure;
    bool closesOnceRead = false;  // as a server that says why, then hangs up
};

// One open from the start, for tests that begin on a live connection.
inline FakeServer openFakeServer() {
    FakeServer server;
    server.status = StreamStatus::Open;
    return server;
}

inline ByteStream fakeStream(FakeServer& server) {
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
        if (server->closesOnceRead && server->toClient.empty()) {
            server->status = StreamStatus::Closed;
        }
        return count;
    };
    stream.close = [](void* context) {
        static_cast<FakeServer*>(context)->status = StreamStatus::Closed;
    };
    stream.waitForBytes = [](void*, int) {};
    stream.startTls = [](void* context, std::string_view trustFile) {
        auto* server = static_cast<FakeServer*>(context);
        server->tlsStarted = true;
        server->trustedBy = trustFile;
        server->status = StreamStatus::Opening;  // the handshake
        return true;
    };
    stream.failure = [](void* context) { return static_cast<FakeServer*>(context)->failure; };
    return stream;
}

// A MSG as the server sends it; an empty `reply` is left out.
inline std::string msg(std::string_view subject, std::string_view sid, std::string_view reply,
                       std::string_view payload) {
    return "MSG " + std::string(subject) + " " + std::string(sid) + " " +
           (reply.empty() ? "" : std::string(reply) + " ") + std::to_string(payload.size()) +
           "\r\n" + std::string(payload) + "\r\n";
}
