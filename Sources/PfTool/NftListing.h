#pragma once

#include "PfTool/Failure.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::pftool {

// The anchor as nftables holds it now.
struct AnchorContents {
    // The anchor rules, by the lines their nft rules carry as comments, in order; an anchor rule made of several
    // nft rules is listed once. Rules without a comment were not put there by this tool and are left out.
    std::vector<std::string> rules;
    // The cut addresses, IPv4 first, each as nft prints it.
    std::vector<std::string> addresses;

    bool operator==(const AnchorContents&) const = default;
};

// Reads the output of "nft -j list ruleset inet": the anchor's table, or none when it does not exist. Output
// that is not such a listing is refused in one line: text that holds no listing, a listing nested or spread out
// beyond what the JSON codec reads, or a set of ours whose name, or a rule of ours whose chain, is not text.
[[nodiscard]] std::expected<std::optional<AnchorContents>, Failure> anchorContents(std::string_view nftJson);

} // namespace mirelund::pftool
