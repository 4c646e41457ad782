// Many online games at once against one nats-server, each player sending
// what the game sends: every player runs the game's own lockstep, one pass
// per 10 ms of frames, samples keys that change now and then as a player's
// do, sends a sealed Keys message whenever keysDue says so and, while it
// waits for the other's keys, again whenever keysResendDue says so. A
// waiting player's next pass comes when a message for it arrives or its
// resend is due, not every 1 ms as the game polls: the same messages at the
// same moments, without thousands of idle polls a second crowding out the
// server it measures. Every message is sealed and opened with the game's
// code, and the other's keys move its lockstep. One thread, epoll.
//
// Each delivery is timed from its send (looked up by the sender's sequence
// number) to when this thread read it, and to when it reached the player's
// socket (the kernel's receive stamp). The first includes the generator's
// own lag in serving every player from one thread; the second is the
// server's delivery alone.
//   zendorak_online_load HOST PORT GAMES SECONDS [every-frame]
// every-frame: a message every frame, the way before batching, for
// comparison.
// Prints: games, messages sent (and of them resent) and delivered, p50, p99
// and max latency (ms), p50 and p99 to the socket, frames run, messages a
// frame, frames that waited, refused and dropped messages, the priority it
// ran at.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "online/online_lockstep.h"
#include "online/online_message.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double frameUs = 10000;
constexpr double heldBackUs = 1000;
// A waiting player with nothing to resend looks again this long after, if no
// message wakes it first: only a message can give it something to resend.
constexpr double idleWaitUs = 1e6;
constexpr std::size_t sentRingSize = 4096;
// The generator stands for every game's players, each on a machine of
// their own, so their pace and their reading must not wait behind the
// server it measures: it asks for the highest priority (root may have it),
// and the server gets what the players leave of the machine.
constexpr int playersPriority = -20;

struct Peer {
    int socket = -1;
    std::uint8_t player = 1;
    std::string subject;  // where it sends
    std::string pending;  // what the server sent, not yet parsed
    std::string outgoing;
    Lockstep lockstep;
    MessageFilter filter;
    std::uint32_t sequence = 0;
    Bytes32 sendKey{};
    Bytes32 receiveKey{};
    std::mt19937 hands;
    std::uint8_t held = 0;  // the keys this player holds now
    bool frameWaited = false;
    bool waiting = false;          // for the other's keys: a message arriving wakes it
    std::uint32_t generation = 0;  // of its pass in the queue; older ones are void
    double lastSentUs = 0;
    std::array<double, sentRingSize> sentUs{};  // by sequence number
};

struct Totals {
    long sent = 0;
    long resent = 0;  // of those, sent again while a frame waited
    long frames = 0;
    long waitedFrames = 0;
    long refused = 0;
    long dropped = 0;  // did not open or failed the filter
    double lateUs = 0;
    std::vector<double> latencies;        // to when the generator read it
    std::vector<double> socketLatencies;  // to when it reached the socket
};

