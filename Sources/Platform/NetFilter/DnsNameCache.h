#pragma once

// Every name each address was given for in a DNS answer, so that a flow to the address can be matched by the
// names it may have been opened for: an address serves many names (shared hosts, content networks), and which
// of them a flow is for only its own first data can tell. A name lives for its answer's TTL, but at least a
// minute (applications keep using an answer for a while after a short TTL) and at most a day; an answer again
// renews it. Bounded whatever answers arrive: at most `namesPerAddress` names per address, where one more
// forgets the name that would lapse first, and at most `capacity` addresses, where one more forgets the
// address least recently answered or looked up. Names are kept folded to lower case without a trailing dot.
// Not synchronised: its owner calls it from one thread at a time. Times are the caller's clock readings.

#include "Platform/NetFilter/DnsAnswers.h"
#include "Platform/NetFilter/IpAddress.h"
#include "Platform/Runtime/SerialQueue.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirelund::platform {

class DnsNameCache {
public:
    static constexpr std::size_t defaultNamesPerAddress = 32;

    explicit DnsNameCache(std::size_t capacity, std::size_t namesPerAddress = defaultNamesPerAddress);

    void remember(const DnsAnswers& answers, Duration now);
    // The names still alive for the address, the most recently answered first; empty when none is.
    [[nodiscard]] std::vector<std::string> namesOf(const IpAddress& address, Duration now);
    [[nodiscard]] std::size_t size() const { return byAddress_.size(); }

private:
    struct Name {
        std::string name;
        Duration expiry;
    };
    struct Entry {
        IpAddress address;
        // Most recently answered first.
        std::vector<Name> names;
    };

    std::size_t capacity_;
    std::size_t namesPerAddress_;
    std::list<Entry> recentFirst_;
    std::unordered_map<IpAddress, std::list<Entry>::iterator, IpAddressHash> byAddress_;
};

} // namespace mirelund::platform
