// A connection to the message server as a plain stream of bytes, whatever
// carries it: a TCP socket on the desktop, a WebSocket in the page, an
// in-process link in tests. The online game sees only these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class StreamStatus : std::uint8_t { Opening, Open, Closed };

// Why a stream closed, when it can tell more than that it did.
struct StreamFailure {
    bool untrusted = false;  // the server's certificate was not accepted
    std::string text;        // e.g. "self-signed certificate"; empty: nothing known
};

struct ByteStream {
    void* context = nullptr;
    // Starts connecting to the server's address (nats://HOST:PORT,
    // tls://HOST:PORT or ws(s)://HOST:PORT/PATH); false when it cannot even
    // start. A tls:// stream sends nothing until startTls has secured it.
    bool (*open)(void* context, std::string_view address) = nullptr;
    StreamStatus (*status)(void* context) = nullptr;
    // Queues every byte for sending; false once the stream is closed.
    bool (*write)(void* context, std::span<const std::uint8_t> bytes) = nullptr;
    // What has arrived, at most buffer.size() bytes; 0 when nothing has.
    std::size_t (*read)(void* context, std::span<std::uint8_t> buffer) = nullptr;
    void (*close)(void* context) = nullptr;
    // Waits up to this long for bytes to arrive; may return at once.
    void (*waitForBytes)(void* context, int milliseconds) = nullptr;
    // tls:// only, once the server's plain INFO line is in: the stream is
    // Opening again until the TLS handshake is done. The server's certificate
    // is checked against the CA certificates in `trustFile` (PEM) or, when it
    // is empty, the system's. nullptr: a stream that cannot speak TLS.
    bool (*startTls)(void* context, std::string_view trustFile) = nullptr;
    // nullptr: a stream that cannot say why it closed.
    StreamFailure (*failure)(void* context) = nullptr;
};
