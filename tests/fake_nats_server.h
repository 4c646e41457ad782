// The server's end of the NATS client's byte stream, played by a test: what
// the client wrote, and what the server says to it next.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "net/byte_stream.h"

struct FakeServer {
    StreamStatus status = StreamStatus::Open;
    std::string fromClient;
    std::string toClient;
};

inline ByteStream fakeStream(FakeServer& server) {
    ByteStream stream;
    stream.context = &server;
    stream.open = [](void*, std::string_view) { return true; };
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

// A MSG as the server sends it; an empty `reply` is left out.
inline std::string msg(std::string_view subject, std::string_view sid, std::string_view reply,
                       std::string_view payload) {
    return "MSG " + std::string(subject) + " " + std::string(sid) + " " +
           (reply.empty() ? "" : std::string(reply) + " ") + std::to_string(payload.size()) +
           "\r\n" + std::string(payload) + "\r\n";
}
