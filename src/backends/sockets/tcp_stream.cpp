// The online game's byte stream over a non-blocking POSIX TCP socket, with
// TLS for a tls:// address (tls_channel), a steady clock, the system's random
// bytes and the temporary directory for replays. Registered with online play
// when the program starts.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backends/sockets/tls_channel.h"
#include "net/server_address.h"
#include "online/online_play.h"

namespace {

constexpr std::size_t maxQueuedBytes = 1 << 20;

struct TcpStream {
    int socket = -1;
    StreamStatus status = StreamStatus::Closed;
    std::vector<std::uint8_t> outgoing;  // what the socket would not take yet
    bool secure = false;                 // tls://: nothing goes out until TLS is up
    std::string host;
    TlsChannel tls;
    StreamFailure failure;  // why it closed, kept until the next open
};

TcpStream tcp;

void closeSocket(TcpStream& stream) {
    if (!stream.tls.failure.empty() && stream.failure.text.empty()) {
        stream.failure = {stream.tls.untrusted, stream.tls.failure};
    }
    endTls(stream.tls);
    if (stream.socket >= 0) {
        ::close(stream.socket);
    }
    stream.socket = -1;
    stream.status = StreamStatus::Closed;
    stream.outgoing.clear();
}

bool openTcp(void* /*context*/, std::string_view address) {
    closeSocket(tcp);
    tcp.failure = {};
    ServerAddress parsed;
    if (!parseServerAddress(address, parsed) || parsed.scheme == ServerScheme::WebSocket ||
        parsed.scheme == ServerScheme::SecureWebSocket) {
        return false;
    }
    tcp.secure = parsed.scheme == ServerScheme::Tls;
    tcp.host = parsed.host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(parsed.host.c_str(), std::to_string(parsed.port).c_str(), &hints, &found) !=
            0 ||
        found == nullptr) {
        return false;
    }
    const int socket = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                found->ai_protocol);
    if (socket >= 0) {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        tcp.socket = socket;
        tcp.status = StreamStatus::Opening;
        if (::connect(socket, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            closeSocket(tcp);
        } else if (errno != EINPROGRESS) {
            tcp.status = StreamStatus::Open;
        }
    }
    freeaddrinfo(found);
    return tcp.socket >= 0;
}

// Sends what waits, through TLS once it is up; a tls:// stream before that
// keeps everything queued, so that no byte ever goes out in plain.
void flush() {
    if (tcp.secure && !tcp.tls.up) {
        return;
    }
    while (!tcp.outgoing.empty() && tcp.status == StreamStatus::Open) {
        const ssize_t sent =
            tcp.secure ? sendTls(tcp.tls, tcp.outgoing)
                       : ::send(tcp.socket, tcp.outgoing.data(), tcp.outgoing.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            tcp.outgoing.erase(tcp.outgoing.begin(), tcp.outgoing.begin() + sent);
        } else if (tcp.secure
                       ? sent == 0
                       : sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            closeSocket(tcp);
        }
    }
}

StreamStatus tcpStatus(void* /*context*/) {
    if (tcp.status == StreamStatus::Opening && tcp.tls.ssl != nullptr) {
        const TlsProgress progress = continueTls(tcp.tls);
        if (progress == TlsProgress::Done) {
            tcp.status = StreamStatus::Open;
        } else if (progress == TlsProgress::Failed) {
            closeSocket(tcp);
        }
    } else if (tcp.status == StreamStatus::Opening) {
        pollfd waiting{tcp.socket, POLLOUT, 0};
        if (::poll(&waiting, 1, 0) > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(tcp.socket, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0) {
                tcp.status = StreamStatus::Open;
            } else {
                closeSocket(tcp);
            }
        }
    }
    flush();
    return tcp.status;
}

bool writeTcp(void* /*context*/, std::span<const std::uint8_t> bytes) {
    if (tcp.status == StreamStatus::Closed || tcp.outgoing.size() + bytes.size() > maxQueuedBytes) {
        return false;
    }
    tcp.outgoing.insert(tcp.outgoing.end(), bytes.begin(), bytes.end());
    flush();
    return tcp.status != StreamStatus::Closed;
}

std::size_t readTcp(void* /*context*/, std::span<std::uint8_t> buffer) {
    if (tcp.status != StreamStatus::Open) {
        return 0;
    }
    if (tcp.tls.up) {
        const long got = receiveTls(tcp.tls, buffer);
        if (got < 0) {
            closeSocket(tcp);
        }
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // Before TLS, only the server's plain INFO line is read.
    const ssize_t got = ::recv(tcp.socket, buffer.data(), buffer.size(), 0);
    if (got > 0) {
        return static_cast<std::size_t>(got);
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // Closed by the server: what it sent before is already read.
        tcp.status = StreamStatus::Closed;
    }
    return 0;
}

void closeTcp(void* /*context*/) {
    closeSocket(tcp);
}

bool startTcpTls(void* /*context*/, std::string_view trustFile) {
    if (!tcp.secure || tcp.status != StreamStatus::Open || tcp.tls.ssl != nullptr) {
        return false;
    }
    tcp.status = StreamStatus::Opening;
    if (!beginTls(tcp.tls, tcp.socket, tcp.host, trustFile)) {
        closeSocket(tcp);  // the stream says why
        return true;
    }
    tcpStatus(nullptr);
    return true;
}

StreamFailure tcpFailure(void* /*context*/) {
    return tcp.failure;
}

void waitForTcp(void* /*context*/, int milliseconds) {
    if (tcp.socket < 0) {
        // Nothing to wait on, as between two tries to reconnect: a plain
        // pause, so that waiting never spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    if (tlsHasPending(tcp.tls)) {
        return;
    }
    const bool connecting = tcp.status == StreamStatus::Opening && tcp.tls.ssl == nullptr;
    const short events = connecting || tcp.tls.wantsWrite ? POLLOUT : POLLIN;
    pollfd waiting{tcp.socket, events, 0};
    ::poll(&waiting, 1, milliseconds);
}

std::uint64_t steadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void systemRandom(std::span<std::uint8_t> bytes) {
    std::random_device device;
    std::generate(bytes.begin(), bytes.end(),
                  [&device] { return static_cast<std::uint8_t>(device()); });
}

std::string temporaryDirectory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : path.string();
}

bool provideSockets() {
    OnlinePlatform platform;
    platform.stream = {nullptr,  openTcp,    tcpStatus,   writeTcp,  readTcp,
                       closeTcp, waitForTcp, startTcpTls, tcpFailure};
    platform.nowMs = steadyMs;
    platform.fillRandom = systemRandom;
    platform.replayDirectory = temporaryDirectory();
    provideOnlinePlatform(platform);
    return true;
}

// Linking this file in is what offers online play to a program.
[[maybe_unused]] const bool socketsProvided = provideSockets();

}  // namespace
