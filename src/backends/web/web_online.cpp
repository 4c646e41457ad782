// The WebSocket byte stream, through the page's script (web_library.js),
// which holds the browser's WebSocket. The browser delivers what arrives
// between two passes of the game, into a queue that the online game reads at
// its next pass; nothing here ever waits.
#include "backends/web/web_online.h"

#include <cstdint>
#include <string>

#include "online/online_play.h"

// The page's script, linked in from web_library.js.
extern "C" {
int zendorakSocketOpen(const char* url);
int zendorakSocketState();  // 0 opening, 1 open, 2 closed
int zendorakSocketSend(const std::uint8_t* bytes, int count);
int zendorakSocketRead(std::uint8_t* buffer, int size);
void zendorakSocketClose();
double zendorakNowMs();
void zendorakRandomBytes(std::uint8_t* bytes, int count);
}

namespace {

bool openWebSocket(void* /*context*/, std::string_view address) {
    // The page speaks ws:// or wss:// only; a nats:// address is a mistake.
    if (!address.starts_with("ws://") && !address.starts_with("wss://")) {
        return false;
    }
    return zendorakSocketOpen(std::string(address).c_str()) != 0;
}

StreamStatus webSocketStatus(void* /*context*/) {
    switch (zendorakSocketState()) {
        case 0:
            return StreamStatus::Opening;
        case 1:
            return StreamStatus::Open;
        default:
            return StreamStatus::Closed;
    }
}

bool writeWebSocket(void* /*context*/, std::span<const std::uint8_t> bytes) {
    return zendorakSocketSend(bytes.data(), static_cast<int>(bytes.size())) != 0;
}

std::size_t readWebSocket(void* /*context*/, std::span<std::uint8_t> buffer) {
    return static_cast<std::size_t>(
        zendorakSocketRead(buffer.data(), static_cast<int>(buffer.size())));
}

void closeWebSocket(void* /*context*/) {
    zendorakSocketClose();
}

void noWaiting(void* /*context*/, int /*milliseconds*/) {
    // The page's clock spaces the passes out; bytes arrive between them.
}

std::uint64_t pageMs() {
    return static_cast<std::uint64_t>(zendorakNowMs());
}

void browserRandom(std::span<std::uint8_t> bytes) {
    zendorakRandomBytes(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

void provideWebOnline(void (*announceCode)(const char* code),
                      void (*announceWatchCode)(const char* code)) {
    OnlinePlatform platform;
    platform.announceCode = announceCode;
    platform.announceWatchCode = announceWatchCode;
    platform.stream = {nullptr,       openWebSocket,  webSocketStatus, writeWebSocket,
                       readWebSocket, closeWebSocket, noWaiting};
    platform.nowMs = pageMs;
    platform.fillRandom = browserRandom;
    provideOnlinePlatform(platform);  // no place for replay files in a page
}

// What the page's script calls beside the passes.
extern "C" {

// While the page is hidden its display frames stop: the script calls this
// from a timer and as messages arrive, so that the server is still answered
// and the other player hears that this game waits.
void zendorakOnlineService() {
    serviceOnlineConnection();
}

void zendorakOnlineHidden(int hidden) {
    setOnlineHidden(hidden != 0);
}

// The page is going away: the other player is told now, while it still can be.
void zendorakOnlineLeave() {
    leaveOnlineNow();
}
}
