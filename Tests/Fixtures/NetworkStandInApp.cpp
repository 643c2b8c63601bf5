// An app whose connections the content filter judges, for the tests and the demo that run in a network namespace.
// The build makes two of it that differ only in a constant (NETWORK_STAND_IN_NAME), so each has content of its
// own and an installed-app index tells them apart.
//
//   <program> tcp <host> <port> [<dns server>]    connects, sends "ping\n" and waits for it to come back
//   <program> tls <host> <port> [<dns server>]    connects and sends a ClientHello naming <host>; waits for a reply
//   <program> http <host> <port> [<dns server>]   connects and sends a GET with "Host: <host>"; waits for a reply
//   <program> hold <host> <port> [<dns server>]   connects, prints "ok connected", then for each line read on
//                                                 its input sends one byte and waits for its echo
//   <program> udplite <address> <port>            sends "ping\n" over UDP-Lite to a peer of its own at <address>
//                                                 (IPv4 or IPv6), which echoes it
//   <program> dstopts <address> <port>            the same over TCP and IPv6, each packet carrying a
//                                                 destination-options header (needs CAP_NET_RAW)
//   <program> lend <app> <port> <address>         opens a TCP socket, hands it to <app> run as "borrow", and
//                                                 keeps it until <app> ends; prints nothing of its own
//   <program> borrow <address> <port>             connects the socket on descriptor 3, then as "tcp"
//   <program> tls-split|http-split|tls-byte ...   as tls or http, the first data sent in pieces 20 ms apart:
//                                                 thirds, the Host header cut twice, or one byte then the rest
//   <program> http-absolute <target>,<host> ...   a GET of "http://<target>/" with "Host: <host>"
//   <program> window                              shows a window of its own on $DISPLAY until it is ended
//
// A host that is not an IPv4 address is looked up with one A query to the DNS server (port 53), unless it is
// given as <name>@<address>: then the app connects to the address and names <name> in its ClientHello or Host,
// as a client that knows the address already does. Each attempt
// prints one line: "ok <what>" or "failed <why>", where why is "refused", "reset", "unreachable", "timed out",
// "closed" or the failed call's error. Every wait is bounded (kWaitMilliseconds), so a dropped packet is a "timed out", never a
// hang. The exit status is 0 once the first line is "ok", 1 otherwise.

#include "Fixtures/StandInWindow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifndef NETWORK_STAND_IN_NAME
#error "the build names the stand-in app"
#endif

namespace {

// Kept in the binary so that the two builds differ in content.
[[gnu::used]] const char kName[] = NETWORK_STAND_IN_NAME;
constexpr int kWaitMilliseconds = 3000;

struct Failure {
    std::string why;
};

std::string describeErrno(int error) {
    switch (error) {
    case ECONNREFUSED: return "refused";
    case ECONNRESET:
    case EPIPE: return "reset";
    case ETIMEDOUT: return "timed out";
    // What a refusal by ICMP (administratively prohibited) looks like to a connected socket.
    case EHOSTUNREACH: return "unreachable";
    default: return std::strerror(error);
    }
}

bool waitFor(int fd, short events) {
    pollfd watched{fd, events, 0};
    return ::poll(&watched, 1, kWaitMilliseconds) == 1;
}

std::vector<unsigned char> dnsQuery(const std::string& name, std::uint16_t id) {
    std::vector<unsigned char> query = {
        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        query.push_back(static_cast<unsigned char>(dot - start));
        query.insert(query.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    query.insert(query.end(), {0, 0, 1, 0, 1});
    return query;
}

// The first A record of the answer; the reply is trusted to be the server's, as this is a test's own network.
std::optional<in_addr> firstAddress(const unsigned char* reply, std::size_t size, std::size_t questionEnd) {
    if (size < 12 || (reply[3] & 0x0f) != 0) return std::nullopt;
    const int answers = reply[6] << 8 | reply[7];
    std::size_t at = questionEnd;
    for (int index = 0; index < answers && at + 12 <= size; ++index) {
        // Owner names are compressed pointers in our server's answers, or plain labels in anyone else's.
        if ((reply[at] & 0xc0) == 0xc0) {
            at += 2;
        } else {
            while (at < size && reply[at] != 0) at += reply[at] + 1u;
            ++at;
        }
        if (at + 10 > size) break;
        const int type = reply[at] << 8 | reply[at + 1];
        const std::size_t length = reply[at + 8] << 8 | reply[at + 9];
        at += 10;
        if (type == 1 && length == 4 && at + 4 <= size) {
            in_addr address{};
            std::memcpy(&address, reply + at, 4);
            return address;
        }
        at += length;
    }
    return std::nullopt;
}

in_addr resolve(const std::string& host, const char* dnsServer) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address;
    if (!dnsServer) throw Failure{"no DNS server to look up " + host};
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(53);
    if (::inet_pton(AF_INET, dnsServer, &server.sin_addr) != 1) throw Failure{"bad DNS server"};
    // Connected, as the C library's resolver does, so that a refusal is heard rather than waited out.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto query = dnsQuery(host, static_cast<std::uint16_t>(::getpid()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        ::send(fd, query.data(), query.size(), 0) < 0) {
        throw Failure{describeErrno(errno)};
    }
    if (!waitFor(fd, POLLIN)) throw Failure{"timed out"};
    unsigned char reply[512];
    const auto got = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    if (got < 0) throw Failure{describeErrno(errno)};
    const auto found = firstAddress(reply, static_cast<std::size_t>(got), query.size());
    if (!found) throw Failure{"no address for " + host};
    return *found;
}

int connectOn(int fd, in_addr address, std::uint16_t port) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = address;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        throw Failure{describeErrno(errno)};
    }
    if (!waitFor(fd, POLLOUT)) throw Failure{"timed out"};
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) throw Failure{describeErrno(error)};
    return fd;
}

