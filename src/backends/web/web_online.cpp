// The WebSocket byte stream. The browser delivers what arrives between two
// passes of the game, into a buffer that the online game reads at its next
// pass; nothing here ever waits.
#include "backends/web/web_online.h"

#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "modes/online_play.h"

extern "C" {
// web_library.js: fills the bytes from the browser's crypto.getRandomValues.
void zendorakRandomBytes(std::uint8_t* bytes, int count);
}

namespace {

struct WebSocketStream {
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    StreamStatus status = StreamStatus::Closed;
    std::vector<std::uint8_t> incoming;
};

WebSocketStream web;

EM_BOOL onOpen(int /*type*/, const EmscriptenWebSocketOpenEvent* /*event*/, void* /*data*/) {
    web.status = StreamStatus::Open;
    return EM_TRUE;
}

EM_BOOL onMessage(int /*type*/, const EmscriptenWebSocketMessageEvent* event, void* /*data*/) {
    web.incoming.insert(web.incoming.end(), event->data, event->data + event->numBytes);
    return EM_TRUE;
}

EM_BOOL onClose(int /*type*/, const EmscriptenWebSocketCloseEvent* /*event*/, void* /*data*/) {
    web.status = StreamStatus::Closed;
    return EM_TRUE;
}

EM_BOOL onError(int /*type*/, const EmscriptenWebSocketErrorEvent* /*event*/, void* /*data*/) {
    web.status = StreamStatus::Closed;
    return EM_TRUE;
}

void forget() {
    if (web.socket > 0) {
        emscripten_websocket_close(web.socket, 1000, "");
        emscripten_websocket_delete(web.socket);
    }
    web.socket = 0;
    web.status = StreamStatus::Closed;
}

bool openWebSocket(void* /*context*/, std::string_view address) {
    forget();
    web.incoming.clear();
    // The page speaks ws:// or wss:// only; a nats:// address is a mistake.
    if (!address.starts_with("ws://") && !address.starts_with("wss://")) {
        return false;
    }
    const std::string url(address);
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) {
        return false;
    }
    web.socket = socket;
    web.status = StreamStatus::Opening;
    emscripten_websocket_set_onopen_callback(socket, nullptr, onOpen);
    emscripten_websocket_set_onmessage_callback(socket, nullptr, onMessage);
    emscripten_websocket_set_onclose_callback(socket, nullptr, onClose);
    emscripten_websocket_set_onerror_callback(socket, nullptr, onError);
    return true;
}

StreamStatus webSocketStatus(void* /*context*/) {
    return web.status;
}

bool writeWebSocket(void* /*context*/, std::span<const std::uint8_t> bytes) {
    if (web.status != StreamStatus::Open) {
        return web.status == StreamStatus::Opening;
    }
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    if (emscripten_websocket_send_binary(web.socket, copy.data(),
                                         static_cast<std::uint32_t>(copy.size())) !=
        EMSCRIPTEN_RESULT_SUCCESS) {
        web.status = StreamStatus::Closed;
    }
    return web.status == StreamStatus::Open;
}

std::size_t readWebSocket(void* /*context*/, std::span<std::uint8_t> buffer) {
    const std::size_t count = std::min(buffer.size(), web.incoming.size());
    std::copy_n(web.incoming.begin(), count, buffer.begin());
    web.incoming.erase(web.incoming.begin(), web.incoming.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void closeWebSocket(void* /*context*/) {
    forget();
}

void noWaiting(void* /*context*/, int /*milliseconds*/) {
    // The page's clock spaces the passes out; bytes arrive between them.
}

std::uint64_t pageMs() {
    return static_cast<std::uint64_t>(emscripten_get_now());
}

void browserRandom(std::span<std::uint8_t> bytes) {
    zendorakRandomBytes(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

void provideWebOnline() {
    OnlinePlatform platform;
    platform.stream = {nullptr,        openWebSocket,  webSocketStatus, writeWebSocket,
                       readWebSocket,  closeWebSocket, noWaiting};
    platform.nowMs = pageMs;
    platform.fillRandom = browserRandom;
    provideOnlinePlatform(platform);  // no place for replay files in a page
}
