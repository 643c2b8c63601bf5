/*
 * Joins two network namespaces by a veth pair: the constructing thread moves into the near one,
 * while a thread of the sandbox's own serves DNS, echo, TLS and HTTP in the far one. Three
 * promises order the start: the far thread reports its namespace, the constructor reports the link
 * laid, and the far thread reports its sockets listening. Each also carries a failure across, so
 * that neither side waits for one that has given up. After that the threads share only the name
 * table, the two counters and the eventfd that ends the serving loop.
 */
#include "DaemonEndToEndTests/NetworkSandbox.h"

#include "DaemonCore/BoundedProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

const std::string kIp = "/usr/sbin/ip";
constexpr const char* kNearLink = "mln-near";
constexpr const char* kFarLink = "mln-far";
// What a server keeps of a peer's bytes before it has answered; a peer that sends more is cut short.
constexpr std::size_t kKeptBytes = 64 * 1024;

// Reads errno, so it must come straight after the call that failed.
[[noreturn]] void fail(const std::string& step) { throw std::runtime_error(step + ": " + std::strerror(errno)); }

// Each side calls this on its own thread and counts on ip acting in that thread's namespace; a
// link laid out from the wrong thread would not be found.
void runIp(std::vector<std::string> arguments) {
    const auto result = BoundedProcess::run({kIp, arguments, std::nullopt, 5});
    if (result.status != 0) {
        std::string line = "ip";
        for (const auto& argument : arguments) line += " " + argument;
        throw std::runtime_error(line + " failed: " + result.output);
    }
}

// The socket belongs to the namespace of the thread that makes it, so this runs on the far thread
// after its unshare. It is non-blocking because the serving loop accepts and receives until
// nothing is left, which would otherwise hang there.
int boundSocket(int type, const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) fail("bind port " + std::to_string(port));
    if (type == SOCK_STREAM && ::listen(fd, 4096) != 0) fail("listen");
    return fd;
}

enum class Service { echo, tls, http };

// `kept` gathers the first bytes of a TLS or HTTP peer until they make a whole request; an echo
// peer leaves it empty. `answered` limits such a peer to one reply.
struct Peer {
    int fd = -1;
    Service service = Service::echo;
    std::string kept;
    bool answered = false;
};

// The name a query asks for, in lower case, and where its question ends; nothing for anything but one question.
std::optional<std::pair<std::string, std::size_t>> questionOf(const unsigned char* query, std::size_t size) {
    // The header is 12 bytes; the top bit of byte 2 marks a response, and bytes 4 and 5 count the
    // questions.
    if (size < 12 || (query[2] & 0x80) != 0 || (query[4] << 8 | query[5]) != 1) return std::nullopt;
    std::string name;
    std::size_t at = 12;
    while (at < size && query[at] != 0) {
        const std::size_t length = query[at];
        // A length above 63 is no plain label but a compression pointer or a reserved form. At
        // least one byte must follow the label, so the loop's next look at `query[at]` stays
        // inside the query.
        if (length > 63 || at + 1 + length >= size) return std::nullopt;
        if (!name.empty()) name += '.';
        for (std::size_t index = 0; index < length; ++index)
            name += static_cast<char>(std::tolower(query[at + 1 + index]));
        at += 1 + length;
    }
    // For open.example the labels take bytes 12 to 24 and the root label is byte 25, so the
    // question ends at 30; a query of fewer bytes is turned down below.
    at += 5; // the root label, type and class
    if (at > size) return std::nullopt;
    return std::pair{name, at};
}

} // namespace

// What the two threads share, held by both through a shared_ptr. `mutex` guards `names` alone;
// `threadId` is written by the constructor and not touched by the far thread.
struct NetworkSandbox::Far {
    std::mutex mutex;
    std::map<std::string, in_addr> names;
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<std::uint64_t> answered{0};
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::promise<pid_t> inNamespace;
    pid_t threadId = 0;
    std::promise<void> linked;
    std::promise<void> serving;
    std::thread thread;

    ~Far() { ::close(stop); }

