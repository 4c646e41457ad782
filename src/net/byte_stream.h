// A connection to the message server as a plain stream of bytes, whatever
// carries it: a TCP socket on the desktop, a WebSocket in the page, an
// in-process link in tests. The online game sees only these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class StreamStatus : std::uint8_t { Opening, Open, Closed };

struct ByteStream {
    void* context = nullptr;
    // Starts connecting to the server's address (nats://HOST:PORT or
    // ws://HOST:PORT); false when it cannot even start.
    bool (*open)(void* context, std::string_view address) = nullptr;
    StreamStatus (*status)(void* context) = nullptr;
    // Queues every byte for sending; false once the stream is closed.
    bool (*write)(void* context, std::span<const std::uint8_t> bytes) = nullptr;
    // What has arrived, at most buffer.size() bytes; 0 when nothing has.
    std::size_t (*read)(void* context, std::span<std::uint8_t> buffer) = nullptr;
    void (*close)(void* context) = nullptr;
    // Waits up to this long for bytes to arrive; may return at once.
    void (*waitForBytes)(void* context, int milliseconds) = nullptr;
};
