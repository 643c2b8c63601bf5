#pragma once

#include "DaemonCore/BreakAddresses.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Runtime/SerialQueue.h"

#include <netdb.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon {

// Resolves a session's blocked names while it is on a break, when the hosts file does not hide them, and keeps
// every address they resolve to in the daemon's shared BreakAddresses. Resolving may block for as long as the
// system resolver takes, so it runs only on the lookups queue, one batch at a time: a batch asked for while
// another is queued or running is skipped, not queued, and the next tick asks again. A name that cannot be
// resolved adds nothing.
class BreakLookups {
public:
    // The system resolver's calls, so that tests can stand in for them. The live set calls the system.
    struct Syscalls {
        std::function<int(const char* name, const char* service, const addrinfo* hints, addrinfo** found)> getaddrinfo;
        std::function<int(const sockaddr* address, socklen_t length, char* host, socklen_t hostLength, char* service,
                          socklen_t serviceLength, int flags)>
            getnameinfo;
        std::function<void(addrinfo* found)> freeaddrinfo;

        [[nodiscard]] static Syscalls live();
    };

    // The numeric addresses one name resolves to; none when it cannot be resolved.
    using Resolve = std::function<std::set<std::string>(const std::string& name)>;

    // The label of the queue the daemon gives its lookups.
    static constexpr std::string_view queueLabel = "com.example.mirelund.daemon.lookups";

    // `queue` runs every resolution; work still pending on it when this is destroyed is dropped.
    BreakLookups(std::shared_ptr<BreakAddresses> addresses, std::unique_ptr<platform::SerialQueue> queue,
                 Resolve resolve = getaddrinfo);

    // Starts one batch in the background: each name in order is resolved and its addresses are stored for
    // `session` as soon as they are known. True at once when the batch was started; false, doing nothing,
    // while an earlier batch is still queued or running. The daemon ignores the answer, as every tick of a
    // break asks again.
    bool lookUp(std::vector<std::string> names, const Uuid& session);

    // The default resolver, over the system's calls.
    [[nodiscard]] static std::set<std::string> getaddrinfo(const std::string& name);
    // The numeric texts of the stream-socket addresses of any family that `name` resolves to, leaving out
    // loopback ("127." and "::1") and unspecified ("0.0.0.0", "::") addresses, which no site is reached at.
    // An address that cannot be written as text is left out; a failed resolution gives none.
    [[nodiscard]] static std::set<std::string> numericAddresses(const std::string& name, const Syscalls& syscalls);

private:
    void resolveAll(const std::vector<std::string>& names, const Uuid& session);

    std::shared_ptr<BreakAddresses> addresses_;
    Resolve resolve_;
    std::mutex runningMutex_;
    bool running_ = false;
    // Last, so that it goes first: no queued batch outlives the members it uses.
    std::unique_ptr<platform::SerialQueue> queue_;
};

} // namespace mirelund::daemon