    void run() {
        std::vector<int> listeners;
        try {
            // Moves this thread alone; the rest of the process stays where it was.
            if (::unshare(CLONE_NEWNET) != 0) fail("unshare");
            inNamespace.set_value(::gettid());
        } catch (...) {
            inNamespace.set_exception(std::current_exception());
            return;
        }
        try {
            // The far link does not exist until the constructor has made it. If that failed, this
            // rethrows its exception and the thread ends through the catch below.
            linked.get_future().get();
            runIp({"link", "set", "lo", "up"});
            for (const auto* address : {farAddress, otherFarAddress, thirdFarAddress}) {
                runIp({"address", "add", std::string(address) + "/24", "dev", kFarLink});
            }
            runIp({"link", "set", kFarLink, "up"});
            // The DNS socket must come first and the others in threes, since `serve` tells a
            // listener's service from its place.
            listeners = {boundSocket(SOCK_DGRAM, farAddress, 53)};
            for (const auto* address : {farAddress, otherFarAddress, thirdFarAddress}) {
                for (const auto port : {echoPort, tlsPort, httpPort}) {
                    listeners.push_back(boundSocket(SOCK_STREAM, address, port));
                }
            }
        } catch (...) {
            for (const int fd : listeners) ::close(fd);
            serving.set_exception(std::current_exception());
            return;
        }
        // Every socket is already listening here, so a connection made as soon as the constructor
        // returns finds its server.
        serving.set_value();
        serve(listeners);
        for (const int fd : listeners) ::close(fd);
    }

