#pragma once

// The argument lists the tool answers, each read into its own request. They are exactly the runs the daemon's
// packet filter makes; any other list is refused, so the tool never does anything its one caller did not ask
// for in the one way it asks.

#include "PfTool/Address.h"
#include "PfTool/Failure.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

namespace mirelund::pftool {

// "-E": take an enable reference.
struct Enable {
    bool operator==(const Enable&) const = default;
};
// "-X", token: give one back.
struct Release {
    std::uint64_t token = 0;
    bool operator==(const Release&) const = default;
};
// "-a", the daemon's anchor, "-f", "-": load the anchor's ruleset from standard input.
struct LoadAnchor {
    bool operator==(const LoadAnchor&) const = default;
};
// "-s", "rules": the main ruleset.
struct ShowMainRules {
    bool operator==(const ShowMainRules&) const = default;
};
// "-a", any anchor name, "-s", "rules": that anchor's rules.
struct ShowAnchorRules {
    std::string anchor;
    bool operator==(const ShowAnchorRules&) const = default;
};
// "-s", "states": the tracked connections.
struct ShowStates {
    bool operator==(const ShowStates&) const = default;
};
// "-k", "0.0.0.0/0" (or "::/0" for an IPv6 address), "-k", address: end the connections to the address.
struct KillStates {
    Address destination;
    bool operator==(const KillStates&) const = default;
};
// "-a", the daemon's anchor, "-F", "rules".
struct FlushAnchorRules {
    bool operator==(const FlushAnchorRules&) const = default;
};
// "-a", the daemon's anchor, "-F", "Tables".
struct FlushAnchorTables {
    bool operator==(const FlushAnchorTables&) const = default;
};
// "-a", the daemon's anchor, "-t", "cut", "-T", "show".
struct ShowCutTable {
    bool operator==(const ShowCutTable&) const = default;
};

using Request = std::variant<Enable, Release, LoadAnchor, ShowMainRules, ShowAnchorRules, ShowStates, KillStates,
                             FlushAnchorRules, FlushAnchorTables, ShowCutTable>;

// The request an argument list (without the program name) makes, or why it is refused.
[[nodiscard]] std::expected<Request, Failure> parseRequest(std::span<const std::string> arguments);

} // namespace mirelund::pftool