double nowUs() {
    return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

// The kernel stamps what arrives with the wall clock; the generator keeps
// time by the steady one. A run is seconds long, so one offset serves.
double wallMinusSteadyUs() {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    return static_cast<double>(wall.tv_sec) * 1e6 + static_cast<double>(wall.tv_nsec) / 1e3 -
           nowUs();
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
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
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

// A player's hands: mostly still, now and then an arrow held for a while,
// Enter tapped, or nothing; the keys change every second or so.
std::uint8_t sampleHands(Peer& peer) {
    constexpr std::array<std::uint8_t, 6> choices = {0,          keybit::left, keybit::right,
                                                     keybit::up, keybit::down, keybit::enter};
    if (peer.hands() % 80 == 0) {
        peer.held = choices[peer.hands() % choices.size()];
    } else if (peer.held == keybit::enter) {
        peer.held = 0;  // a tap
    }
    return peer.held;
}

void sendKeys(Peer& peer, Totals& totals, double now) {
    OnlineMessage message = keysMessage(peer.lockstep);
    keysSent(peer.lockstep, message);
    message.sender = peer.player;
    message.sequence = ++peer.sequence;
    const std::vector<std::uint8_t> bytes = encodeMessage(message, peer.sendKey);
    peer.sentUs[message.sequence % sentRingSize] = now;
    peer.outgoing += "PUB " + peer.subject + " " + std::to_string(bytes.size()) + "\r\n";
    peer.outgoing.append(bytes.begin(), bytes.end());
    peer.outgoing += "\r\n";
    flush(peer);
    peer.lastSentUs = now;
    ++totals.sent;
}

// One pass of the game's online hook; answers when the next pass is due.
double runPass(Peer& peer, Totals& totals, double due, double now, bool everyFrame) {
    Lockstep& lockstep = peer.lockstep;
    while (wantsLocalKeys(lockstep)) {
        addLocalKeys(lockstep, sampleHands(peer));
    }
    if (everyFrame ? lockstep.localSent < lockstep.localSampled : keysDue(lockstep)) {
        sendKeys(peer, totals, now);
    }
    if (holdToKeepEven(lockstep)) {
        return now + heldBackUs;
    }
    if (frameReady(lockstep)) {
        ++totals.frames;
        if (peer.frameWaited) {
            peer.frameWaited = false;
            ++totals.waitedFrames;
        }
        if (finishFrame(lockstep)) {
            // Both sides' state is the same: the frame number stands for it.
            addCheckpoint(lockstep, lockstep.nextFrame * 0x9E3779B97F4A7C15ULL);
        }
        return std::max(due + frameUs, now);
    }
    peer.frameWaited = true;
    // The game counts whole milliseconds since it last sent.
    if (keysResendDue(lockstep, static_cast<std::uint64_t>((now - peer.lastSentUs) / 1000))) {
        sendKeys(peer, totals, now);
        ++totals.resent;
    }
    peer.waiting = true;
    return otherLacksNews(lockstep) ? peer.lastSentUs + 1000.0 * lockstep.resendAfterMs
                                    : now + idleWaitUs;
}

// Takes whole MSG operations out of what arrived, opens each as the game
// does and gives its keys to the lockstep; answers PINGs.
using Due = std::tuple<double, std::size_t, std::uint32_t>;  // when, peer, generation
using Passes = std::priority_queue<Due, std::vector<Due>, std::greater<>>;

void parse(Peer& peer, const std::vector<Peer>& peers, std::size_t self, Totals& totals,
           double readUs, double reachedUs, Passes& passes) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = peer.pending.find("\r\n", at);
        if (end == std::string::npos) {
            break;
        }
        if (peer.pending.compare(at, 4, "MSG ") == 0) {
            const std::size_t sizeAt = peer.pending.rfind(' ', end) + 1;
            const std::size_t size = std::strtoul(peer.pending.c_str() + sizeAt, nullptr, 10);
            if (peer.pending.size() < end + 2 + size + 2) {
                break;
            }
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(peer.pending.data()) + end + 2, size);
            OnlineMessage message;
            if (receiveMessage(peer.filter, bytes, peer.receiveKey, message) ==
                DecodeResult::Accepted) {
                const Peer& other = peers[self ^ 1U];
                const double sentUs = other.sentUs[message.sequence % sentRingSize];
                totals.latencies.push_back((readUs - sentUs) / 1000.0);
                totals.socketLatencies.push_back((reachedUs - sentUs) / 1000.0);
                if (message.kind == MessageKind::Keys && !takePeerKeys(peer.lockstep, message)) {
                    ++totals.refused;
                }
                if (peer.waiting) {
                    peer.waiting = false;
                    passes.emplace(readUs, self, ++peer.generation);
                }
            } else {
                ++totals.dropped;
            }
            at = end + 2 + size + 2;
        } else {
            if (peer.pending.compare(at, end - at, "PING") == 0) {
                peer.outgoing += "PONG\r\n";
                flush(peer);
            }
            at = end + 2;
        }
    }
    peer.pending.erase(0, at);
}

// When what one read took in reached the socket: the kernel's stamp of the
// last segment read, or the read itself if there is none.
double reachedUs(msghdr& header, double readUs) {
    static const double offsetUs = wallMinusSteadyUs();
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr;
         part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SO_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
            return static_cast<double>(stamp.tv_sec) * 1e6 +
                   static_cast<double>(stamp.tv_nsec) / 1e3 - offsetUs;
        }
    }
    return readUs;
}

// Waits up to waitUs for peers with something to read, and takes it in. The
// generator sleeps between its passes rather than spinning, so that the
// server it measures has the machine's other core to itself.
void receiveReady(int poller, double waitUs, std::vector<Peer>& peers,
                  std::vector<epoll_event>& events, Totals& totals, Passes& passes) {
    const auto waitNs = static_cast<long>(std::max(0.0, waitUs) * 1000.0);
    const timespec timeout{waitNs / 1000000000L, waitNs % 1000000000L};
    const int ready =
        epoll_pwait2(poller, events.data(), static_cast<int>(events.size()), &timeout, nullptr);
    for (int e = 0; e < ready; ++e) {
        const std::size_t index = events[static_cast<std::size_t>(e)].data.u64;
        Peer& peer = peers[index];
        char buffer[65536];
        iovec into{buffer, sizeof buffer};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
        msghdr header{};
        header.msg_iov = &into;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        const ssize_t got = recvmsg(peer.socket, &header, 0);
        if (got > 0) {
            const double readUs = nowUs();
            peer.pending.append(buffer, static_cast<std::size_t>(got));
            parse(peer, peers, index, totals, readUs, reachedUs(header, readUs), passes);
        }
    }
}

