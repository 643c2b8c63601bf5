// DNS responses. What is taken must be a host name with at most 64 addresses, and the name cache they fill
// must stay within its capacity and give back what it was last told.

#include "Platform/NetFilter/DnsAnswers.h"
#include "Platform/NetFilter/DnsNameCache.h"
#include "Platform/NetFilter/HostnameSyntax.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::platform;
    const auto answers = parseDnsAnswers(std::span(reinterpret_cast<const std::byte*>(data), size));
    if (!answers) return 0;
    if (!isHostname(answers->name) || answers->addresses.size() > 64) std::abort();
    DnsNameCache cache(4);
    cache.remember(*answers, std::chrono::seconds(0));
    if (cache.size() > 4) std::abort();
    if (!answers->addresses.empty() &&
        cache.namesOf(answers->addresses.back().address, std::chrono::seconds(1)).size() != 1)
        std::abort();
    return 0;
}
