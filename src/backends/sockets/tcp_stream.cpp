// The online game's byte stream over a non-blocking POSIX TCP socket, with a
// steady clock, the system's random bytes and the temporary directory for
// replays. Registered with online play when the program starts.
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

#include "net/server_address.h"
#include "online/online_play.h"

namespace {

constexpr int defaultServerPort = 4222;
constexpr std::size_t maxQueuedBytes = 1 << 20;

struct TcpStream {
    int socket = -1;
    StreamStatus status = StreamStatus::Closed;
    std::vector<std::uint8_t> outgoing;  // what the socket would not take yet
};

TcpStream tcp;

void closeSocket(TcpStream& stream) {
    if (stream.socket >= 0) {
        ::close(stream.socket);
    }
    stream.socket = -1;
    stream.status = StreamStatus::Closed;
    stream.outgoing.clear();
}

bool openTcp(void* /*context*/, std::string_view address) {
    closeSocket(tcp);
    std::string host;
    int port = 0;
    if (!splitServerAddress(address, host, port, defaultServerPort)) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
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

void flush() {
    while (!tcp.outgoing.empty() && tcp.status == StreamStatus::Open) {
        const ssize_t sent =
            ::send(tcp.socket, tcp.outgoing.data(), tcp.outgoing.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            tcp.outgoing.erase(tcp.outgoing.begin(), tcp.outgoing.begin() + sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            closeSocket(tcp);
        }
    }
}

StreamStatus tcpStatus(void* /*context*/) {
    if (tcp.status == StreamStatus::Opening) {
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

void waitForTcp(void* /*context*/, int milliseconds) {
    if (tcp.socket < 0) {
        // Nothing to wait on, as between two tries to reconnect: a plain
        // pause, so that waiting never spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    const short events = tcp.status == StreamStatus::Opening ? POLLOUT : POLLIN;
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
    platform.stream = {nullptr, openTcp, tcpStatus, writeTcp, readTcp, closeTcp, waitForTcp};
    platform.nowMs = steadyMs;
    platform.fillRandom = systemRandom;
    platform.replayDirectory = temporaryDirectory();
    provideOnlinePlatform(platform);
    return true;
}

// Linking this file in is what offers online play to a program.
[[maybe_unused]] const bool socketsProvided = provideSockets();

}  // namespace
