// A TCP echo server for the demo and the network benchmarks, run on the far side of a network namespace:
//
//   NetworkEchoServer <IPv4 address>:<port>...
//
// It listens on each, prints "ok serving" once all are bound, and sends back whatever a peer sends until the
// peer closes. It never waits on a peer: a reply that does not fit the peer's window is dropped, which the
// peers that use it (one byte at a time) never meet. Runs until a signal ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <IPv4 address>:<port>...\n", argv[0]);
        return 2;
    }
    const int events = ::epoll_create1(EPOLL_CLOEXEC);
    std::set<int> listeners;
    for (int index = 1; index < argc; ++index) {
        const std::string endpoint = argv[index];
        const auto colon = endpoint.rfind(':');
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(endpoint.c_str() + colon + 1)));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (colon == std::string::npos || ::inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &at.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4096) != 0) {
            std::perror(endpoint.c_str());
            return 1;
        }
        epoll_event event{EPOLLIN, {.fd = fd}};
        ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &event);
        listeners.insert(fd);
    }
    std::printf("ok serving\n");
    std::fflush(stdout);
    epoll_event ready[256];
    char buffer[4096];
    for (;;) {
        const int count = ::epoll_wait(events, ready, 256, -1);
        for (int index = 0; index < count; ++index) {
            const int fd = ready[index].data.fd;
            if (listeners.contains(fd)) {
                for (int peer; (peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    epoll_event event{EPOLLIN, {.fd = peer}};
                    ::epoll_ctl(events, EPOLL_CTL_ADD, peer, &event);
                }
                continue;
            }
            const auto got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                (void)::send(fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
            } else if (got == 0 || errno != EAGAIN) {
                ::close(fd);
            }
        }
    }
}
