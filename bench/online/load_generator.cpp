// Many online games at once against one nats-server, at the game's message
// rate: each game is two connections, each sends a 64-byte message (about a
// Keys message) to the other every FRAMES_PER_MESSAGE frames of 10 ms (the
// game gathers up to 3 frames of keys in one message while the other has
// them in hand early, as it has at the server's own round trip, and up to 6
// while the keys stay the same: 3 by default; 1 is the old way, a message
// every frame), and every delivery's latency is taken from the send time
// written into the message. One thread, epoll.
//   zendorak_online_load HOST PORT GAMES SECONDS [FRAMES_PER_MESSAGE]
// Prints: games, messages sent and delivered, p50, p99 and max latency (ms).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
    int socket = -1;
    std::string subject;  // where it sends
    std::string pending;  // what the server sent, not yet parsed
    std::string outgoing;
};

double nowUs() {
    return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

int connectTo(const char* host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host, &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

void flush(Peer& peer) {
    while (!peer.outgoing.empty()) {
        const ssize_t sent =
            send(peer.socket, peer.outgoing.data(), peer.outgoing.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        peer.outgoing.erase(0, static_cast<std::size_t>(sent));
    }
}

// Takes whole MSG operations out of what arrived; answers PINGs.
void parse(Peer& peer, std::vector<double>& latencies, double arrivedUs) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = peer.pending.find("\r\n", at);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = peer.pending.substr(at, end - at);
        if (line.rfind("MSG ", 0) == 0) {
            const std::size_t size =
                std::strtoul(line.substr(line.rfind(' ') + 1).c_str(), nullptr, 10);
            if (peer.pending.size() < end + 2 + size + 2) {
                break;
            }
            double sentUs = 0;
            std::memcpy(&sentUs, peer.pending.data() + end + 2, sizeof sentUs);
            latencies.push_back((arrivedUs - sentUs) / 1000.0);
            at = end + 2 + size + 2;
        } else {
            if (line == "PING") {
                peer.outgoing += "PONG\r\n";
            }
            at = end + 2;
        }
    }
    peer.pending.erase(0, at);
}

// Waits up to waitUs for peers with something to read, and takes it in. The
// generator sleeps between its sends rather than spinning, so that the server
// it measures has the machine's other core to itself.
void receiveReady(int poller, double waitUs, std::vector<Peer>& peers,
                  std::vector<epoll_event>& events, std::vector<double>& latencies) {
    const auto waitNs = static_cast<long>(std::max(0.0, waitUs) * 1000.0);
    const timespec timeout{waitNs / 1000000000L, waitNs % 1000000000L};
    const int ready =
        epoll_pwait2(poller, events.data(), static_cast<int>(events.size()), &timeout, nullptr);
    for (int e = 0; e < ready; ++e) {
        Peer& peer = peers[events[static_cast<std::size_t>(e)].data.u64];
        char buffer[65536];
        const ssize_t got = recv(peer.socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            peer.pending.append(buffer, static_cast<std::size_t>(got));
            parse(peer, latencies, nowUs());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: zendorak_online_load HOST PORT GAMES SECONDS [FRAMES_PER_MESSAGE]\n");
        return 2;
    }
    const char* host = argv[1];
    const int port = std::atoi(argv[2]);
    const int games = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const int framesPerMessage = argc == 6 ? std::max(1, std::atoi(argv[5])) : 3;
    std::vector<Peer> peers(static_cast<std::size_t>(games) * 2);
    const int poller = epoll_create1(0);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        Peer& peer = peers[i];
        const std::size_t game = i / 2;
        const bool first = i % 2 == 0;
        peer.socket = connectTo(host, port);
        const std::string root = "zendorak.g2.load" + std::to_string(game);
        peer.subject = root + (first ? ".h" : ".j");
        peer.outgoing = "CONNECT {\"verbose\":false,\"pedantic\":false}\r\nSUB " + root +
                        (first ? ".j" : ".h") + " 1\r\nPING\r\n";
        flush(peer);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(poller, EPOLL_CTL_ADD, peer.socket, &event);
    }
    // Let every subscription settle before the clock starts.
    std::vector<double> latencies;
    std::vector<epoll_event> events(1024);
    const double settleUntil = nowUs() + 2e6;
    while (nowUs() < settleUntil) {
        receiveReady(poller, 10000, peers, events, latencies);
    }
    latencies.clear();
    // Each peer sends every framesPerMessage frames of 10 ms, the peers
    // spread evenly over the period: send number k is peer k mod N, due at
    // start + k * period / N.
    const double periodUs = 10000.0 * framesPerMessage;
    const double startUs = nowUs();
    const double endUs = startUs + seconds * 1e6;
    const double peerCount = static_cast<double>(peers.size());
    long sent = 0;
    double lateUs = 0;  // how far behind its schedule the generator fell, at most
    std::string payload(64, 'x');
    while (nowUs() < endUs) {
        const double now = nowUs();
        const auto due = static_cast<long>((now - startUs) / periodUs * peerCount);
        for (; sent <= due; ++sent) {
            Peer& peer = peers[static_cast<std::size_t>(sent) % peers.size()];
            const double scheduledUs = startUs + static_cast<double>(sent) * periodUs / peerCount;
            lateUs = std::max(lateUs, now - scheduledUs);
            // The latency counts from the schedule, so the generator's own
            // lateness is not hidden.
            std::memcpy(payload.data(), &scheduledUs, sizeof scheduledUs);
            peer.outgoing += "PUB " + peer.subject + " 64\r\n" + payload + "\r\n";
            flush(peer);
        }
        const double nextDueUs = startUs + static_cast<double>(sent) * periodUs / peerCount;
        receiveReady(poller, std::min(nextDueUs - nowUs(), 1000.0), peers, events, latencies);
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&latencies](double fraction) {
        return latencies.empty()
                   ? -1.0
                   : latencies[std::min(latencies.size() - 1,
                                        static_cast<std::size_t>(
                                            fraction * static_cast<double>(latencies.size())))];
    };
    std::printf(
        "games=%d sent=%ld delivered=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f "
        "generator_late_ms=%.3f\n",
        games, sent, latencies.size(), at(0.5), at(0.99),
        latencies.empty() ? -1.0 : latencies.back(), lateUs / 1000.0);
    for (Peer& peer : peers) {
        close(peer.socket);
    }
    return 0;
}
