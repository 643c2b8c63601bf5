#pragma once

// The nftables objects that stand for the daemon's anchor, and the scripts that change them. One table of the
// inet family holds a set of cut addresses per address family, a chain on the output hook that sends every
// packet to a cut address into the rules chain, and the rules chain itself, one nft rule (or two) per anchor
// rule, each carrying the anchor rule's line as its comment so that the anchor can be listed back.
//
// Nothing in another table can keep these rules from acting: every table's output chain sees the packet, and an
// accept elsewhere does not spare it from a reject here. Every script is one nft transaction: it applies whole
// or not at all.

#include "PfTool/AnchorRuleset.h"

#include <string>
#include <string_view>

namespace mirelund::pftool::NftScript {

inline constexpr std::string_view table = "mirelund";
inline constexpr std::string_view ipv4Set = "cut4";
inline constexpr std::string_view ipv6Set = "cut6";
inline constexpr std::string_view rulesChain = "cut";

// Replaces the table, if there is one, with one built from `ruleset`.
[[nodiscard]] std::string load(const AnchorRuleset& ruleset);
// Empties the rules chain; the table must exist.
[[nodiscard]] std::string flushRules();
// Empties both address sets; the table must exist.
[[nodiscard]] std::string flushSets();
// Removes the table; nothing happens when there is none.
[[nodiscard]] std::string remove();

} // namespace mirelund::pftool::NftScript
