#pragma once

#include "PfTool/Address.h"
#include "PfTool/Failure.h"

#include <expected>
#include <set>
#include <string_view>
#include <vector>

namespace mirelund::pftool {

// The rules the daemon's anchor can hold, each known by its exact line.
enum class CutRule {
    // Outgoing TCP to a cut address may start a new connection (SYN without ACK), and the rest of a connection
    // started that way passes by its state.
    passNew,
    // Any other outgoing TCP to a cut address is answered with a reset.
    blockTcp,
    // Outgoing UDP to port 443 of a cut address is refused.
    blockQuic,
};

// What a load puts into the anchor: the table "cut" and the rules, in their order.
struct AnchorRuleset {
    std::set<Address> addresses;
    std::vector<CutRule> rules;

    bool operator==(const AnchorRuleset&) const = default;
};

// The rule's line as the daemon writes it and as the anchor's listing shows it.
[[nodiscard]] std::string_view ruleLine(CutRule rule);

// Reads the daemon's ruleset text: first the table definition "table <cut> persist { … }" (a backslash at the end
// of a line continues it on the next), with numeric addresses only, then one known rule per line. Anything else
// — another table, an unknown rule, an address that does not parse — refuses the whole ruleset, naming the
// offending statement.
[[nodiscard]] std::expected<AnchorRuleset, Failure> parseAnchorRuleset(std::string_view text);

} // namespace mirelund::pftool
