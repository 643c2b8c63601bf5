// What nft and conntrack print, as the packet-filter tool reads it.

#include "PfTool/NftListing.h"
#include "PfTool/StateListing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::pftool;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A refusal is one line.
    const auto contents = anchorContents(text);
    if (!contents && contents.error().reason.find('\n') != std::string::npos) std::abort();
    (void)deletedCount(text);
    // Each state is one whole line that the daemon reads.
    const auto lines = stateLines(text);
    if (!lines.empty() && !lines.ends_with('\n')) std::abort();
    for (std::size_t start = 0; start < lines.size(); start = lines.find('\n', start) + 1)
        if (lines.compare(start, 4, "all ") != 0) std::abort();
    return 0;
}
