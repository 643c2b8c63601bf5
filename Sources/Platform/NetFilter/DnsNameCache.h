#pragma once

// Which name each address was last given for in a DNS answer, so that a flow to the address can be matched by
// the name it was opened for. An entry lives for its answer's TTL, but at least a minute (applications keep
// using an answer for a while after a short TTL) and at most a day. At most `capacity` addresses are held:
// storing one more forgets the one least recently stored or looked up, so memory stays bounded whatever
// answers arrive. When two names share an address, the later answer wins. Not synchronised: its owner calls
// it from one thread at a time. Times are the caller's clock readings.

#include "Platform/NetFilter/DnsAnswers.h"
#include "Platform/NetFilter/IpAddress.h"
#include "Platform/Runtime/SerialQueue.h"

#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace mirelund::platform {

class DnsNameCache {
public:
    explicit DnsNameCache(std::size_t capacity);

    void remember(const DnsAnswers& answers, Duration now);
    [[nodiscard]] std::optional<std::string> nameOf(const IpAddress& address, Duration now);
    [[nodiscard]] std::size_t size() const { return byAddress_.size(); }

private:
    struct Entry {
        IpAddress address;
        std::string name;
        Duration expiry;
    };

    std::size_t capacity_;
    std::list<Entry> recentFirst_;
    std::unordered_map<IpAddress, std::list<Entry>::iterator, IpAddressHash> byAddress_;
};

} // namespace mirelund::platform
