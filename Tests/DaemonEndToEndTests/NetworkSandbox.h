#pragma once

// A network of the test's own, so that real packets can be filtered without touching the machine's. Made, the
// calling thread (and every process it starts from then on) is in a fresh network namespace, the near side,
// joined by a veth pair to a second namespace, the far side, that only the sandbox's server thread lives in:
//
//   near 198.51.100.1/24  <-- veth -->  far 198.51.100.2/24, .3/24 and .4/24
//
// The far side serves, on each of its addresses: a TCP echo (port 7), a TLS listener (443) that answers one byte once a
// whole first record has come, an HTTP listener (80) that answers "200 OK" once a whole request head has come,
// and a DNS server (53/udp, on the first) that answers A queries from the table the test sets and NXDOMAIN otherwise. The
// servers keep every connection open until the peer closes it, and never wait on a peer: a silent or endless
// peer costs them nothing but its buffer (bounded).
//
// Destroyed, it stops the servers and puts the calling thread back in the namespace it was in; both namespaces,
// and every rule, address and connection in them, go once the processes started in them have ended. Must be
// made and destroyed on the same thread. Needs root and iproute2; `whyNotAvailable` says why not before a
// sandbox is made.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirelund::daemon::testing {

class NetworkSandbox {
public:
    static constexpr const char* nearAddress = "198.51.100.1";
    static constexpr const char* farAddress = "198.51.100.2";
    static constexpr const char* otherFarAddress = "198.51.100.3";
    static constexpr const char* thirdFarAddress = "198.51.100.4";
    static constexpr std::uint16_t echoPort = 7;
    static constexpr std::uint16_t httpPort = 80;
    static constexpr std::uint16_t tlsPort = 443;

    // Why a sandbox cannot be made here, or nothing when it can.
    [[nodiscard]] static std::optional<std::string> whyNotAvailable();

    // Throws std::runtime_error, naming the failed step, when the namespaces cannot be made.
    NetworkSandbox();
    ~NetworkSandbox();
    NetworkSandbox(const NetworkSandbox&) = delete;
    NetworkSandbox& operator=(const NetworkSandbox&) = delete;

    // From now on the DNS server answers queries for `name` with `address` (an IPv4 address).
    void answer(const std::string& name, const std::string& address);
    // How many connections the far side's servers have accepted, and DNS queries answered, so far.
    [[nodiscard]] std::uint64_t accepted() const;
    [[nodiscard]] std::uint64_t queriesAnswered() const;
    // The far side's network namespace, for `nsenter --net=` to start a server of another program there.
    [[nodiscard]] std::string farNamespace() const;

    // Shared with the server thread; opaque to tests.
    struct Far;

private:
    void tearDown();

    int original_ = -1;
    std::shared_ptr<Far> far_;
};

} // namespace mirelund::daemon::testing