int connectTo(in_addr address, std::uint16_t port) {
    return connectOn(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), address, port);
}

void sendAll(int fd, const std::vector<unsigned char>& bytes) {
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        throw Failure{describeErrno(errno)};
    }
}

// Waits for `wanted` bytes of reply.
void awaitReply(int fd, std::size_t wanted) {
    std::size_t got = 0;
    unsigned char buffer[4096];
    while (got < wanted) {
        if (!waitFor(fd, POLLIN)) throw Failure{"timed out"};
        const auto read = ::recv(fd, buffer, sizeof buffer, 0);
        if (read < 0) throw Failure{describeErrno(errno)};
        if (read == 0) throw Failure{"closed"};
        got += static_cast<std::size_t>(read);
    }
}

void put16(std::vector<unsigned char>& bytes, std::size_t value) {
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
}

// A TLS 1.2 ClientHello with one cipher suite and the server-name extension alone.
std::vector<unsigned char> clientHello(const std::string& name) {
    std::vector<unsigned char> serverName;
    put16(serverName, name.size() + 3); // the list
    serverName.push_back(0);            // host_name
    put16(serverName, name.size());
    serverName.insert(serverName.end(), name.begin(), name.end());
    std::vector<unsigned char> extensions = {0, 0};
    put16(extensions, serverName.size());
    extensions.insert(extensions.end(), serverName.begin(), serverName.end());

    std::vector<unsigned char> body = {0x03, 0x03};
    body.insert(body.end(), 32, 0x5a);           // random
    body.push_back(0);                           // no session id
    body.insert(body.end(), {0, 2, 0x13, 0x01}); // one cipher suite
    body.insert(body.end(), {1, 0});             // null compression
    put16(body, extensions.size());
    body.insert(body.end(), extensions.begin(), extensions.end());

    std::vector<unsigned char> handshake = {0x01, 0, 0, 0};
    handshake[2] = static_cast<unsigned char>(body.size() >> 8);
    handshake[3] = static_cast<unsigned char>(body.size());
    handshake.insert(handshake.end(), body.begin(), body.end());
    std::vector<unsigned char> record = {0x16, 0x03, 0x01};
    put16(record, handshake.size());
    record.insert(record.end(), handshake.begin(), handshake.end());
    return record;
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// <address>:<port> as a socket address of its family.
sockaddr_storage socketAddress(const std::string& address, std::uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        length = sizeof v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    } else {
        throw Failure{"bad address " + address};
    }
    return storage;
}

// Sends "ping\n" from a client socket of `type` and `protocol` to a peer of this process at <address>:<port>,
// which echoes it, and waits for the echo. `prepare` sets the client's options.
template <class Prepare>
void echoThroughOwnPeer(const std::string& address, std::uint16_t port, int type, int protocol, Prepare prepare) {
    socklen_t length = 0;
    const auto peerAddress = socketAddress(address, port, length);
    const auto* at = reinterpret_cast<const sockaddr*>(&peerAddress);
    const int peer = ::socket(peerAddress.ss_family, type | SOCK_CLOEXEC, protocol);
    if (peer < 0 || ::bind(peer, at, length) != 0 || (type == SOCK_STREAM && ::listen(peer, 1) != 0))
        throw Failure{describeErrno(errno)};
    int client = ::socket(peerAddress.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    prepare(client);
    if (::connect(client, at, length) != 0 && errno != EINPROGRESS) throw Failure{describeErrno(errno)};
    if (type == SOCK_STREAM) {
        if (!waitFor(client, POLLOUT)) throw Failure{"timed out"};
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) throw Failure{describeErrno(error)};
    }
    sendAll(client, bytesOf("ping\n"));
    int far = peer;
    if (type == SOCK_STREAM) far = ::accept4(peer, nullptr, nullptr, SOCK_CLOEXEC);
    // A refused datagram never reaches the peer: the client hears of it instead.
    pollfd ready[2] = {{far, POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(ready, 2, kWaitMilliseconds) <= 0) throw Failure{"timed out"};
    if (ready[0].revents & POLLIN) {
        char buffer[64];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const auto got = ::recvfrom(far, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got > 0)
            (void)::sendto(far, buffer, static_cast<std::size_t>(got), 0,
                           type == SOCK_STREAM ? nullptr : reinterpret_cast<sockaddr*>(&from),
                           type == SOCK_STREAM ? 0 : fromLength);
    }
    awaitReply(client, 5);
}

// A destination-options header of eight bytes holding one PadN option.
void carryDestinationOptions(int fd) {
    const unsigned char options[8] = {0, 0, 1, 4, 0, 0, 0, 0};
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_DSTOPTS, options, sizeof options) != 0)
        throw Failure{"destination options: " + describeErrno(errno)};
}

