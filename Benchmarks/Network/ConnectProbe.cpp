// The client side of network.sh: new TCP connections to an echo server, as fast as they come.
//
//   ConnectProbe latency <address> <port> <count>
//       <count> connections one after another (after 200 unmeasured), each: connect, send one byte, read the
//       echo, close with a reset (so no port waits in TIME_WAIT). Prints "connect <median> <p99>" and
//       "exchange <median> <p99>" in microseconds: the handshake alone, and the handshake with the first byte
//       and its echo (where a flow waiting for its first data is decided).
//   ConnectProbe rate <address> <port> <seconds> <threads>
//       the same connections from <threads> threads at once for <seconds>; prints "rate <connections per second>".
//
// Exits 1 at the first connection that fails, naming the call.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in server{};

[[noreturn]] void fail(const char* call) {
    std::fprintf(stderr, "ConnectProbe: %s: %s\n", call, std::strerror(errno));
    std::exit(1);
}

struct Timing {
    double connect = 0;
    double exchange = 0;
};

Timing once() {
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) fail("connect");
    const auto connected = Clock::now();
    char byte = 'x';
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) fail("send");
    if (::recv(fd, &byte, 1, 0) != 1) fail("recv");
    const auto echoed = Clock::now();
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return {std::chrono::duration<double, std::micro>(connected - start).count(),
            std::chrono::duration<double, std::micro>(echoed - start).count()};
}

void report(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%s %.1f %.1f\n", name, values[values.size() / 2], values[values.size() * 99 / 100]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s latency <address> <port> <count> | rate <address> <port> <seconds> <threads>\n",
                     argv[0]);
        return 2;
    }
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[3])));
    if (::inet_pton(AF_INET, argv[2], &server.sin_addr) != 1) fail("inet_pton");
    if (std::strcmp(argv[1], "latency") == 0) {
        const int count = std::atoi(argv[4]);
        for (int index = 0; index < 200; ++index) (void)once();
        std::vector<double> connects;
        std::vector<double> exchanges;
        for (int index = 0; index < count; ++index) {
            const auto timing = once();
            connects.push_back(timing.connect);
            exchanges.push_back(timing.exchange);
        }
        report("connect", connects);
        report("exchange", exchanges);
        return 0;
    }
    if (argc != 6) return 2;
    const auto seconds = std::chrono::duration<double>(std::atof(argv[4]));
    std::atomic<long> done{0};
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    std::vector<std::thread> threads;
    for (int index = 0; index < std::atoi(argv[5]); ++index) {
        threads.emplace_back([&] {
            while (Clock::now() < end) {
                (void)once();
                ++done;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::printf("rate %.0f\n", static_cast<double>(done.load()) / seconds.count());
}
