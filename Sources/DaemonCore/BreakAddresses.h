#pragma once

#include "MirelundCore/Uuid.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace mirelund::daemon {

// The numeric addresses that one session's blocked names resolved to during its breaks: what the break cut
// cuts once a break is over. It holds one session's addresses at a time; the first insert for another session
// forgets the previous one's. It never holds more than `cap` addresses: further ones are dropped, so a name
// with endless answers cannot grow it without bound. Kept in memory only. Every operation may be called from
// any thread.
class BreakAddresses {
public:
    static constexpr std::size_t cap = 4096;

    // Adds `addresses` for `session`, in ascending order while room is left.
    void insert(const std::set<std::string>& addresses, const Uuid& session);
    // A copy of the kept addresses when they belong to `session`; otherwise none.
    [[nodiscard]] std::set<std::string> addresses(const Uuid& session) const;
    // Forgets the session and its addresses.
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<Uuid> session_;
    std::set<std::string> addresses_;
};

} // namespace mirelund::daemon
