// Hosts files. The regions found must lie in the file, in order, apart, each opening with the begin marker, and
// are found the same when the file comes in pieces; a block applied to the file and applied again gives the same
// bytes, so no line of the user's turns into a marker that the second apply would take.

#include "DaemonCore/HostsDocument.h"
#include "MirelundCore/HostsRegions.h"
#include "MirelundCore/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto ranges = HostsRegions::ranges(bytes);
    std::int64_t end = 0;
    for (const auto& range : ranges) {
        if (range.lowerBound < end || range.upperBound <= range.lowerBound ||
            range.upperBound > static_cast<std::int64_t>(size))
            std::abort();
        if (!bytes.substr(static_cast<std::size_t>(range.lowerBound)).starts_with(HostsRegions::beginMarker))
            std::abort();
        end = range.upperBound;
    }
    if (HostsRegions::contains(bytes) != !ranges.empty()) std::abort();
    // The same answer read back in pieces, of a length the input chooses.
    HostsRegions::RegionSearch search;
    const std::size_t step = 1 + (size > 0 ? data[0] : 0);
    for (std::size_t at = 0; at < size; at += step) search.add(bytes.substr(at, step));
    if (search.found() != !ranges.empty()) std::abort();
    if (HostsRegions::blocksSomething(bytes) && ranges.empty()) std::abort();
    const std::string domains[] = {"example.com"};
    const Uuid session{};
    const auto applied = daemon::HostsDocument::applying(domains, session, bytes);
    if (daemon::HostsDocument::applying(domains, session, applied) != applied) std::abort();
    return 0;
}