// Runs `app` as "borrow" with a fresh TCP socket of this process's on its descriptor 3, keeping its own copy
// until `app` ends.
int lend(const char* app, const std::string& address, const std::string& port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(socket, 3);
        ::execl(app, app, "borrow", address.c_str(), port.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(socket);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<unsigned char> httpGet(const std::string& target, const std::string& host) {
    return bytesOf("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

// `bytes` cut at `cuts`, each piece sent 20 ms after the one before.
void sendInPieces(int fd, const std::vector<unsigned char>& bytes, std::vector<std::size_t> cuts) {
    cuts.push_back(bytes.size());
    std::size_t from = 0;
    for (const auto cut : cuts) {
        if (from > 0) ::usleep(20'000);
        sendAll(fd, {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(cut)});
        from = cut;
    }
}

int run(int argc, char** argv) {
    // Alpha's window red, Bravo's blue.
    if (argc == 2 && std::string(argv[1]) == "window")
        return mirelund::testing::showStandInWindow(kName, kName[0] == 'A' ? 0xC0392B : 0x2471A3);
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " tcp|tls|http|hold <host> <port> [<dns server>]\n";
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "lend" && argc == 5) return lend(argv[2], argv[4], argv[3]);
    if (mode == "udplite" || mode == "dstopts") {
        const auto peerPort = static_cast<std::uint16_t>(std::stoi(argv[3]));
        if (mode == "udplite") echoThroughOwnPeer(argv[2], peerPort, SOCK_DGRAM, IPPROTO_UDPLITE, [](int) {});
        else echoThroughOwnPeer(argv[2], peerPort, SOCK_STREAM, 0, carryDestinationOptions);
        std::cout << "ok " << mode << std::endl;
        return 0;
    }
    std::string host = argv[2];
    std::string address = host;
    if (const auto at = host.find('@'); at != std::string::npos) {
        address = host.substr(at + 1);
        host.resize(at);
    }
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[3]));
    const char* dnsServer = argc == 5 ? argv[4] : nullptr;
    const int fd = mode == "borrow" ? connectOn(3, resolve(address, dnsServer), port)
                                    : connectTo(resolve(address, dnsServer), port);
    if (mode == "tcp" || mode == "borrow") {
        sendAll(fd, bytesOf("ping\n"));
        awaitReply(fd, 5);
    } else if (mode == "tls") {
        sendAll(fd, clientHello(host));
        awaitReply(fd, 1);
    } else if (mode == "http") {
        sendAll(fd, httpGet("/", host));
        awaitReply(fd, 1);
    } else if (mode == "tls-split" || mode == "tls-byte") {
        const auto hello = clientHello(host);
        if (mode == "tls-byte") sendInPieces(fd, hello, {1});
        else sendInPieces(fd, hello, {hello.size() / 3, 2 * hello.size() / 3});
        awaitReply(fd, 1);
    } else if (mode == "http-split") {
        const auto head = httpGet("/", host);
        const auto value = std::string(head.begin(), head.end()).find("Host: ") + 6;
        sendInPieces(fd, head, {value - 4, value + host.size() / 2});
        awaitReply(fd, 1);
    } else if (mode == "http-absolute") {
        const auto comma = host.find(',');
        sendAll(fd, httpGet("http://" + host.substr(0, comma) + "/", host.substr(comma + 1)));
        awaitReply(fd, 1);
    } else if (mode == "hold") {
        std::cout << "ok connected" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
            try {
                sendAll(fd, {'x'});
                awaitReply(fd, 1);
                std::cout << "ok echoed" << std::endl;
            } catch (const Failure& failure) { std::cout << "failed " << failure.why << std::endl; }
        }
        return 0;
    } else {
        throw Failure{"unknown mode " + mode};
    }
    std::cout << "ok " << mode << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::cout << "failed " << failure.why << std::endl;
        return 1;
    }
}