double at(const std::vector<double>& sorted, double fraction) {
    return sorted.empty()
               ? -1.0
               : sorted[std::min(
                     sorted.size() - 1,
                     static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 5 && argc != 6) || sodium_init() < 0) {
        std::fprintf(stderr, "usage: zendorak_online_load HOST PORT GAMES SECONDS [every-frame]\n");
        return 2;
    }
    const char* host = argv[1];
    const int port = std::atoi(argv[2]);
    const int games = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const bool everyFrame = argc == 6 && std::strcmp(argv[5], "every-frame") == 0;
    setpriority(PRIO_PROCESS, 0, playersPriority);  // as much as it may have
    std::vector<Peer> peers(static_cast<std::size_t>(games) * 2);
    const int poller = epoll_create1(0);
    for (std::size_t i = 0; i < peers.size(); i += 2) {
        Bytes32 hostKey{};
        Bytes32 joinKey{};
        randombytes_buf(hostKey.data(), hostKey.size());
        randombytes_buf(joinKey.data(), joinKey.size());
        const std::string root = "zendorak.g2.load" + std::to_string(i / 2);
        for (std::size_t side = 0; side < 2; ++side) {
            Peer& peer = peers[i + side];
            peer.player = static_cast<std::uint8_t>(1 + side);
            peer.sendKey = side == 0 ? hostKey : joinKey;
            peer.receiveKey = side == 0 ? joinKey : hostKey;
            peer.filter.expectedSender = static_cast<std::uint8_t>(2 - side);
            peer.hands.seed(static_cast<std::uint32_t>(i + side));
            startLockstep(peer.lockstep, peer.player, defaultInputDelay);
            peer.socket = connectTo(host, port);
            peer.subject = root + (side == 0 ? ".h" : ".j");
            peer.outgoing = "CONNECT {\"verbose\":false,\"pedantic\":false}\r\nSUB " + root +
                            (side == 0 ? ".j" : ".h") + " 1\r\nPING\r\n";
            flush(peer);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i + side;
            epoll_ctl(poller, EPOLL_CTL_ADD, peer.socket, &event);
        }
    }
    // Let every subscription settle before the clock starts.
    Totals totals;
    Passes passes;
    std::vector<epoll_event> events(1024);
    const double settleUntil = nowUs() + 2e6;
    while (nowUs() < settleUntil) {
        receiveReady(poller, 10000, peers, events, totals, passes);
    }
    totals = Totals{};
    // The passes, soonest first; the players' first passes spread evenly
    // over one frame, as games that started at random moments.
    const double startUs = nowUs();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        passes.emplace(
            startUs + frameUs * static_cast<double>(i) / static_cast<double>(peers.size()), i, 0);
    }
    const double endUs = startUs + seconds * 1e6;
    while (nowUs() < endUs) {
        double now = nowUs();
        while (!passes.empty() && std::get<0>(passes.top()) <= now) {
            const auto [due, index, generation] = passes.top();
            passes.pop();
            Peer& peer = peers[index];
            if (generation != peer.generation) {
                continue;  // woken by a message since
            }
            peer.waiting = false;
            totals.lateUs = std::max(totals.lateUs, now - due);
            passes.emplace(runPass(peer, totals, due, now, everyFrame), index, ++peer.generation);
            now = nowUs();
        }
        receiveReady(poller, std::min(std::get<0>(passes.top()) - nowUs(), 1000.0), peers, events,
                     totals, passes);
    }
    // What is on its way still arrives, late or not; what never does is lost.
    const double drainUntil = nowUs() + 500000;
    while (nowUs() < drainUntil) {
        receiveReady(poller, 10000, peers, events, totals, passes);
    }
    std::sort(totals.latencies.begin(), totals.latencies.end());
    std::sort(totals.socketLatencies.begin(), totals.socketLatencies.end());
    std::printf(
        "games=%d sent=%ld resent=%ld delivered=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f "
        "socket_p50_ms=%.3f socket_p99_ms=%.3f generator_late_ms=%.3f frames=%ld "
        "messages_a_frame=%.3f waited_frames=%ld refused=%ld dropped=%ld priority=%d\n",
        games, totals.sent, totals.resent, totals.latencies.size(), at(totals.latencies, 0.5),
        at(totals.latencies, 0.99), totals.latencies.empty() ? -1.0 : totals.latencies.back(),
        at(totals.socketLatencies, 0.5), at(totals.socketLatencies, 0.99), totals.lateUs / 1000.0,
        totals.frames,
        static_cast<double>(totals.sent) / static_cast<double>(std::max(1L, totals.frames)),
        totals.waitedFrames, totals.refused, totals.dropped, getpriority(PRIO_PROCESS, 0));
    for (Peer& peer : peers) {
        close(peer.socket);
    }
    return 0;
}