    // `listeners`: the DNS socket, then echo, TLS and HTTP of each address.
    void serve(const std::vector<int>& listeners) {
        constexpr Service services[] = {Service::echo, Service::tls, Service::http};
        // `watched` holds the stop event, then the listeners, then the peers: with the ten
        // listeners of `run`, the first peer is at 11.
        const std::size_t firstPeer = 1 + listeners.size();
        std::vector<Peer> peers;
        for (;;) {
            std::vector<pollfd> watched = {{stop, POLLIN, 0}};
            for (const int fd : listeners) watched.push_back({fd, POLLIN, 0});
            for (const auto& peer : peers) watched.push_back({peer.fd, POLLIN, 0});
            // An interrupted poll leaves every `revents` at zero, so the turn does nothing and the
            // next one polls again.
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) break;
            if (watched[1].revents != 0) answerQueries(listeners[0]);
            for (std::size_t index = 1; index < listeners.size(); ++index) {
                if (watched[1 + index].revents == 0) continue;
                for (int fd; (fd = ::accept4(listeners[index], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    // Listener 5, for instance, gives 4 % 3 = 1: TLS, on the second address.
                    peers.push_back({fd, services[(index - 1) % 3]});
                    ++accepted;
                }
            }
            // Peers accepted in this turn are not in `watched` yet; they are read at the next.
            std::vector<Peer> kept;
            // `peers` keeps its order and length until the loop is over, so that an index means
            // the same peer here and in `watched`.
            for (std::size_t index = 0; index < peers.size(); ++index) {
                auto& peer = peers[index];
                if (firstPeer + index < watched.size() && watched[firstPeer + index].revents != 0 && !read(peer)) {
                    ::close(peer.fd);
                    continue;
                }
                kept.push_back(std::move(peer));
            }
            peers = std::move(kept);
        }
        for (const auto& peer : peers) ::close(peer.fd);
    }

    // False once the peer has closed, reset or sent more than is kept.
    static bool read(Peer& peer) {
        char buffer[4096];
        const auto got = ::recv(peer.fd, buffer, sizeof buffer, 0);
        if (got < 0) return errno == EAGAIN || errno == EINTR;
        if (got == 0) return false;
        if (peer.service == Service::echo) {
            // A peer that does not read its echo loses it; the test's peers read.
            (void)::send(peer.fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
            return true;
        }
        if (peer.answered) return true;
        // Checked before the append, so `kept` stays within its bound.
        if (peer.kept.size() + static_cast<std::size_t>(got) > kKeptBytes) return false;
        peer.kept.append(buffer, static_cast<std::size_t>(got));
        std::string_view reply;
        if (peer.service == Service::tls) {
            const auto& k = peer.kept;
            // A TLS record has a 5-byte header whose last two bytes give the length of the rest,
            // high byte first: 0x02 0x00 means 512, so the reply waits for 517 bytes.
            if (k.size() >= 5 &&
                k.size() >= 5u + (static_cast<unsigned char>(k[3]) << 8 | static_cast<unsigned char>(k[4]))) {
                // One byte, the content type of a handshake record; no real handshake follows.
                reply = "\x16";
            }
        } else if (peer.kept.contains("\r\n\r\n")) {
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        }
        if (!reply.empty()) {
            peer.answered = true;
            peer.kept.clear();
            (void)::send(peer.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return true;
    }

    void answerQueries(int fd) {
        unsigned char query[512];
        for (;;) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const auto got = ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) return;
            const auto question = questionOf(query, static_cast<std::size_t>(got));
            if (!question) continue;
            std::optional<in_addr> address;
            {
                // The address is copied out so that the lock is let go before the reply is built
                // and sent.
                const std::lock_guard lock(mutex);
                if (const auto found = names.find(question->first); found != names.end()) address = found->second;
            }
            // Keeps the query's id and question and drops whatever followed, such as an EDNS
            // record; the counts of the later sections are set to match below.
            std::vector<unsigned char> reply(query, query + question->second);
            reply[2] = 0x84 | (query[2] & 0x01); // a response, authoritative, recursion as asked
            reply[3] = address ? 0x00 : 0x03;    // NXDOMAIN for names not in the table
            reply[6] = 0;
            reply[7] = address ? 1 : 0;
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            if (address) {
                // The owner points at the question's name; a minute to live.
                reply.insert(reply.end(), {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4});
                const auto* bytes = reinterpret_cast<const unsigned char*>(&*address);
                reply.insert(reply.end(), bytes, bytes + 4);
            }
            (void)::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            // Counts NXDOMAIN replies too, but not queries skipped as malformed.
            ++answered;
        }
    }
};

std::optional<std::string> NetworkSandbox::whyNotAvailable() {
    if (::geteuid() != 0) return "needs root to make network namespaces";
    if (::access(kIp.c_str(), X_OK) != 0) return kIp + " is missing (scripts/install-deps installs iproute2)";
    // Tries the unshare in a child, so that the test's own thread stays in its namespace; `_exit`
    // keeps the child from running the parent's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "cannot make a network namespace here";
    }
    return std::nullopt;
}

NetworkSandbox::NetworkSandbox() : far_(std::make_shared<Far>()) {
    // Opened before the thread starts and before this one moves, as the way back for `tearDown`.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) fail("open the network namespace");
    auto inFar = far_->inNamespace.get_future();
    auto serving = far_->serving.get_future();
    far_->thread = std::thread([far = far_] { far->run(); });
    try {
        const pid_t farThread = inFar.get();
        far_->threadId = farThread;
        // From here on, processes started from this thread live in the near side.
        if (::unshare(CLONE_NEWNET) != 0) fail("unshare");
        runIp({"link", "set", "lo", "up"});
        // The far end is created directly in the far thread's namespace, named by its thread id.
        runIp({"link", "add", kNearLink, "type", "veth", "peer", "name", kFarLink, "netns", std::to_string(farThread)});
        runIp({"address", "add", std::string(nearAddress) + "/24", "dev", kNearLink});
        runIp({"link", "set", kNearLink, "up"});
        far_->linked.set_value();
        serving.get();
    } catch (...) {
        try {
            // The far thread may still be waiting for the link, and the join in `tearDown` would
            // then never return. If the promise was already kept, the future_error is ignored.
            far_->linked.set_exception(std::current_exception());
        } catch (const std::future_error&) {}
        // The destructor does not run for a constructor that throws.
        tearDown();
        throw;
    }
}

NetworkSandbox::~NetworkSandbox() { tearDown(); }

// Must run on the thread that built the sandbox, since setns moves only its caller. A second call
// finds nothing left to do.
void NetworkSandbox::tearDown() {
    if (far_->thread.joinable()) {
        // Nobody reads the eventfd, so it stays ready: a stop written before `serve` begins is
        // still seen at its first poll.
        const std::uint64_t one = 1;
        (void)::write(far_->stop, &one, sizeof one);
        far_->thread.join();
    }
    if (original_ >= 0) {
        // A test thread left in the sandbox would run every later test in it.
        if (::setns(original_, CLONE_NEWNET) != 0) std::abort();
        ::close(original_);
        original_ = -1;
    }
}

// Give the name in lower case without a final dot, as `questionOf` spells it, or no query will
// match. A repeated name takes the new address from the next query on.
void NetworkSandbox::answer(const std::string& name, const std::string& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) throw std::invalid_argument("not an IPv4 address");
    const std::lock_guard lock(far_->mutex);
    far_->names[name] = parsed;
}

std::uint64_t NetworkSandbox::accepted() const { return far_->accepted.load(); }

// The path holds only while the far thread runs, that is, until `tearDown`.
std::string NetworkSandbox::farNamespace() const {
    return "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(far_->threadId) + "/ns/net";
}

std::uint64_t NetworkSandbox::queriesAnswered() const { return far_->answered.load(); }

} // namespace mirelund::daemon::testing
