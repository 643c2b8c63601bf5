// Rulesets given to the packet-filter tool to load. One it accepts must become an nft script.

#include "PfTool/AnchorRuleset.h"
#include "PfTool/NftScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::pftool;
    const auto ruleset = parseAnchorRuleset({reinterpret_cast<const char*>(data), size});
    if (ruleset && NftScript::load(*ruleset).empty()) std::abort();
    if (!ruleset && ruleset.error().reason.find('\n') != std::string::npos) std::abort();
    return 0;
}
